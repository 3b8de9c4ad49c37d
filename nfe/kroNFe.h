// The NF-e web-service components. TkroCustomNFe keeps the whole
// configuration, creates on first use and owns the objects that talk to the
// Vexa layer (services and utilities), the DANFE object, the events component
// and the layout-version strategy, pushes its settings into the services
// object before every use and relays its log and certificate events to the
// host. TkroNFe adds the recipient and download folders, the batch limit, the
// recipient-file events, the XML utility object and the converter.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kroNFeData.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeSettings.h"
#include "foundation/kroNFeType.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "nfe/kroNFEInterface.h"
#include "platform/vcl/kroVclClasses.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro {

class IkroVexaX;
class IkroVexaUtils;
class TCustomIniFile;
class TIniFile;
class TkroNFeDanfe;
class TkroNFeEventos;
class TkroNFeConverter;
class TkroTessaraX;
class TkroArdentixX;
class TkroNFeXmlUtils;
class TkroNFeDataSets;
namespace internal {
struct TChaveConfig;
class TConfigChaves;
}  // namespace internal

// How a component makes the objects it owns. A new component copies the
// process-wide defaults (NFeFactories()); tests and hosts may replace them per
// component before first use. Empty events and converter entries give the
// real objects; an empty entry for a neighbour that is not yet part of this
// build gives a stand-in that keeps its settings and refuses its verbs.
struct TkroNFeFactories {
  std::function<std::unique_ptr<IkroVexaX>()> Vexa;
  std::function<std::unique_ptr<IkroVexaUtils>()> VexaUtils;
  std::function<std::unique_ptr<TkroNFeDanfe>()> Danfe;
  std::function<std::unique_ptr<TkroNFeEventos>(IkroVexaX* aVexa, IkroVexaUtils* aUtils,
                                                TkroEmailSettings* aEmailSettings, TkroNFeDanfe* aDanfeNFe,
                                                const std::string& aDiretorioLogErro)>
      Eventos;
  std::function<std::unique_ptr<TkroNFeConverter>()> Conversor;
  TNFeIntfFactory NFeIntf;
};

// The process-wide table, locked while this handle lives: read or change it in
// one expression (`NFeFactories().Vexa = ...`, `TkroNFeFactories f = NFeFactories()`,
// `NFeFactories() = f`), so that components created on other threads never
// see it half-written.
class TkroNFeFactoriesRef {
  std::unique_lock<std::recursive_mutex> FLock;

 public:
  explicit TkroNFeFactoriesRef(TkroNFeFactories& aTable, std::recursive_mutex& aMutex)
      : FLock(aMutex),
        Vexa(aTable.Vexa),
        VexaUtils(aTable.VexaUtils),
        Danfe(aTable.Danfe),
        Eventos(aTable.Eventos),
        Conversor(aTable.Conversor),
        NFeIntf(aTable.NFeIntf) {}
  TkroNFeFactoriesRef(const TkroNFeFactoriesRef&) = delete;
  TkroNFeFactoriesRef& operator=(const TkroNFeFactoriesRef&) = delete;

  operator TkroNFeFactories() const { return {Vexa, VexaUtils, Danfe, Eventos, Conversor, NFeIntf}; }
  TkroNFeFactoriesRef& operator=(const TkroNFeFactories& aValue) {
    Vexa = aValue.Vexa;
    VexaUtils = aValue.VexaUtils;
    Danfe = aValue.Danfe;
    Eventos = aValue.Eventos;
    Conversor = aValue.Conversor;
    NFeIntf = aValue.NFeIntf;
    return *this;
  }

  decltype(TkroNFeFactories::Vexa)& Vexa;
  decltype(TkroNFeFactories::VexaUtils)& VexaUtils;
  decltype(TkroNFeFactories::Danfe)& Danfe;
  decltype(TkroNFeFactories::Eventos)& Eventos;
  decltype(TkroNFeFactories::Conversor)& Conversor;
  decltype(TkroNFeFactories::NFeIntf)& NFeIntf;
};
TkroNFeFactoriesRef NFeFactories();

// Where the servers files are refreshed from: HTTPS addresses of the zipped
// production and homologation files, and the text each downloaded file must
// hold. With a location or marker missing nothing is downloaded.
struct TkroServidoresRemotos {
  std::string LocalProducao;
  std::string LocalHomologacao;
  std::string MarcadorProducao;
  std::string MarcadorHomologacao;
};

class TkroCustomNFe {
 public:
  TkroCustomNFe();
  virtual ~TkroCustomNFe();
  TkroCustomNFe(const TkroCustomNFe&) = delete;
  TkroCustomNFe& operator=(const TkroCustomNFe&) = delete;

  // Name of the class as log lines print it.
  virtual const char* ClassName() const { return "TkroCustomNFe"; }

