#include "nfe/kroNFeArdentixAdapter.h"

#include <mutex>
#include <utility>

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

bool NaMaquina(const std::string& aHost) {
  return aHost == "localhost" || aHost == "[::1]" || aHost.starts_with("127.");
}

// An http:// address whose host is not this machine.
bool HttpForaDaMaquina(const std::string& aEndereco) {
  const std::string prefixo = "http://";
  if (aEndereco.size() < prefixo.size() || !SameText(aEndereco.substr(0, prefixo.size()), prefixo))
    return false;
  std::string resto = aEndereco.substr(prefixo.size());
  if (const std::size_t arroba = resto.find('@');
      arroba != std::string::npos && arroba < resto.find_first_of("/?#"))
    resto = resto.substr(arroba + 1);
  std::string host = resto.substr(0, resto.find_first_of("/?#"));
  if (host.starts_with("[")) {
    host = host.substr(0, host.find(']') + 1);
  } else if (const std::size_t doisPontos = host.find(':'); doisPontos != std::string::npos) {
    host = host.substr(0, doisPontos);
  }
  return !NaMaquina(LowerCase(host));
}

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
  std::unique_ptr<IArdentixControl> c = Fabrica().Fabrica ? Fabrica().Fabrica() : nullptr;
  if (!c) c = std::make_unique<TArdentixAusente>();
  return c;
}

void DestroyArdentixX(std::unique_ptr<IArdentixControl> aControle) {
  std::lock_guard trava(Fabrica().Trava);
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
  c.SetPropriedade(kEstagio, fEstagio == ardentix::TEstagio::esTeste ? 2 : 1);
  c.SetPropriedade(kTemplateHtml, fTemplateHtml);
  c.SetPropriedade(kHeightHtml, fHeigthHtml);
  c.SetPropriedade(kWidthHtml, fWidthHtml);
  c.SetPropriedade(kHtmlBaseUrl, fHtmlBaseUrl);
  c.SetPropriedade(kTipoResposta, fTipoResposta == ardentix::TResposta::trJSON ? 1 : 0);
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
