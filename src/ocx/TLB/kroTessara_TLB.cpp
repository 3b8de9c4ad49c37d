/*
 * Forwards calls on a wrapper object to a server object and turns the failures it reports into
 * exceptions. The provider and library path are process-wide and are read only when a wrapper
 * connects, so changing them affects later connections, not a server already held. Property and
 * send calls go through DefaultInterface, which connects when needed, and pass the returned status
 * to Conferir.
 */
#include "src/ocx/TLB/kroTessara_TLB.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace kro {

namespace {

// Creation and destruction of wrappers, one at a time.
std::mutex& TravaUnidade() {
  static std::mutex trava;
  return trava;
}

// Trava guards the two other members, so Connect reads both as they stood at one moment.
struct TFonte {
  std::mutex Trava;
  TTessaraProvedor Provedor;
  std::string Biblioteca;
};

TFonte& Fonte() {
  // Built on first use, so a registration made from another file's static initialiser finds it
  // ready.
  static TFonte fonte;
  return fonte;
}

using TCriar = IkroTessaraX* (*)();

std::unique_ptr<IkroTessaraX> CriarDaBiblioteca(const std::string& aCaminho) {
  // The library stays loaded: objects it made may outlive any wrapper.
  void* handle = ::dlopen(aCaminho.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears the message as it returns it, so it is read once and kept.
    const char* erro = ::dlerror();
    throw EkroTessaraXException("Não foi possível carregar o servidor Tessara " + aCaminho + ": " +
                                (erro ? erro : "erro desconhecido"));
  }
  auto criar = reinterpret_cast<TCriar>(::dlsym(handle, "kroTessaraCriar"));
  if (!criar) throw EkroTessaraXException("O servidor Tessara " + aCaminho + " não exporta kroTessaraCriar");
  // A null from the factory becomes an empty pointer here, which Connect reports as an exception.
  return std::unique_ptr<IkroTessaraX>(criar());
}

void Conferir(const TTessaraStatus& aStatus) {
  if (aStatus.Codigo != 0)
    throw EkroTessaraXException(aStatus.Mensagem.empty()
                                    ? "O servidor Tessara informou a falha " + std::to_string(aStatus.Codigo)
                                    : aStatus.Mensagem);
}

}  // namespace

const char* kroTessaraVersao() { return KRO_TESSARA_VERSAO; }

void RegistrarProvedorTessara(TTessaraProvedor aProvedor) {
  std::lock_guard trava(Fonte().Trava);
  Fonte().Provedor = std::move(aProvedor);
}

void SetBibliotecaTessara(const std::string& aCaminho) {
  std::lock_guard trava(Fonte().Trava);
  Fonte().Biblioteca = aCaminho;
}

TkroTessaraX::TkroTessaraX() = default;
TkroTessaraX::~TkroTessaraX() = default;

void TkroTessaraX::Connect() {
  // A held server is kept even if the provider has changed since; Disconnect first to pick up the
  // new one.
  if (FServidor) return;
  TTessaraProvedor provedor;
  std::string biblioteca;
  {
    // The copies let the lock go before the provider or dlopen runs; a provider that itself calls
    // RegistrarProvedorTessara would otherwise deadlock.
    std::lock_guard trava(Fonte().Trava);
    provedor = Fonte().Provedor;
    biblioteca = Fonte().Biblioteca;
  }
  std::unique_ptr<IkroTessaraX> servidor;
  if (provedor)
    servidor = provedor();
  else if (!biblioteca.empty())
    servidor = CriarDaBiblioteca(biblioteca);
  else
    throw EkroTessaraXException("Servidor Tessara não disponível: nenhum provedor registrado");
  if (!servidor) throw EkroTessaraXException("O servidor Tessara não pôde ser criado");
  FServidor = std::move(servidor);
}

// Destroys a server already held. After a null pointer, the next call connects through the
// provider or the library.
void TkroTessaraX::ConnectTo(std::unique_ptr<IkroTessaraX> aServidor) { FServidor = std::move(aServidor); }

void TkroTessaraX::Disconnect() { FServidor.reset(); }

IkroTessaraX& TkroTessaraX::DefaultInterface() {
  Connect();
  return *FServidor;
}

std::string TkroTessaraX::Token() {
  std::string v;
  Conferir(DefaultInterface().Get_Token(v));
  return v;
}
void TkroTessaraX::SetToken(const std::string& aValue) { Conferir(DefaultInterface().Set_Token(aValue)); }

std::string TkroTessaraX::Login() {
  std::string v;
  Conferir(DefaultInterface().Get_Login(v));
  return v;
}
void TkroTessaraX::SetLogin(const std::string& aValue) { Conferir(DefaultInterface().Set_Login(aValue)); }

std::string TkroTessaraX::Senha() {
  std::string v;
  Conferir(DefaultInterface().Get_Senha(v));
  return v;
}
void TkroTessaraX::SetSenha(const std::string& aValue) { Conferir(DefaultInterface().Set_Senha(aValue)); }

std::string TkroTessaraX::Servidor() {
  std::string v;
  Conferir(DefaultInterface().Get_Servidor(v));
  return v;
}
void TkroTessaraX::SetServidor(const std::string& aValue) {
  Conferir(DefaultInterface().Set_Servidor(aValue));
}

void TkroTessaraX::Set_Hooked(const std::string& aValue) { Conferir(DefaultInterface().Set_Hooked(aValue)); }

std::string TkroTessaraX::EnviarXml(const std::string& aXml) {
  std::string resposta;
  Conferir(DefaultInterface().EnviarXml(aXml, resposta));
  return resposta;
}

TkroTessaraX* CreateTessaraX() {
  std::lock_guard trava(TravaUnidade());
  return new TkroTessaraX();
}

void DestroyTessaraX(TkroTessaraX* aTessara) {
  // The server held by the wrapper is destroyed under this lock too.
  std::lock_guard trava(TravaUnidade());
  delete aTessara;
}

}  // namespace kro