  // ---- properties ----------------------------------------------------------
  TVersaoManual VersaoManual() const { return fVersaoManual; }
  virtual void SetVersaoManual(TVersaoManual aValue);
  bool AnexarDanfePDF() const { return fAnexarDanfe; }
  void SetAnexarDanfePDF(bool aValue) { fAnexarDanfe = aValue; }
  // The component owns its DANFE settings; an assigned object replaces them.
  TDanfeSettings* DanfeSettings() const { return FDanfeSettings.get(); }
  void SetDanfeSettings(std::unique_ptr<TDanfeSettings> aValue);
  TOstrelSettings* OstrelSettings() const { return FOstrelSettings; }
  void SetOstrelSettings(TOstrelSettings* aValue) { FOstrelSettings = aValue; }
  const std::string& UF() const { return FUF; }
  virtual void SetUF(const std::string& aValue);
  std::string Versao() const { return "11.1.65.6282"; }
  void SetVersao(const std::string&) {}
  const std::string& CaracteresRemoverAcentos() const { return FCaracteresRemoverAcentos; }
  void SetCaracteresRemoverAcentos(const std::string& aValue) { FCaracteresRemoverAcentos = aValue; }
  TCertificadoKind TipoCertificado() const { return FTipoCertificado; }
  void SetTipoCertificado(TCertificadoKind aValue) { FTipoCertificado = aValue; }
  // Absolute, ending with the folder of the manual version.
  std::string DiretorioTemplates();
  virtual void SetDiretorioTemplates(const std::string& aValue);
  bool IgnoreInvalidCertificates() const { return FIgnoreInvalidCertificates; }
  void SetIgnoreInvalidCertificates(bool aValue) { FIgnoreInvalidCertificates = aValue; }
  const std::string& CNPJ() const { return FCNPJ; }
  void SetCNPJ(const std::string& aValue) { FCNPJ = aValue; }
  // Read expanded against the host folder; stored as set.
  std::string ArquivoServidoresHom() const;
  void SetArquivoServidoresHom(const std::string& aValue) { FArquivoServidoresHom = aValue; }
  std::string ArquivoServidoresProd() const;
  void SetArquivoServidoresProd(const std::string& aValue) { FArquivoServidoresProd = aValue; }
  // Not expanded; an empty value reads (and becomes) "Log\".
  std::string DiretorioLog();
  void SetDiretorioLog(const std::string& aValue) { FDiretorioLog = aValue; }
  TAmbienteKind Ambiente() const { return FAmbiente; }
  void SetAmbiente(TAmbienteKind aValue) { FAmbiente = aValue; }
  bool ValidarEsquemaAntesEnvio() const { return FValidarEsquemaAntesEnvio; }
  void SetValidarEsquemaAntesEnvio(bool aValue) { FValidarEsquemaAntesEnvio = aValue; }
  TkroEmailSettings* EmailSettings() { return GetEmailSettings(); }
  std::string DiretorioEsquemas();
  void SetDiretorioEsquemas(const std::string& aValue) { FDiretorioEsquemas = aValue; }
  bool ConexaoSegura() const { return FConexaoSegura; }
  void SetConexaoSegura(bool aValue) { FConexaoSegura = aValue; }
  // Hosts set the certificate name through its whole text.
  TkroCertStringNFe& NomeCertificado() { return *FNomeCertificado; }
  int TimeOut() const { return FTimeout; }
  void SetTimeOut(int aValue) { FTimeout = aValue; }
  // Error lines of the last failed schema validation.
  TStringList& ErrosValidador() { return *FErrosValidador; }
  const std::string& SectionINI() const { return FSectionINI; }
  void SetSectionINI(const std::string& aValue) { FSectionINI = aValue; }
  TCustomIniFile* ConfigINI() { return GetConfigINI(); }
  // The assigned object replaces (and frees) the component's own.
  void SetConfigINI(std::unique_ptr<TCustomIniFile> aValue);
  const std::string& Proxy() const { return FProxy; }
  void SetProxy(const std::string& aValue) { FProxy = aValue; }
  const std::string& Usuario() const { return FUsuario; }
  void SetUsuario(const std::string& aValue) { FUsuario = aValue; }
  const std::string& Senha() const { return FSenha; }
  void SetSenha(const std::string& aValue) { FSenha = aValue; }
  const std::string& PinCode() const { return FPincode; }
  void SetPinCode(const std::string& aValue) { FPincode = aValue; }
  const std::string& CaminhoCertificado() const { return FCaminhoCertificado; }
  void SetCaminhoCertificado(const std::string& aValue) { FCaminhoCertificado = aValue; }
  const std::string& SenhaCertificado() const { return FSenhaCertificado; }
  void SetSenhaCertificado(const std::string& aValue) { FSenhaCertificado = aValue; }
  std::string DiretorioLogErro();
  void SetDiretorioLogErro(const std::string& aValue);
  std::string DiretorioTemporario();
  void SetDiretorioTemporario(const std::string& aValue);
  TModoOperacao ModoOperacao() const { return FModoOperacao; }
  void SetModoOperacao(TModoOperacao aValue) { FModoOperacao = aValue; }
  TEntregaXML EntregaXML() const { return FEntregaXML; }
  void SetEntregaXML(TEntregaXML aValue) { FEntregaXML = aValue; }
  // Lent by the host, never freed by the component.
  TkroTessaraX* ComponenteTessara() const { return FComponenteTessara; }
  void SetComponenteTessara(TkroTessaraX* aValue) { FComponenteTessara = aValue; }
  TkroArdentixX* ComponenteOstrel() const { return FComponenteOstrel; }
  void SetComponenteOstrel(TkroArdentixX* aValue) { FComponenteOstrel = aValue; }
  bool AtualizarArquivoServidores() const { return FAtualizarArquivoServidores; }
  void SetAtualizarArquivoServidores(bool aValue) { FAtualizarArquivoServidores = aValue; }
  bool DiagnosticMode() const { return FDiagnosticMode; }
  void SetDiagnosticMode(bool aValue) { FDiagnosticMode = aValue; }
  const std::string& IdCSRT() const { return FIdCSRT; }
  void SetIdCSRT(const std::string& aValue) { FIdCSRT = aValue; }
  const std::string& CSRT() const { return FCSRT; }
  void SetCSRT(const std::string& aValue) { FCSRT = aValue; }
  const std::string& HttpLibs() const { return FHttpLibs; }
  void SetHttpLibs(const std::string& aValue) { FHttpLibs = aValue; }
  bool SalvarLogsEmDisco() const { return FSalvarLogsEmDisco; }
  void SetSalvarLogsEmDisco(bool aValue) { FSalvarLogsEmDisco = aValue; }
  TImprimirFrenteVersoKind ImprimirFrenteVerso() const { return FImprimirFrenteVerso; }
  void SetImprimirFrenteVerso(TImprimirFrenteVersoKind aValue) { FImprimirFrenteVerso = aValue; }
  bool DanfeSimplificado() const { return FDanfeSimplificado; }
  void SetDanfeSimplificado(bool aValue) { FDanfeSimplificado = aValue; }
  const TkroServidoresRemotos& ServidoresRemotos() const { return FServidoresRemotos; }
  // Locations must be HTTPS addresses (EkroCheckParams otherwise).
  void SetServidoresRemotos(const TkroServidoresRemotos& aValue);

