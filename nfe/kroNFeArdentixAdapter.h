// The adapter of the Ostrel XML-auditing add-on: it keeps the settings of the
// outside validator control and pushes every one of them into the control
// before each call. The control is reached through IArdentixControl, made by
// the process-wide factory; no control is installed with this library, so the
// default one refuses every call until the host registers its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace kro {

namespace ardentix {
enum class TEstagio { esProducao, esTeste };
enum class TResposta { trTexto, trJSON };
enum class TLinguagem { tlHtml, tlJavaScript };
// The control's own operation mode, not that of the NF-e component.
enum class TModoOperacao { moLocal, moCliente };
}  // namespace ardentix

// A property value of the control, as its dispatch interface takes it.
using TArdentixValor = std::variant<std::string, int, bool>;

// The validator control.
class IArdentixControl {
 public:
  virtual ~IArdentixControl() = default;
  virtual void SetPropriedade(int aId, const TArdentixValor& aValor) = 0;
  virtual TArdentixValor Propriedade(int aId) = 0;
  virtual std::string ValidarXml(const std::string& aXml, const std::string& aDelimitador) = 0;
  virtual void LoadConfig(const std::string& aArquivo) = 0;
  virtual void SaveConfig(const std::string& aArquivo) = 0;
  virtual void ShowHtml(const std::string& aJSON) = 0;
  virtual void DownloadRegras() = 0;
};

using TFabricaArdentix = std::function<std::unique_ptr<IArdentixControl>()>;
// The process-wide maker of controls; an empty one restores the refusing one.
void SetFabricaArdentix(TFabricaArdentix aFabrica);
// Make and free a control one at a time across threads.
std::unique_ptr<IArdentixControl> CreateArdentixX();
void DestroyArdentixX(std::unique_ptr<IArdentixControl> aControle);

// The address an empty Servidor reads as; empty unless the host sets it.
void SetEnderecoPadraoArdentix(const std::string& aEndereco);

class TkroArdentixX {
 public:
  TkroArdentixX();
  ~TkroArdentixX();
  TkroArdentixX(const TkroArdentixX&) = delete;
  TkroArdentixX& operator=(const TkroArdentixX&) = delete;

  const std::string& Senha() const { return fSenha; }
  void SetSenha(const std::string& v) { fSenha = v; }
  const std::string& Login() const { return fLogin; }
  void SetLogin(const std::string& v) { fLogin = v; }
  // An empty value reads as the default address, which it then keeps.
  const std::string& Servidor();
  void SetServidor(const std::string& v) { fServidor = v; }
  bool ExibirRegrasValidacao() const { return fExibirRegrasValidacao; }
  void SetExibirRegrasValidacao(bool v) { fExibirRegrasValidacao = v; }
  int CodigoProduto() const { return fCodigoProduto; }
  void SetCodigoProduto(int v) { fCodigoProduto = v; }
  ardentix::TEstagio Estagio() const { return fEstagio; }
  void SetEstagio(ardentix::TEstagio v) { fEstagio = v; }
  const std::string& TemplateHtml() const { return fTemplateHtml; }
  void SetTemplateHtml(const std::string& v) { fTemplateHtml = v; }
  int HeigthHtml() const { return fHeigthHtml; }
  void SetHeigthHtml(int v) { fHeigthHtml = v; }
  int WidthHtml() const { return fWidthHtml; }
  void SetWidthHtml(int v) { fWidthHtml = v; }
  const std::string& HtmlBaseUrl() const { return fHtmlBaseUrl; }
  void SetHtmlBaseUrl(const std::string& v) { fHtmlBaseUrl = v; }
  ardentix::TResposta TipoResposta() const { return fTipoResposta; }
  void SetTipoResposta(ardentix::TResposta v) { fTipoResposta = v; }
  const std::string& TotalRejeicao() const { return fTotalRejeicao; }
  void SetTotalRejeicao(const std::string& v) { fTotalRejeicao = v; }
  ardentix::TLinguagem LinguagemResposta() const { return fLinguagemResposta; }
  void SetLinguagemResposta(ardentix::TLinguagem v) { fLinguagemResposta = v; }
  ardentix::TModoOperacao ModoOperacao() const { return fModoOperacao; }
  void SetModoOperacao(ardentix::TModoOperacao v) { fModoOperacao = v; }
  const std::string& DiretorioEsquemas() const { return fDiretorioEsquemas; }
  void SetDiretorioEsquemas(const std::string& v) { fDiretorioEsquemas = v; }
  const std::string& DiretorioTemplates() const { return fDiretorioTemplates; }
  void SetDiretorioTemplates(const std::string& v) { fDiretorioTemplates = v; }
  const std::string& DiretorioRegras() const { return fDiretorioRegras; }
  void SetDiretorioRegras(const std::string& v) { fDiretorioRegras = v; }
  const std::string& DiretorioLogErro() const { return fDiretorioLogErro; }
  void SetDiretorioLogErro(const std::string& v) { fDiretorioLogErro = v; }
  // Kept for the host; never handed to the control.
  const std::string& UsuarioProxy() const { return fUsuarioProxy; }
  void SetUsuarioProxy(const std::string& v) { fUsuarioProxy = v; }
  const std::string& SenhaProxy() const { return fSenhaProxy; }
  void SetSenhaProxy(const std::string& v) { fSenhaProxy = v; }
  const std::string& ServidorProxy() const { return fServidorProxy; }
  void SetServidorProxy(const std::string& v) { fServidorProxy = v; }
  int PortaProxy() const { return fPortaProxy; }
  void SetPortaProxy(int v) { fPortaProxy = v; }
  bool AtualizarRegrasAutomaticamente() const { return FAtualizarRegrasAutomaticamente; }
  void SetAtualizarRegrasAutomaticamente(bool v) { FAtualizarRegrasAutomaticamente = v; }
  int Timeout() const { return FTimeout; }
  void SetTimeout(int v) { FTimeout = v; }

  std::string ValidarXml(const std::string& aXml, const std::string& aDelimitador);
  void LoadConfig(const std::string& aConfiINI);
  void SaveConfig(const std::string& aConfiINI);
  void ShowHtml(const std::string& aJSON);
  void DownloadRegras();
  // The control, made on first use, with every setting pushed into it. A
  // plain-HTTP service address off this machine is refused: the login and
  // password would cross the network in the clear.
  IArdentixControl& GetArdentixX();

 private:
  std::unique_ptr<IArdentixControl> FArdentix;
  std::string fSenha, fLogin, fServidor;
  bool fExibirRegrasValidacao = false;
  int fCodigoProduto = 0;
  ardentix::TEstagio fEstagio = ardentix::TEstagio::esProducao;
  std::string fTemplateHtml;
  int fHeigthHtml = 0, fWidthHtml = 0;
  std::string fHtmlBaseUrl;
  ardentix::TResposta fTipoResposta = ardentix::TResposta::trTexto;
  std::string fTotalRejeicao;
  ardentix::TLinguagem fLinguagemResposta = ardentix::TLinguagem::tlHtml;
  ardentix::TModoOperacao fModoOperacao = ardentix::TModoOperacao::moLocal;
  std::string fDiretorioEsquemas, fDiretorioTemplates, fDiretorioRegras, fDiretorioLogErro;
  std::string fUsuarioProxy, fSenhaProxy, fServidorProxy;
  int fPortaProxy = 0;
  bool FAtualizarRegrasAutomaticamente = true;
  int FTimeout = 30000;
};

// How many times "Rejeição" stands in an answer, after its JSON \u escapes
// are decoded.
int ContarRejeicoes(const std::string& aResposta);

}  // namespace kro
