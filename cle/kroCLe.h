// The CL-e component: a carrier's batch that registers the NF-e access keys
// it carries, built, checked against our schema, sent to the registration
// service of the origin UF and printed. It uses nothing of the NF-e
// component: its own configuration file, servers files, services objects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cle/kroCLeException.h"
#include "cle/kroCleType.h"
#include "cle/kroCleUtils.h"
#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro::internal {
struct TChaveConfig;
class TConfigChaves;
}  // namespace kro::internal

namespace kro::cle {

class TkroCLeImpressao;

// A string list that tells its owner of every whole-text assignment.
class TkroCertStringCLe : public TStringList {
 public:
  std::function<void(const std::string& aText)> OnSetText;
  void SetText(std::string_view text) override {
    TStringList::SetText(text);
    DoOnSetText(std::string(text));
  }

 protected:
  virtual void DoOnSetText(const std::string& aText) {
    if (OnSetText) OnSetText(aText);
  }
};

// Print settings of the component.
class TCLeSettings {
 public:
  const std::string& ModeloRTM() const { return FModeloRTM; }
  void SetModeloRTM(const std::string& v) { FModeloRTM = v; }
  int QtdeCopias() const { return FQtdeCopias; }
  void SetQtdeCopias(int v) { FQtdeCopias = v; }
  const std::string& Impressora() const { return FImpressora; }
  void SetImpressora(const std::string& v) { FImpressora = v; }
  const std::string& LogotipoEmitente() const { return FLogotipoEmitente; }
  void SetLogotipoEmitente(const std::string& v) { FLogotipoEmitente = v; }
  const std::string& SalvarComo() const { return FSalvarComo; }
  void SetSalvarComo(const std::string& v) { FSalvarComo = v; }
  std::string GetParams() const;

 private:
  std::string FModeloRTM, FImpressora, FLogotipoEmitente, FSalvarComo;
  int FQtdeCopias = 1;
};

using TOnLogCLeEvent = std::function<void(const std::string& aNome, const std::string& aID,
                                          const std::string& aFileName, const std::string& aContent)>;

class TkroCle {
 public:
  TkroCle();
  virtual ~TkroCle();
  TkroCle(const TkroCle&) = delete;
  TkroCle& operator=(const TkroCle&) = delete;

  // How the component makes its services objects (tests hand it fakes).
  std::function<std::unique_ptr<IkroVexaX>()> FabricaVexa = CreateVexaX;
  std::function<std::unique_ptr<IkroVexaUtils>()> FabricaVexaUtils = CreateVexaUtils;

  // ---- data ----------------------------------------------------------------
  virtual TkroCleTransportador* Transportador() { return FTransportador.get(); }
  virtual void SetTransportador(std::unique_ptr<TkroCleTransportador> v) { FTransportador = std::move(v); }
  virtual TkroCleModalidade* Modalidade() { return FModalidade.get(); }
  virtual void SetModalidade(std::unique_ptr<TkroCleModalidade> v) { FModalidade = std::move(v); }
  virtual std::string UFOrigem() const { return FUFOrigem; }
  virtual void SetUFOrigem(const std::string& v) { FUFOrigem = v; }
  virtual std::string UFDestino() const { return FUFDestino; }
  virtual void SetUFDestino(const std::string& v) { FUFDestino = v; }
  virtual TCLeSettings* ImpressaoSettings() { return FImpressaoSettings.get(); }
  virtual void SetImpressaoSettings(std::unique_ptr<TCLeSettings> v) { FImpressaoSettings = std::move(v); }
  virtual std::string Versao() const { return "11.1.65.6282"; }
  virtual void SetVersao(const std::string&) {}
  TkroEmailSettings* EmailSettings() { return GetEmailSettings(); }