  TOnLogEventNFe OnLog;
  TOnCheckCertificateEventNFe OnCheckCertificate;
  TOnLogContentEventNFe GetOnLogContent() const { return FOnLogContent; }
  void SetOnLogContent(TOnLogContentEventNFe aValue) { FOnLogContent = std::move(aValue); }

  // How this component makes its objects; replace entries before first use.
  TkroNFeFactories& Factories() { return FFactories; }

  // ---- objects made on first use, owned by the component ------------------
  // Every call pushes the e-mail, HTTP, signer and certificate settings and
  // makes sure the strategy matches VersaoManual.
  IkroVexaX* GetVexa();
  IkroVexaUtils* GetVexaUtils();
  // The strategy, once the servers file of the environment is named and there.
  TkroNFEInterface* GetNFE();
  TkroNFeDanfe* GetDanfeNFe();
  TkroNFeEventos* GetNFeEventos();
  TkroEmailSettings* GetEmailSettings();
  TCustomIniFile* GetConfigINI();
  TIniFile* GetServersIni();
  std::string GetLocalCode() const;
  // Every line of the UF table, "SP=35".
  const TStringList& LocalList() const { return *FLocalList; }
  TStringList& PrintSettings() { return *FPrintSettings; }
  TNFeData& NFeData() { return *fNFeData; }

  // ---- checks --------------------------------------------------------------
  virtual void CheckConfig();
  void ChecarComponenteOstrel();
  void ChecarComponenteTessara();
  void ChecarConfiguracoesEmail();

  // ---- configuration file --------------------------------------------------
  virtual void LoadConfig(const std::string& aConfigFile);
  // aIniContent stays the caller's.
  virtual void LoadConfig(TCustomIniFile* aIniContent);
  virtual void SaveConfig(const std::string& aConfigFile);
  virtual void SaveConfig(TCustomIniFile* aIniContent);
  std::string GetINIFilePath(const std::string& aPath);
  static std::string RetornaNomeArquivoConfig() { return "nfeConfig.ini"; }

  // ---- request logs --------------------------------------------------------
  // An empty aFileName makes the name from the kind and the id.
  void Log(const std::string& aContent, const std::string& aKind, const std::string& aId,
           const std::string& aFileName = {});

  // ---- servers files -------------------------------------------------------
  void LoadServers();

  // ---- telemetry and the failure patterns of the public operations --------
  bool Telemetry() const;
  void SendTelemetryPing(const std::string& aName);
  void SendTelemetryException(const std::string& aName, const std::string& aClassName,
                              const std::string& aMessage);
  // Class name a report carries for a caught failure.
  static std::string ClassNameOf(const std::exception& e);

  // Pattern C: ping, then any failure is reported and raised on unchanged.
  template <class F>
  decltype(auto) ExecutarPadraoC(const std::string& aName, F&& aBody);
  // Pattern A: as C around aBody; aBody runs its checks and hands the
  // exchange with the strategy to Trocar, which raises any failure of it as
  // EkroNFeException with the prefix.
  template <class F>
  decltype(auto) ExecutarPadraoA(const std::string& aName, F&& aBody) {
    return ExecutarPadraoC(aName, std::forward<F>(aBody));
  }
  template <class F>
  decltype(auto) Trocar(const std::string& aPrefix, F&& aExchange);
  // Pattern B: ping; a failure becomes EkroNFeException with the prefix, is
  // reported under that class and raised.
  template <class F>
  decltype(auto) ExecutarPadraoB(const std::string& aName, const std::string& aPrefix, F&& aBody);
  // Pattern B without the ping, for a door whose ping has a name of its own.
  template <class F>
  decltype(auto) RelatarPadraoB(const std::string& aName, const std::string& aPrefix, F&& aBody);

  // ---- certificates --------------------------------------------------------
  void CheckCertificate();
  void ListarCertificados(TStringList* aList);
  bool RemoverCertificado(const std::string& CertificateName);
  TDateTime GetVencimentoCertificado();
  TDateTime GetValidadeInicialCertificado();
  void RemoveCertificadoConfiguradoPorPath();

  // ---- schema validation ---------------------------------------------------
  void ValidarXMLNFe(const std::string& aXml, const std::string& aComando);
  std::string GetXSDFileName(const std::string& aComando);
  virtual std::string GetURIEsquema();

