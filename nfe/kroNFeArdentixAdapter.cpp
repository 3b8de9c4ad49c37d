/*
 * Routes the adapter's calls to a validator control that a process-wide factory makes. Each action
 * goes through GetArdentixX, which checks the configured address, makes the control on first use,
 * pushes the settings by numeric identifier and hands the control back for the call. The factory,
 * the default address and the making and freeing of controls share one mutex. The URL helpers
 * decide whether a plain-http address stays on this machine, and another helper decodes JSON
 * escapes so that rejections can be counted.
 */
#include "nfe/kroNFeArdentixAdapter.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/kroNFeException.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

struct TFabrica {
  std::mutex Trava;  // one creation or destruction at a time
  TFabricaArdentix Fabrica;
  std::string EnderecoPadrao;
};

TFabrica& Fabrica() {
  static TFabrica f;
  return f;
}

// What stands in for the outside control until the host registers one.
class TArdentixAusente : public IArdentixControl {
 public:
  // Settings are swallowed rather than refused, so GetArdentixX can push them all and the
  // exception comes from the action itself.
  void SetPropriedade(int, const TArdentixValor&) override {}
  TArdentixValor Propriedade(int) override { return std::string(); }
  std::string ValidarXml(const std::string&, const std::string&) override { Recusar(); }
  void LoadConfig(const std::string&) override { Recusar(); }
  void SaveConfig(const std::string&) override { Recusar(); }
  void ShowHtml(const std::string&) override { Recusar(); }
  void DownloadRegras() override { Recusar(); }

 private:
  [[noreturn]] static void Recusar() {
    throw EkroNFeArdentixOCXException("Controle de validação Ardentix não disponível neste sistema", "");
  }
};

// Dispatch identifiers of the control's properties.
enum : int {
  kSenha = 201,
  kLogin = 202,
  kServidor = 203,
  kExibirRegras = 207,
  kCodigoProduto = 208,
  kEstagio = 209,
  kTemplateHtml = 211,
  kHeightHtml = 212,
  kWidthHtml = 213,
  kHtmlBaseUrl = 214,
  kTipoResposta = 215,
  kTotalRejeicao = 216,
  kLinguagem = 217,
  kModoOperacao = 219,
  kDiretorioEsquemas = 220,
  kDiretorioLogErro = 221,
  kDiretorioTemplates = 222,
  kDiretorioRegras = 223,
  kAtualizarRegras = 228,
  kTimeout = 229,
};

// "127.0.0.1" to "127.255.255.255", in plain dotted decimal only: the forms
// some resolvers also take (octal, hexadecimal, fewer parts) are not this
// machine for the check.
bool Ipv4Local(const std::string& aHost) {
  const std::vector<std::string> partes = SplitAny(aHost, ".");
  if (partes.size() != 4) return false;
  for (const std::string& p : partes)
    if (p.empty() || p.size() > 3 || !IsDigits(p) || (p.size() > 1 && p[0] == '0') || std::stoi(p) > 255)
      return false;
  return partes[0] == "127";
}

bool NaMaquina(const std::string& aHost) {
  // A bracketed host must be the IPv6 loopback, so "[::1]" passes; the brackets come off because
  // inet_pton takes the bare address.
  if (aHost.size() > 2 && aHost.front() == '[' && aHost.back() == ']') {
    in6_addr a{};
    return ::inet_pton(AF_INET6, aHost.substr(1, aHost.size() - 2).c_str(), &a) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&a);
  }
  return SameText(aHost, "localhost") || Ipv4Local(aHost);
}

// An http address whose host is not exactly this machine. The address is
// parsed as a URL: whatever leaves its host in doubt (a backslash, two "@",
// a port that is not a number) counts as another machine.
bool HttpForaDaMaquina(const std::string& aEndereco) {
  const std::string endereco = Trim(aEndereco);
  const std::size_t doisPontos = endereco.find(':');
  if (doisPontos == std::string::npos || !SameText(endereco.substr(0, doisPontos), "http")) return false;
  if (endereco.compare(doisPontos, 3, "://") != 0) return true;
  const std::string autoridade =
      endereco.substr(doisPontos + 3, endereco.find_first_of("/?#\\", doisPontos + 3) - doisPontos - 3);
  for (char c : autoridade)
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("-._~!$&'()*+,;=:@[]", c)) return true;
  const std::size_t arroba = autoridade.find('@');
  if (arroba != autoridade.rfind('@')) return true;
  std::string host = arroba == std::string::npos ? autoridade : autoridade.substr(arroba + 1);
  std::string porta;
  if (const std::size_t fecha = host.find(']'); host.starts_with("[") && fecha != std::string::npos) {
    porta = host.substr(fecha + 1);
    host.erase(fecha + 1);
  } else if (const std::size_t p = host.find(':'); p != std::string::npos) {
    porta = host.substr(p);
    host.erase(p);
  }
  // The port keeps its leading colon here; a lone ":" passes as an empty port, while text after
  // "]" that does not start with a colon is refused.
  if (!porta.empty() && (porta[0] != ':' || (porta.size() > 1 && !IsDigits(porta.substr(1))))) return true;
  return !NaMaquina(host);
}

// Reads four hex digits at i into v, high digit first: "00e7" gives 0xE7. It fails when fewer than
// four characters are left or one is not a hex digit; v may then hold a partial value, so callers
// test the result first.
bool Hex4(const std::string& s, std::size_t i, unsigned& v) {
  if (i + 4 > s.size()) return false;
  v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
  }
  return true;
}