  // ---- settings ------------------------------------------------------------
  TCertificadoKind TipoCertificado() const { return FTipoCertificado; }
  void SetTipoCertificado(TCertificadoKind v) { FTipoCertificado = v; }
  const std::string& CNPJ() const { return FCNPJ; }
  void SetCNPJ(const std::string& v) { FCNPJ = v; }
  // Folders: an empty one becomes its default on reading; read expanded.
  std::string DiretorioTemplates();
  void SetDiretorioTemplates(const std::string& v) { FDiretorioTemplates = v; }
  std::string DiretorioEsquemas();
  void SetDiretorioEsquemas(const std::string& v) { FDiretorioEsquemas = v; }
  std::string DiretorioLog();
  void SetDiretorioLog(const std::string& v) { FDiretorioLog = v; }
  bool ValidarEsquemaAntesEnvio() const { return FValidarEsquemaAntesEnvio; }
  void SetValidarEsquemaAntesEnvio(bool v) { FValidarEsquemaAntesEnvio = v; }
  bool ConexaoSegura() const { return FConexaoSegura; }
  void SetConexaoSegura(bool v) { FConexaoSegura = v; }
  // Hosts assign its Text; the name reaches the services object.
  TkroCertStringCLe* NomeCertificado() { return &FNomeCertificado; }
  const std::string& Proxy() const { return FProxy; }
  void SetProxy(const std::string& v) { FProxy = v; }
  const std::string& Usuario() const { return FUsuario; }
  void SetUsuario(const std::string& v) { FUsuario = v; }
  const std::string& Senha() const { return FSenha; }
  void SetSenha(const std::string& v) { FSenha = v; }
  const std::string& PinCode() const { return FPinCode; }
  void SetPinCode(const std::string& v);
  TAmbienteKind Ambiente() const { return FAmbiente; }
  void SetAmbiente(TAmbienteKind v) { FAmbiente = v; }
  std::string ArquivoServidoresProd() const;
  void SetArquivoServidoresProd(const std::string& v) { FArquivoServidoresProd = v; }
  std::string ArquivoServidoresHom() const;
  void SetArquivoServidoresHom(const std::string& v) { FArquivoServidoresHom = v; }
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int v) { FTimeOut = v; }
  TOnLogCLeEvent OnLog;
  const std::string& SectionINI() const { return FSectionINI; }
  void SetSectionINI(const std::string& v) { FSectionINI = v; }
  TCustomIniFile* ConfigINI() { return FConfigINI.get(); }
  void SetConfigINI(std::unique_ptr<TCustomIniFile> v) { FConfigINI = std::move(v); }
  const TStringList& ErrosValidador() const { return FErrosValidador; }
  bool IgnoreInvalidCertificates() const { return FIgnoreInvalidCertificates; }
  void SetIgnoreInvalidCertificates(bool v) { FIgnoreInvalidCertificates = v; }
  int handle() const { return FHandle; }
  void Sethandle(int v) { FHandle = v; }
  // Whether the request and answer logs go to DiretorioLog (OnLog fires anyway).
  bool SalvarLogsEmDisco() const { return FSalvarLogsEmDisco; }
  void SetSalvarLogsEmDisco(bool v) { FSalvarLogsEmDisco = v; }

  // ---- configuration file ---------------------------------------------------
  void LoadConfig(const std::string& aConfigFile);
  void LoadConfig(TCustomIniFile* aIniContent);
  void SaveConfig(const std::string& aConfigFile);
  void SaveConfig(TCustomIniFile* aIniContent);
  static std::string RetornaNomeArquivoConfig() { return "cleConfig.ini"; }

  // ---- certificates --------------------------------------------------------
  void ListarCertificados(TStringList* aList);
  bool RemoverCertificado(const std::string& CertificateName);
  TDateTime GetVencimentoCertificado();

  // ---- batch ---------------------------------------------------------------
  // Keys separated by commas and/or blanks; raises at the first failed check.
  virtual std::string MontarXmlCLe(const std::string& aListaChavesNFe);
  // Returns the authority's answer (retCadCLe), unwrapped.
  virtual std::string EnviarCLe(const std::string& aXmlCLe);
  virtual void LimparDados();