  // ---- templates and XML text ----------------------------------------------
  virtual std::string GetTemplateFolder();
  std::string LoadTemplate(const std::string& aXMLFileName);
  std::string GetSignatureInfo();
  std::string Escape(const std::string& aText);
  std::string GetXmlEscapadoImpressao(const std::string& aXml);
  void RemoveEspacosAssinatura(std::string& aXml);
  void LimparXMLAssinado(std::string& aXml);
  std::string DeleteNodeItemXML(const std::string& aXml);
  void CheckParamsPrint(const std::string& aProtocolo, const std::string& aDataHora, const std::string& aXml);
  int ObterCodigoUF(const std::string& aUF);

  // ==== DANFE print doors ===================================================
  // Where an export goes when the call names no file (the host's save
  // dialog); empty, or no hook, cancels the export without error.
  std::function<std::string()> OnEscolherArquivoExportacao;
  // aNumLote is accepted and not used by these doors.
  void ImprimirDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                     const std::string& aArquivoModelo, const std::string& aImpressora);
  void VisualizarDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                       const std::string& aArquivoModelo);
  void ExportarDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                     const std::string& aArquivoModelo, int aFormato, const std::string& aExportarParaArquivo,
                     bool aCnpjDeTerceiro);
  void EditarModeloDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                         const std::string& aArquivoModelo);
  // A note not authorised yet, without the business-rule checks.
  void PreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo);
  void ExportarPreverDanfe(const std::string& aLoteNotas, const std::string& aArquivoModelo,
                           const std::string& aLocalNomeArquivo);
  // Every XML under the folder, printed, or exported as PDF into
  // aExportarArquivoPara (subfolders mirrored) when that is given.
  void ImprimirDanfeXmlDiretorio(const std::string& aDiretorioXml, const std::string& aArquivoModelo,
                                 const std::string& aExportarArquivoPara, const std::string& aImpressora);
  // Obsolete; always raises EkroNFeDeprecatedException.
  void EmailDanfe(const std::string& aNumLote, const std::string& aLoteNotas,
                  const std::string& aArquivoModelo);
  // ==== end of the DANFE print doors ========================================

  // ---- contingency rules of a note about to be signed ---------------------
  void ValidarRegraDeNegocioNFe(const std::string& aXml);

  // ---- relays --------------------------------------------------------------
  void DoOnLog(const std::string& aNome, const std::string& aID, const std::string& aFileName);
  void DoOnLogContent(const std::string& aNome, const std::string& aID, const std::string& aFileName,
                      const std::string& aContent);
  void DoOnLogVexa(const std::string& aNome, const std::string& aID, const std::string& aFileName);
  void DoOnCheckCertificate(std::string& aCertificateName);

 protected:
  // Removes a manual-version folder from the path and appends the one of
  // VersaoManual.
  virtual void UpdatePathVersaoManual(std::string& aPath);
  virtual void CarregarConfiguracoes();
  virtual void SalvarConfiguracoes();
  // The keys of the configuration file in file order; a component adds its own.
  virtual void ChavesConfig(std::vector<internal::TChaveConfig>& aChaves);
  void SetNomeCert(const std::string& aText);
  void InstanciarNFeIntf();
  // ---- print parameters -----------------------------------------------------
  // Refills the print-parameter list from DanfeSettings.
  virtual void LoadDanfeSettings(bool aSemLogotipo);
  void GetParametroArquivoModeloRTM(const std::string& aArquivoModelo, const std::string& aXml);
  void GetParametroSalvarComo(const std::string& aSalvarComo);
  bool isXMLCancelamento(const std::string& aXml);
  // The text holds a note and its cancellation event.
  bool isXMLEnvioECancelamento(const std::string& aXml);
  // The nfeProc of such a text, once the event is known to be of that note.
  std::string TratarXMLEnviCancelamento(const std::string& aXml);
  // aDestino, else what the host hook chooses; empty cancels.
  std::string DestinoExportacao(const std::string& aDestino);
  // The verbs of the DANFE object.
  enum class TVerboDanfe { Imprimir, Visualizar, Exportar, Editar };
  void ExecutarDanfe(TVerboDanfe aVerbo, const std::string& aXml);
  // One DANFE door: parameters, model, stamps, then the verb; aPing and aNome
  // are its telemetry names.
  void PortaDanfe(TVerboDanfe aVerbo, const std::string& aPing, const std::string& aNome,
                  const std::string& aLoteNotas, const std::string& aArquivoModelo,
                  const std::string& aImpressora, int aFormato, const std::string& aDestino,
                  bool aCnpjDeTerceiro);
  // The parameters of a preview of a note not authorised yet, and its text.
  std::string NotaPrevia(const std::string& aLoteNotas, const std::string& aArquivoModelo);
  // Folder getter of templates and schemas.
  std::string PastaComVersao(std::string& aStored, const char* aDefault);
  // The INI object the keys are read from and written to.
  TCustomIniFile& Ini();

 private:
  void LoadLocal();
  void ConfigurarEmailSettings();
  void ConfigurarPropriedades();
  // Every value the two above push, as they stand now; pushed again only when
  // it differs from what the services object last got.
  // Into aTexto, whose room is kept from call to call.
  void ConfiguracaoVexa(std::string& aTexto);
  // The templates folder without the manual version, made again only when
  // the setting, the program's folder or the version changed.
  const std::string& BaseTemplatesVexa();
  void ReportarFalhaTelemetria(const std::string& aMessage);
  void EnviarTelemetria(const std::string& aEvent, const std::string& aIssuer);
  void CarregarDeIni(TCustomIniFile* aIniContent, const char* aName, bool aSave);
  internal::TConfigChaves& Configuracao();  // the table of keys of the file

  TkroNFeFactories FFactories;

  std::unique_ptr<TkroCertStringNFe> FNomeCertificado;
  std::unique_ptr<TkroEmailSettings> FEmailSettings;
  bool FValidarEsquemaAntesEnvio = false;
  // The configuration object in use, and the one the component owns (the
  // same, except while an object lent by the caller is being read or written).
  TCustomIniFile* FConfigINI = nullptr;
  std::unique_ptr<TCustomIniFile> FConfigINIOwned;
  std::unique_ptr<internal::TConfigChaves> FConfiguracao;
  std::string FCNPJ;
  TAmbienteKind FAmbiente = TAmbienteKind::akHomologacao;
  std::string FArquivoServidoresHom;
  std::string FArquivoServidoresProd;
  std::string FUF;
  std::unique_ptr<TIniFile> FServersIni;
  std::string FDiretorioLog;
  std::unique_ptr<TStringList> FErrosValidador;
  std::string FSectionINI;
  std::unique_ptr<TStringList> FLocalList;
  std::string fDirTemp;
  std::string FDiretorioLogErro;
  // Log folder as last found on disk; while the setting still holds it only
  // its presence is checked again.
  std::string FDiretorioLogErroVisto;
  bool fAnexarDanfe = false;
  std::unique_ptr<TkroNFEInterface> fNFe;
  TVersaoManual fVersaoManual = TVersaoManual::vm60;
  bool FDanfeSimplificado = false;
  std::string FDiretorioTemplates;
  std::string FDiretorioEsquemas;
  TOnLogContentEventNFe FOnLogContent;
  std::string FCaracteresRemoverAcentos;
  TModoOperacao FModoOperacao = TModoOperacao::moNormal;
  std::string FPincode;
  std::string FProxy;
  TCertificadoKind FTipoCertificado = TCertificadoKind::ckMemory;
  bool FIgnoreInvalidCertificates = false;
  bool FConexaoSegura = false;
  int FTimeout = 0;
  std::string FSenha;
  std::string FCaminhoCertificado;
  std::string FSenhaCertificado;
  std::string FUsuario;
  bool FSalvarLogsEmDisco = true;
  TOstrelSettings* FOstrelSettings = nullptr;
  TEntregaXML FEntregaXML = TEntregaXML::exEmail;
  TkroTessaraX* FComponenteTessara = nullptr;
  TkroArdentixX* FComponenteOstrel = nullptr;
  TImprimirFrenteVersoKind FImprimirFrenteVerso = TImprimirFrenteVersoKind::fvDesabilitado;
  bool FAtualizarArquivoServidores = false;
  bool FDiagnosticMode = false;
  std::string FIdCSRT;
  std::string FCSRT;
  std::string FHttpLibs;
  TkroServidoresRemotos FServidoresRemotos;
  std::unique_ptr<TkroNFeDanfe> FDanfeNFe;
  std::unique_ptr<TStringList> FPrintSettings;
  std::unique_ptr<IkroVexaX> FVexa;
  std::string FConfiguracaoEnviada;
  std::string FConfiguracaoAtual;
  std::string FBaseTemplatesChave;
  std::string FBaseTemplates;
  std::unique_ptr<IkroVexaUtils> FUtils;
  std::unique_ptr<TNFeData> fNFeData;
  std::unique_ptr<TDanfeSettings> FDanfeSettings;
  std::unique_ptr<TkroNFeEventos> FNFeEventos;
};