// The text with JSON \uXXXX escapes (surrogate pairs included) as UTF-8;
// anything else stays as it is.
std::string DecodificarEscapesJson(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned cp = 0;
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'u' && Hex4(s, i + 2, cp)) {
      std::size_t fim = i + 6;
      unsigned baixo = 0;
      if (cp >= 0xD800 && cp < 0xDC00 && fim + 1 < s.size() && s[fim] == '\\' && s[fim + 1] == 'u' &&
          Hex4(s, fim + 2, baixo) && baixo >= 0xDC00 && baixo < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (baixo - 0xDC00);
        fim += 6;
      }
      AppendUtf8(r, cp);
      i = fim - 1;
    } else {
      r += s[i];
    }
  }
  return r;
}

}  // namespace

void SetFabricaArdentix(TFabricaArdentix aFabrica) {
  std::lock_guard trava(Fabrica().Trava);
  Fabrica().Fabrica = std::move(aFabrica);
}

std::unique_ptr<IArdentixControl> CreateArdentixX() {
  std::lock_guard trava(Fabrica().Trava);
  // The factory runs with the mutex held, so it must not call back into the functions here that
  // lock it. No factory, or one that returns null, ends in the refusing control.
  std::unique_ptr<IArdentixControl> c = Fabrica().Fabrica ? Fabrica().Fabrica() : nullptr;
  if (!c) c = std::make_unique<TArdentixAusente>();
  return c;
}

void DestroyArdentixX(std::unique_ptr<IArdentixControl> aControle) {
  std::lock_guard trava(Fabrica().Trava);
  // The reset is explicit because the parameter itself could outlive the lock; here the control is
  // destroyed while the mutex is held.
  aControle.reset();
}

void SetEnderecoPadraoArdentix(const std::string& aEndereco) {
  std::lock_guard trava(Fabrica().Trava);
  Fabrica().EnderecoPadrao = aEndereco;
}

TkroArdentixX::TkroArdentixX() = default;

TkroArdentixX::~TkroArdentixX() {
  if (FArdentix) DestroyArdentixX(std::move(FArdentix));
}

const std::string& TkroArdentixX::Servidor() {
  // The lock covers only the copy of the shared default; once a non-empty default is copied, a
  // later SetEnderecoPadraoArdentix no longer changes this object's address.
  if (fServidor.empty()) {
    std::lock_guard trava(Fabrica().Trava);
    fServidor = Fabrica().EnderecoPadrao;
  }
  return fServidor;
}

IArdentixControl& TkroArdentixX::GetArdentixX() {
  if (HttpForaDaMaquina(fServidor))
    throw EkroNFeArdentixOCXException(
        "O endereço do serviço de validação deve usar HTTPS fora desta máquina: %s", {fServidor},
        fDiretorioLogErro);
  if (!FArdentix) FArdentix = CreateArdentixX();
  IArdentixControl& c = *FArdentix;
  c.SetPropriedade(kSenha, fSenha);
  c.SetPropriedade(kLogin, fLogin);
  c.SetPropriedade(kServidor, fServidor);
  c.SetPropriedade(kExibirRegras, fExibirRegrasValidacao);
  c.SetPropriedade(kAtualizarRegras, FAtualizarRegrasAutomaticamente);
  c.SetPropriedade(kTimeout, FTimeout);
  c.SetPropriedade(kCodigoProduto, fCodigoProduto);
  // The control takes numbers, not the enums: 2 for esTeste, 1 for esProducao.
  c.SetPropriedade(kEstagio, fEstagio == ardentix::TEstagio::esTeste ? 2 : 1);
  c.SetPropriedade(kTemplateHtml, fTemplateHtml);
  c.SetPropriedade(kHeightHtml, fHeigthHtml);
  c.SetPropriedade(kWidthHtml, fWidthHtml);
  c.SetPropriedade(kHtmlBaseUrl, fHtmlBaseUrl);
  c.SetPropriedade(kTipoResposta, fTipoResposta == ardentix::TResposta::trJSON ? 1 : 0);
  // The one value read back: it replaces fTotalRejeicao only when it is a non-empty string, so
  // another type or an empty answer keeps the stored one.
  const TArdentixValor total = c.Propriedade(kTotalRejeicao);
  if (const auto* t = std::get_if<std::string>(&total); t && !t->empty()) fTotalRejeicao = *t;
  c.SetPropriedade(kLinguagem, static_cast<int>(fLinguagemResposta));
  c.SetPropriedade(kModoOperacao, fModoOperacao != ardentix::TModoOperacao::moLocal ? 1 : 0);
  c.SetPropriedade(kDiretorioRegras, fDiretorioRegras);
  c.SetPropriedade(kDiretorioEsquemas, fDiretorioEsquemas);
  c.SetPropriedade(kDiretorioTemplates, fDiretorioTemplates);
  c.SetPropriedade(kDiretorioLogErro, fDiretorioLogErro);
  return c;
}

std::string TkroArdentixX::ValidarXml(const std::string& aXml, const std::string& aDelimitador) {
  return GetArdentixX().ValidarXml(aXml, aDelimitador);
}

void TkroArdentixX::LoadConfig(const std::string& aConfiINI) { GetArdentixX().LoadConfig(aConfiINI); }
void TkroArdentixX::SaveConfig(const std::string& aConfiINI) { GetArdentixX().SaveConfig(aConfiINI); }
void TkroArdentixX::ShowHtml(const std::string& aJSON) { GetArdentixX().ShowHtml(aJSON); }
void TkroArdentixX::DownloadRegras() { GetArdentixX().DownloadRegras(); }

int ContarRejeicoes(const std::string& aResposta) {
  static const std::string marca = "Rejeição";
  const std::string texto = DecodificarEscapesJson(aResposta);
  int n = 0;
  for (std::size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + marca.size()))
    ++n;
  return n;
}

}  // namespace kro