  // ---- printing ------------------------------------------------------------
  // Each pair is the sent batch and the authority's answer, as XML or file names.
  virtual void ImprimirCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet,
                           const std::string& aImpressora);
  virtual void VisualizarCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet);
  virtual void EditarModeloCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet);
  // An empty file name asks the host (OnEscolherArquivo); none chosen prints nothing.
  virtual void ExportarCLe(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet,
                           const std::string& aSalvarComo);
  // The host's save dialog for PDF files: the chosen file, empty when cancelled.
  std::function<std::string()> OnEscolherArquivo;
  // Batch and answer joined; raises unless the answer reports authorisation.
  virtual std::string PrepararXML(const std::string& aXmlCLeEnv, const std::string& aXmlCLeRet);
  const TStringList& PrintSettings() const { return FPrintSettings; }
  TkroCLeImpressao* GetCLeRB();

  IkroVexaX* GetVexa();
  IkroVexaUtils* GetVexaUtils();

 protected:
  // Posts the request; returns the retCadCLe of the answer.
  virtual std::string GetSoapEnvelope_Enviar(const std::string& aPedido);
  virtual std::string GetWSAddress(const std::string& aServico);
  virtual std::string GetPedido_EnviarNota(const std::string& aXml);
  virtual void ValidarLoteParaEnvio(const std::string& aXml);
  virtual void ValidarXmlCLe(const std::string& aXml, const std::string& aTipo);
  virtual std::string GetXSDFileName(const std::string& aTipo);
  virtual void LoadImpressaoSettings();

  void CheckCertificate();
  std::string LoadTemplate(const std::string& aXMLFileName);
  std::string GetFilePath(const std::string& aPath);
  TCustomIniFile* GetServersIni();
  void CarregarConfiguracoes();
  void SalvarConfiguracoes();
  TkroEmailSettings* GetEmailSettings();

 private:
  void SetNomeCert(const std::string& aText);
  void ComObjeto(TCustomIniFile* aIni, const char* aVerbo, void (TkroCle::*aTrabalho)());
  void Imprimir(const std::string& aEnv, const std::string& aRet, void (TkroCLeImpressao::*aVerbo)());
  // The keys of the configuration file in file order.
  void ChavesConfig(std::vector<internal::TChaveConfig>& aChaves);
  internal::TConfigChaves& Configuracao();  // the table of keys of the file

  std::unique_ptr<IkroVexaX> FVexa;
  std::unique_ptr<IkroVexaUtils> FUtils;
  std::unique_ptr<TkroCLeImpressao> FCLeRB;
  TStringList FPrintSettings;
  std::unique_ptr<TIniFile> FServersIni;
  std::unique_ptr<TCustomIniFile> FConfigINI;
  std::unique_ptr<internal::TConfigChaves> FConfiguracao;
  TkroCertStringCLe FNomeCertificado;
  TStringList FErrosValidador;
  std::unique_ptr<TkroEmailSettings> FEmailSettings;
  std::unique_ptr<TkroCleTransportador> FTransportador = std::make_unique<TkroCleTransportador>();
  std::unique_ptr<TkroCleModalidade> FModalidade = std::make_unique<TkroCleModalidade>();
  std::unique_ptr<TCLeSettings> FImpressaoSettings = std::make_unique<TCLeSettings>();

  std::string FUFOrigem, FUFDestino, FCNPJ, FDiretorioTemplates, FDiretorioEsquemas, FDiretorioLog;
  std::string FProxy, FUsuario, FSenha, FPinCode, FArquivoServidoresProd, FArquivoServidoresHom, FSectionINI;
  TCertificadoKind FTipoCertificado = TCertificadoKind::ckFile;
  TAmbienteKind FAmbiente = TAmbienteKind::akHomologacao;
  bool FValidarEsquemaAntesEnvio = false, FConexaoSegura = true, FIgnoreInvalidCertificates = false;
  bool FSalvarLogsEmDisco = false;
  int FTimeOut = 0, FHandle = 0;
};

}  // namespace kro::cle