class TkroNFe : public TkroCustomNFe {
 public:
  TkroNFe();
  ~TkroNFe() override;

  const char* ClassName() const override { return "TkroNFe"; }

  void SetVersaoManual(TVersaoManual aValue) override;
  void SetDiretorioTemplates(const std::string& aValue) override;
  void CheckConfig() override;
  void LoadConfig(const std::string& aConfigFile) override;
  void LoadConfig(TCustomIniFile* aIniContent) override;
  void SaveConfig(const std::string& aConfigFile) override;
  void SaveConfig(TCustomIniFile* aIniContent) override;

  // Absolute; created when missing.
  std::string DiretorioXmlDestinatario();
  void SetDiretorioXmlDestinatario(const std::string& aValue);
  std::string DiretorioDownloads();
  void SetDiretorioDownloads(const std::string& aValue) { FDiretorioDownloads = aValue; }
  int MaxSizeLoteEnvio() const { return fMaxSizeLoteEnvio; }
  void SetMaxSizeLoteEnvio(int aValue) { fMaxSizeLoteEnvio = aValue; }
  TOnXmlDestinatarioEvent OnXmlDestinatario;
  TOnXmlCanDestinatarioEvent OnXmlCanDestinatario;
  TOnDownloadNFeEvent OnDownloadNFe;

  TkroNFeConverter* GetConversor();
  TkroNFeXmlUtils* XmlUtil() const { return FXmlUtil.get(); }

  // ---- settings snapshot, logs and index files -----------------------------
  virtual void UpdateNFeData();
  // Full paths of the log files that match the filter.
  void ListarLogs(TStringList* aList, TLogFilter aFilter, const std::string& aCustomFilter);
  std::string LerLog(const std::string& aPathArquivoLog);
  // An index file aNome in the recipient folder pointing at the log aLog.
  void SaveFileTemporario(const std::string& aNome, const std::string& aLog);
  // An index file for every access key of the batch log aLog.
  void SaveFileChavesTemporario(const std::string& aLog);

