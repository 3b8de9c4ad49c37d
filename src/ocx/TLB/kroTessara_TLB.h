// Binding of the safekeeping service. No server of that service is installed
// with this library: the host registers a provider of the server object
// (RegistrarProvedorTessara) or names a shared object that makes one
// (SetBibliotecaTessara); without either, connecting raises.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace kro {

// Version of the binding library.
const char* kroTessaraVersao();

// A failure of the binding or of the service, with the service's message.
class EkroTessaraXException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  const char* ClassName() const noexcept { return "EkroTessaraXException"; }
};

// What one call of the server returns: 0 is success; anything else is a
// failure that the wrapper raises with Mensagem.
struct TTessaraStatus {
  int Codigo = 0;
  std::string Mensagem;
};

// The server's object interface.
class IkroTessaraX {
 public:
  virtual ~IkroTessaraX() = default;
  virtual TTessaraStatus Get_Token(std::string& aValue) = 0;
  virtual TTessaraStatus Set_Token(const std::string& aValue) = 0;
  virtual TTessaraStatus Get_Login(std::string& aValue) = 0;
  virtual TTessaraStatus Set_Login(const std::string& aValue) = 0;
  virtual TTessaraStatus Get_Senha(std::string& aValue) = 0;
  virtual TTessaraStatus Set_Senha(const std::string& aValue) = 0;
  virtual TTessaraStatus Get_Servidor(std::string& aValue) = 0;
  virtual TTessaraStatus Set_Servidor(const std::string& aValue) = 0;
  virtual TTessaraStatus Set_Hooked(const std::string& aValue) = 0;
  virtual TTessaraStatus EnviarXml(const std::string& aXml, std::string& aResposta) = 0;
};

// Makes one server object; nullptr when it cannot.
using TTessaraProvedor = std::function<std::unique_ptr<IkroTessaraX>()>;
// The process-wide provider; an empty one removes it.
void RegistrarProvedorTessara(TTessaraProvedor aProvedor);
// A shared object exporting `extern "C" kro::IkroTessaraX* kroTessaraCriar()`
// (the caller owns the object), used when no provider is registered; empty
// removes it. The host names it: this library loads nothing by itself.
void SetBibliotecaTessara(const std::string& aCaminho);

// Wrapper of one server object: connects on first use and raises every
// failure the server reports.
class TkroTessaraX {
 public:
  TkroTessaraX();
  virtual ~TkroTessaraX();
  TkroTessaraX(const TkroTessaraX&) = delete;
  TkroTessaraX& operator=(const TkroTessaraX&) = delete;

  std::string Token();
  void SetToken(const std::string& aValue);
  std::string Login();
  void SetLogin(const std::string& aValue);
  std::string Senha();
  void SetSenha(const std::string& aValue);
  std::string Servidor();
  void SetServidor(const std::string& aValue);
  // Tells the server which component drives it.
  void Set_Hooked(const std::string& aValue);
  // Hands aXml (the NF-e component passes the full path of a distribution
  // file) to the service and returns its answer.
  virtual std::string EnviarXml(const std::string& aXml);

  // A server object from the provider, else from the named shared object.
  void Connect();
  // Adopts a server object made by the host.
  void ConnectTo(std::unique_ptr<IkroTessaraX> aServidor);
  void Disconnect();
  // The server object in use, connecting first.
  IkroTessaraX& DefaultInterface();

 private:
  std::unique_ptr<IkroTessaraX> FServidor;
};

// Make and free wrappers one at a time across threads; the caller owns what
// CreateTessaraX returns. DestroyTessaraX(nullptr) does nothing.
TkroTessaraX* CreateTessaraX();
void DestroyTessaraX(TkroTessaraX* aTessara);

}  // namespace kro