  // ---- servers files -------------------------------------------------------
  // Refreshes both servers files when due; never raises.
  void UpdateIniServidores();

  // Obsolete; always raises EkroNFeDeprecatedException.
  void ValidarLoteItem(const std::string& aNumLote, const std::string& aLoteNotas);

  // ==== signing, batch send and receipt, access key, batch inspection,
  // ==== conversion and recipient files ======================================
  // Prepares one note for signing: "º" becomes "o", then the NFe wrapper.
  virtual void PrepararXMLAssinar(std::string& aXml);
  // The signed NFe elements of a batch of at most 50 infNFe elements.
  virtual std::string AssinarNota(const std::string& aXML);
  // Base64 SHA-1 of the 36-character CSRT followed by the access key.
  std::string CalcularHashCSRT(const std::string& aChave, const std::string& aCSRT);

  virtual std::string EnviarNF(const std::string& aNumLote, std::string aLoteNotas, bool aCompactado);
  std::string EnviarNFSincrono(const std::string& aNumLote, std::string aLoteNota, bool aCompactado);
  std::string ConsultarRecibo(std::string aNumRecibo);
  // The batch request, after every check.
  std::string ValidarLoteParaEnvio(const std::string& aNumLote, std::string aLoteNotas);
  void ValidarTamanhoArquivoEnvio(const std::string& aLoteNotas);

  std::string CalculaChaveNFe(const std::string& aDtEmissao, const std::string& aUF,
                              const std::string& aCNPJCPF, const std::string& aModelo,
                              const std::string& aSerie, const std::string& aNRNota,
                              const std::string& aCodSistema, std::string aTpEmis);
  int GetNumNotas(const std::string& aLote);
  // The Index-th (from 0) infNFe of the batch; empty when there is none.
  std::string GetNota(int Index, const std::string& aLote);
  // The versao of the batch template.
  std::string GetVersaoNota();
  // The batch of the file ArquivoLoteTxt as NF-e XML.
  std::string ConverterLoteParaXml(const std::string& ArquivoLoteTxt, TLayoutConvKind aLayoutConv,
                                   TVersaoEsquema aVersaoEsquema, bool aExportacao);
  // The same for a batch given as text, which is never taken as a file name.
  std::string ConverterTextoLoteParaXml(const std::string& aTexto, TLayoutConvKind aLayoutConv,
                                        TVersaoEsquema aVersaoEsquema, bool aExportacao);
  // aXml: the XML itself, never a file name; pl_006s lets the XML's versao
  // choose the package. The caller owns the result.
  std::unique_ptr<TkroNFeDataSets> ConverteXmlParaDataSet(const std::string& aXml,
                                                          TVersaoEsquema aVersaoEsquema);
  // The same for the XML of a file.
  std::unique_ptr<TkroNFeDataSets> ConverteArquivoXmlParaDataSet(const std::string& aArquivo,
                                                                 TVersaoEsquema aVersaoEsquema);
  virtual void ChecarVersaoEsquema(const std::string& aVersaoEsquema);
  // Audits a note through the Ostrel adapter of ComponenteOstrel, filling the
  // settings it leaves empty; its TotalRejeicao is set to the number of
  // rejections in the answer, which is returned. aParams is not used.
  std::string AuditarXml(const std::string& aXml, const std::string& aDelimitador,
                         const std::string& aServidor, bool aExibirRegra, bool aExibirHtml,
                         const std::string& aParams);
  // Obsolete; both always raise EkroNFeDeprecatedException.
  std::string CancelarNF(const std::string& aNotaID, const std::string& aNumProtocolo,
                         const std::string& aJustificativa);
  std::string GerarNotasAleatorias(int Qtde, const std::string& CNPJ);

  // Recipient files built on demand from the logs.
  std::string GerarXMLEnvioDestinatario(const std::string& aIdNFe, const std::string& aLogEnvLote,
                                        const std::string& aLogConsReciboOuChave,
                                        const std::string& aSalvarComo);
  std::string GerarXMLCancelamentoDestinatario(const std::string& aIDNFe,
                                               const std::string& aContentLogPedCanc,
                                               const std::string& aContentLogRetCanc,
                                               const std::string& aSalvarComo);
  // Schema and digest checks of a distribution file; aErrorList, when given,
  // receives the failures.
  bool ValidarArquivoXmlDestinatario(const std::string& aXml, TStringList* aErrorList);
  void SetOnXmlDestinatario(TOnXmlDestinatarioEvent aValue) { OnXmlDestinatario = std::move(aValue); }
  void SetOnXmlCanDestinatario(TOnXmlCanDestinatarioEvent aValue) {
    OnXmlCanDestinatario = std::move(aValue);
  }
  void DoOnXmlDestinatario(const std::string& aFileName);
  void DoOnXmlCanDestinatario(const std::string& aFileName);
  // ==== end of signing, send and recipient files ============================

  // ==== EPEC print doors and delivery to the recipient ======================
  void ImprimirEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                    const std::string& aDataHoraEPEC, const std::string& aArquivoModelo,
                    const std::string& aImpressora);
  void VisualizarEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                      const std::string& aDataHoraEPEC, const std::string& aArquivoModelo);
  void ExportarEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                    const std::string& aDataHoraEPEC, const std::string& aArquivoModelo, int aFormato,
                    const std::string& aExportarParaArquivo);
  // The authorised CC-e aXmlCCe (the text or its file), through the events
  // component; an empty aSalvarComo asks OnEscolherArquivoExportacao.
  virtual void ImprimirCCe(const std::string& aXmlCCe, const std::string& aImpressora);
  virtual void VisualizarCCe(const std::string& aXmlCCe);
  virtual void EditarModeloCCe(const std::string& aXmlCCe);
  virtual void ExportarCCe(const std::string& aXmlCCe, const std::string& aSalvarComo);
  // Obsolete; always raises EkroNFeDeprecatedException.
  void VisualizarDanfeLog(const std::string& aPathArquivoLog);

  // The distribution file of the note aIDNFe (44 digits), built from the
  // logs when one is given, else taken from the recipient folder, is mailed
  // to EmailSettings' recipient (with its DANFE PDF when AnexarDanfePDF is
  // on) or handed to ComponenteTessara, whose answer is returned.
  std::string EnviarNotaDestinatario(const std::string& aIDNFe, const std::string& aLogEnvio,
                                     const std::string& aLogRecibo);
  // aOutros: further files, separated by ",".
  void EnviarNotaDestinatarioAnexos(const std::string& aArquivoPDF, const std::string& aArquivoXML,
                                    const std::string& aOutros);
  // An empty aEmailDestinatario is EmailSettings' recipient.
  void EnviarNotaCanceladaDestinatario(const std::string& aIDNFe, const std::string& aLogPedCanc,
                                       const std::string& aLogRetCanc, const std::string& aEmailDestinatario);
  // Recipient files of events, built by the events component from the logs.
  std::string GerarXMLCCeDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                      const std::string& aLogRetEvento, const std::string& aSalvarComo);
  std::string GerarXMLManifestoDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                            const std::string& aLogRetEvento, const std::string& aSalvarComo);
  std::string GerarXMLEPECDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                       const std::string& aLogRetEvento, const std::string& aSalvarComo);
  // Mails the CC-e file aCCe, or the recipient folder's "<key>-cce.xml" when
  // aCCe is a key (44 digits), through the events component.
  void EnviarCCeDestinatario(const std::string& aCCe);
  // Sends a message without attachment to the sender's own address; the
  // failure's text, or empty. Never raises.
  std::string TestarEmailConfig();
  // ==== end of EPEC print doors and delivery ================================

  // ==== event doors: the events component does the work ======================
  // Signed CC-e events sent as one batch.
  std::string EnviarCCe(const std::string& aIdLote, const std::string& aXmlCCe);
  // One CC-e built, signed and sent; the text loses the accents of
  // CaracteresRemoverAcentos.
  std::string EnviarCCe(const std::string& aNotaID, const std::string& aTextoCorrecao,
                        const std::string& aDataHoraEvento, const std::string& aOrgao,
                        const std::string& aIdLote, int aSequenciaEvento, const std::string& aFusoHorario);
  std::string AssinarCCe(const std::string& aXmlCCe);
  std::string MontarXmlCCe(const std::string& aChaveNFe, const std::string& aTextoCorrecao,
                           const std::string& aDataHoraEvento, const std::string& aOrgao,
                           int aSequenciaEvento, const std::string& aFusoHorario);
  virtual std::string GerarIdCCe(const std::string& aChaveNFe, int aSeqEvento);
  std::string CancelarNFeEvento(const std::string& aNotaID, const std::string& aNumProtocolo,
                                const std::string& aJustificativa, const std::string& aDataHoraEvento,
                                int aSequenciaEvento, const std::string& aFusoHorario,
                                const std::string& aIdLote);
  // aTpEvento 1 to 4; aCOrgao "91" sends to the national environment.
  std::string EnviarManifestacaoDestinatario(int aTpEvento, const std::string& aNotaID,
                                             const std::string& aCNPJCPF, const std::string& aJustificativa,
                                             const std::string& aDataHoraEvento, int aSequenciaEvento,
                                             const std::string& aFusoHorario, const std::string& aCOrgao);
  // Fired with the name of each manifestation file written.
  TOnXmlManDestinatarioEvent OnXmlManDestinatario;
  // One unsigned EPEC event per note of aXmlEnvio, in a batch; then signed.
  std::string MontarEPEC(const std::string& aIdLote, const std::string& aXmlEnvio,
                         const std::string& aDHEvento, const std::string& aFusoHorario);
  std::string AssinarEPEC(const std::string& aXMLEpec);
  // Sent to the national environment ("AN").
  std::string EnviarEPEC(const std::string& aXMLEpecAssinado);
  // Extension requests of the items added with AdicionarItens; a request
  // sent by fields empties that list.
  std::string EnviarPedidoProrrogacao(const std::string& aIdLote, const std::string& aXmlPedProrrogacao);
  std::string EnviarPedidoProrrogacao(const std::string& aIdLote, const std::string& aChaveNFe,
                                      const std::string& aNumProtocolo, const std::string& aDataHoraEvento,
                                      const std::string& aOrgao, TTipoPedidoProrrogacao aTpEvento,
                                      int aSequenciaEvento, const std::string& aFusoHorario);
  std::string CancelarPedidoProrrogacao(const std::string& aIdLote, const std::string& aChaveNFe,
                                        const std::string& aNumProtocolo, const std::string& aDataHoraEvento,
                                        TTipoCancelamentoPedidoProrrogacao aTpEvento, int aSequenciaEvento,
                                        const std::string& aFusoHorario);
  void AdicionarItens(const std::string& aNumItens, const std::string& aQtdeItens);
  // The distribution answers as posted; the query by key always sends the
  // NSU "000000000000000".
  std::string ConsultarDistribuicaoDFe(const std::string& aCodigoUF, const std::string& aCNPJCPF,
                                       const std::string& aNSU, TNSUKind aTipoNSU);
  std::string ConsultarDistribuicaoDFeChave(const std::string& aCodigoUF, const std::string& aCNPJCPF,
                                            const std::string& aChave);
  // Refused: the distribution query replaces both.
  std::string ConsultarNFeDestinadas(int aIndNFe, int aIndEmi, const std::string& aUltNSU);
  std::string DownloadNFe(const std::string& aChaves, const std::string& aCOrgao);
  // One docZip payload of a distribution answer, inflated.
  std::string DescompactarXMLZip(const std::string& aXML);
  // Files every document of a distribution answer (cStat 138) under
  // aDiretorio, or the recipient folder's "DFe" when it is blank; note
  // summaries go to its "Resumo" subfolder.
  void TratarXMLRetornoDFe(const std::string& aXML, const std::string& aDiretorio);
  // ==== end of the event doors ==============================================

  // ==== status, protocol and register queries; number voiding ===============
  // The authority's answers as text (the answer document itself from manual
  // vm50a on). A failed exchange raises EkroNFeException with the
  // operation's prefix; failed checks keep their own class.
  std::string StatusDoServico();
  // aNotaID: the 44-digit access key.
  std::string ConsultarNF(const std::string& aNotaID);
  // aTpDocumento: "CNPJ", "CPF" or "IE"; an empty aUF is the component's UF.
  std::string ConsultarCadastro(const std::string& aDocumento, const std::string& aTpDocumento,
                                const std::string& aUF);
  // The identifier of a voiding request (the Id without "ID").
  std::string CalculaChaveInutilizacao(const std::string& aAno, const std::string& aCNPJCPF,
                                       const std::string& aModelo, const std::string& aSerie,
                                       const std::string& aNFIni, const std::string& aNFFin);
  // Voids the numbers aNFIni to aNFFin; aNotaID is replaced by the computed
  // identifier. An accepted voiding (cStat 102) leaves the identifier and
  // "-inut.xml" in the recipient folder when logs are on.
  std::string InutilizarNF(std::string aNotaID, const std::string& aAno, const std::string& aCNPJCPF,
                           const std::string& aModelo, const std::string& aSerie, const std::string& aNFIni,
                           const std::string& aNFFin, const std::string& aJustificativa);
  // ==== end of the query and voiding operations ===============================

 protected:
  void ChavesConfig(std::vector<internal::TChaveConfig>& aChaves) override;
  // Copies the configuration into the events component; the component.
  virtual TkroNFeEventos* AtualizaDadosNFeEventos();

  // ==== recipient files after a query =======================================
  // The file of one note from its index file and the answer log aLog.
  void GerarXMLDestinatario(const std::string& aChave, const std::string& aLog);
  // The files of every processed note of a receipt, from the answer log aLog.
  void GerarXmlDestinatarioNFsAprovadas(const std::string& aRecibo, const std::string& aLog);
  // The voiding distribution text: the signed request, then the answer.
  std::string GerarxmlDestinatarioInutilizacao(const std::string& aRetorno, const std::string& aPedido);
  // Copies a file, never over an existing one; a failed copy is ignored.
  void CopiaArquivo(const std::string& aOrigem, const std::string& aDestino);
  // ==== end of recipient files after a query ================================

 private:
  void ParametrosEPEC(const std::string& aLoteNotas, const std::string& aProtEPEC,
                      const std::string& aDataHoraEPEC, const std::string& aArquivoModelo);
  std::unique_ptr<TkroNFeConverter> FConversor;
  std::unique_ptr<TkroNFeXmlUtils> FXmlUtil;
  std::string fDiretorioXmlDestinatario;
  std::string FDiretorioDownloads;
  int fMaxSizeLoteEnvio = 500;
};

// ---- the failure patterns ----------------------------------------------------

template <class F>
decltype(auto) TkroCustomNFe::ExecutarPadraoC(const std::string& aName, F&& aBody) {
  SendTelemetryPing(aName);
  // What the library raises on the way logs here, not beside the program.
  TkroPastaLogErro pasta(DiretorioLogErro());
  try {
    return std::forward<F>(aBody)();
  } catch (const std::exception& e) {
    SendTelemetryException(aName, ClassNameOf(e), e.what());
    throw;
  }
}

template <class F>
decltype(auto) TkroCustomNFe::Trocar(const std::string& aPrefix, F&& aExchange) {
  try {
    return std::forward<F>(aExchange)();
  } catch (const std::exception& e) {
    throw EkroNFeException(aPrefix + e.what(), DiretorioLogErro());
  }
}

template <class F>
decltype(auto) TkroCustomNFe::ExecutarPadraoB(const std::string& aName, const std::string& aPrefix,
                                              F&& aBody) {
  SendTelemetryPing(aName);
  return RelatarPadraoB(aName, aPrefix, std::forward<F>(aBody));
}

template <class F>
decltype(auto) TkroCustomNFe::RelatarPadraoB(const std::string& aName, const std::string& aPrefix,
                                             F&& aBody) {
  TkroPastaLogErro pasta(DiretorioLogErro());
  try {
    return std::forward<F>(aBody)();
  } catch (const std::exception& e) {
    std::string message = aPrefix + e.what();
    SendTelemetryException(aName, "EkroNFeException", message);
    throw EkroNFeException(message, DiretorioLogErro());
  }
}

}  // namespace kro
