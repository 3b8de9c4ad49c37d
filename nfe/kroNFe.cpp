/*
 * Keeps the settings of the NF-e component and builds, on first use, the objects that work with
 * them. GetVexa is the central path: it creates the services object, pushes the settings to it
 * when they differ from the last push, and makes the strategy fit the manual version. GetNFE hands
 * out that strategy but does not create it, so GetVexa has to run first. The component owns these
 * objects while they hold plain pointers to one another, which fixes the order of destruction. The
 * manual version also selects the subfolder of templates and schemas, and the error-log folder is
 * passed on to the objects that exist.
 */
#include "nfe/kroNFe.h"

#include <charconv>

#include "danfe/kroNFeDanfe.h"
#include "datasets/kroNFeConverter.h"
#include "events/kroNFeEventos.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeVersoes.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclIniFiles.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {

namespace {

// Default maker of the events component, also used by GetNFeEventos when the table's entry is
// empty. The four pointers remain owned by the component, so the result must be destroyed before
// what they point to.
std::unique_ptr<TkroNFeEventos> CriarEventos(IkroVexaX* aVexa, IkroVexaUtils* aUtils,
                                             TkroEmailSettings* aMail, TkroNFeDanfe* aDanfe,
                                             const std::string& aDiretorioLogErro) {
  return std::make_unique<TkroNFeEventos>(aVexa, aUtils, aMail, aDanfe, aDiretorioLogErro);
}

}  // namespace

// The returned object carries the mutex together with the table, so access to the shared table
// goes through one lock.
TkroNFeFactoriesRef NFeFactories() {
  // Recursive: a host may read the table while it writes it in one expression.
  static std::recursive_mutex mutex;
  // Built once, on the first call; the language makes the initialisation of a local static
  // thread-safe. A host that replaces an entry affects components constructed afterwards, since
  // the constructor is where a component takes its factories.
  static TkroNFeFactories factories{[] { return CreateVexaX(); },
                                    [] { return CreateVexaUtils(); },
                                    [] { return CreateDanfeNFe(); },
                                    CriarEventos,
                                    [] { return std::make_unique<TkroNFeConverter>(); },
                                    CriarNFeIntf};
  return TkroNFeFactoriesRef(factories, mutex);
}

// ---- lifecycle ---------------------------------------------------------------

TkroCustomNFe::TkroCustomNFe() : FFactories(NFeFactories()) {
  FErrosValidador = std::make_unique<TStringList>();
  FServersIni = std::make_unique<TIniFile>("");
  FNomeCertificado = std::make_unique<TkroCertStringNFe>();
  FPrintSettings = std::make_unique<TStringList>();
  FLocalList = std::make_unique<TStringList>();
  // Written straight to the field: SetVersaoManual would also create the DANFE object, which is
  // otherwise made on first use.
  fVersaoManual = TVersaoManual::vm60;
  FDanfeSettings = std::make_unique<TDanfeSettings>();
  fNFeData = std::make_unique<TNFeData>();
  FCaracteresRemoverAcentos = internal::kAcentos;
  // A new component starts in homologation, so GetNFE asks for the homologation servers file until
  // the environment is changed.
  FAmbiente = TAmbienteKind::akHomologacao;
  // Needs FLocalList, created above.
  LoadLocal();
  FModoOperacao = TModoOperacao::moNormal;
  FSalvarLogsEmDisco = true;
}

TkroCustomNFe::~TkroCustomNFe() {
  // What borrows goes before what it borrows: the events component holds the
  // DANFE object, the e-mail settings and both wrappers; the strategy holds
  // the snapshot and both wrappers.
  FNFeEventos.reset();
  fNFe.reset();
  FDanfeNFe.reset();
  FErrosValidador.reset();
  // FConfigINI is a plain alias of what FConfigINIOwned holds, so it is cleared before the owner
  // frees the object.
  FConfigINI = nullptr;
  FConfigINIOwned.reset();
  FEmailSettings.reset();
  FServersIni.reset();
  FPrintSettings.reset();
  FLocalList.reset();
  FDanfeSettings.reset();
  FUtils.reset();
  FVexa.reset();
  FNomeCertificado.reset();
  fNFeData.reset();
}

// Fills the list with "UF=code" entries. SetUF accepts a UF by finding its name here, and
// GetLocalCode reads the code on the right of the equals sign.
void TkroCustomNFe::LoadLocal() {
  for (const auto& [uf, codigo] : TabelaUF()) FLocalList->Add(std::string(uf) + "=" + codigo);
}

TkroNFe::TkroNFe() : TkroCustomNFe() {
  // Kept as a relative path; DiretorioXmlDestinatario and CheckConfig expand it when they need the
  // real folder.
  fDiretorioXmlDestinatario = NativePath("XmlDestinatario\\");
  // CheckConfig refuses a value below 1.
  fMaxSizeLoteEnvio = 500;
  SetAnexarDanfePDF(true);
  FXmlUtil = std::make_unique<TkroNFeXmlUtils>();
  SetAtualizarArquivoServidores(true);
  SetDiagnosticMode(true);
}

// Runs before the base destructor, so the converter and the XML utilities go while the base's
// objects still exist.
TkroNFe::~TkroNFe() {
  FXmlUtil.reset();
  FConversor.reset();
}

// ---- objects made on first use -------------------------------------------------

IkroVexaX* TkroCustomNFe::GetVexa() {
  // The handlers capture this component, so they are valid only while it lives; the destructor
  // frees the services object with it.
  if (!FVexa) {
    FVexa = FFactories.Vexa ? FFactories.Vexa() : CreateVexaX();
    FVexa->OnCheckCertificate = [this](std::string& aName) { DoOnCheckCertificate(aName); };
    FVexa->SignerSettings().SetAllowedTransformations(3);
    FNomeCertificado->SetOnSetText([this](const std::string& aText) { SetNomeCert(aText); });
    // A new services object has received nothing yet. Forgetting the last text sent forces the
    // full push below.
    FConfiguracaoEnviada.clear();
  }
  // The default is filled in before the settings are gathered, because the library list is part of
  // the compared text.
  if (Trim(FHttpLibs).empty()) FHttpLibs = "wininet,sbb";
  // Settings are pushed only when their combined text differs from the one last pushed, which
  // spares the work on repeated calls. The swap comes after both pushes, so a push that throws
  // does not record the new text as sent. It also keeps both buffers for reuse; the old text left
  // in FConfiguracaoAtual is cleared on the next call.
  ConfiguracaoVexa(FConfiguracaoAtual);
  if (FConfiguracaoEnviada.empty() || FConfiguracaoAtual != FConfiguracaoEnviada) {
    ConfigurarEmailSettings();
    ConfigurarPropriedades();
    FConfiguracaoEnviada.swap(FConfiguracaoAtual);
  }
  IkroVexaUtils* utils = GetVexaUtils();
  // Bound again on every call, unlike in GetVexaUtils, which binds it at creation; another handler
  // put on the utilities object in between is replaced here.
  utils->OnLogContent = [this](const std::string& aNome, const std::string& aID, const std::string& aFileName,
                               const std::string& aContent) {
    DoOnLogContent(aNome, aID, aFileName, aContent);
  };
  // Comes last because the strategy is given the services object, which must already exist.
  InstanciarNFeIntf();
  return FVexa.get();
}

// Gathers into one text the settings that the two Configurar methods push. A setting added to a
// push must be added here too, or changing it alone would not trigger a new push. The values "ab"
// and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc"; an empty value gives "0:".
void TkroCustomNFe::ConfiguracaoVexa(std::string& aTexto) {
  TkroEmailSettings* mail = GetEmailSettings();
  const std::string& base = BaseTemplatesVexa();
  // One text, each value behind its length, so no value can pass for another.
  aTexto.clear();
  auto numero = [&aTexto](long long n) {
    // The longest 64-bit value, the negative minimum, takes 20 characters, so 24 are enough and
    // to_chars cannot run out of room.
    char buf[24];
    aTexto.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
  };
  auto mais = [&](std::string_view v) {
    numero(static_cast<long long>(v.size()));
    aTexto += ':';
    aTexto += v;
  };
  // Each value read where it stands: the members are not copied first.
  mais(mail->EmailRemetente());
  mais(mail->ServidorSmtp());
  mais(mail->Usuario());
  mais(mail->Senha());
  mais(mail->Assunto());
  mais(mail->Mensagem());
  mais(mail->CCo());
  mais(mail->CC());
  for (const std::string* v : std::initializer_list<const std::string*>{&FPincode, &FProxy, &base, &FSenha,
                                                                        &FUsuario, &FCaminhoCertificado})
    mais(*v);
  mais(FNomeCertificado->Text());
  mais(FSenhaCertificado);
  mais(FHttpLibs);
  // Numbers, enumerations and flags go through the same length prefix as the strings: a timeout of
  // 30 becomes "2:30", and a flag that is set becomes "1:1".
  for (long long n :
       {static_cast<long long>(mail->Porta()), static_cast<long long>(mail->TimeOut()),
        static_cast<long long>(FTimeout), static_cast<long long>(FTipoCertificado),
        static_cast<long long>(mail->Autenticacao()), static_cast<long long>(mail->ConteudoHtml()),
        static_cast<long long>(FIgnoreInvalidCertificates), static_cast<long long>(FConexaoSegura)}) {
    char buf[24];
    mais(std::string_view(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, n).ptr - buf)));
  }
}

// Returns the templates folder without its version subfolder. The result is cached because GetVexa
// asks for it on every call; the reference points to the member and changes with it when the key
// changes.
const std::string& TkroCustomNFe::BaseTemplatesVexa() {
  // What the folder is made of: the setting (its default filled in first),
  // the program's folder a relative setting hangs from, and the version.
  if (FDiretorioTemplates.empty()) FDiretorioTemplates = NativePath("Templates\\");
  // The parts are separated by line breaks so that the end of one cannot be read as the start of
  // the next.
  std::string chave = FDiretorioTemplates;
  chave += '\n';
  chave += GetActualDir();
  chave += '\n';
  chave += std::to_string(static_cast<int>(fVersaoManual));
  if (chave != FBaseTemplatesChave || FBaseTemplates.empty()) {
    // DiretorioTemplates adds the folder of the current version, which is then removed again,
    // leaving the expanded base folder. The key is stored after the value, so a failure here leads
    // to a new attempt on the next call.
    std::string base = DiretorioTemplates();
    RemoveVersaoManualDoPath(base);
    FBaseTemplates = std::move(base);
    FBaseTemplatesChave = std::move(chave);
  }
  return FBaseTemplates;
}

// Uses FVexa directly and so requires it to exist. Calling GetVexa here would recurse, since
// GetVexa is the caller.
void TkroCustomNFe::ConfigurarEmailSettings() {
  TkroEmailSettings* mail = GetEmailSettings();
  IEmailSettings& server = FVexa->EmailSettings();
  server.SetSenderEmail(mail->EmailRemetente());
  server.SetServer(mail->ServidorSmtp());
  server.SetLogin(mail->Usuario());
  server.SetPassword(mail->Senha());
  server.SetSubject(mail->Assunto());
  server.SetMessage(mail->Mensagem());
  server.SetPort(mail->Porta());
  server.SetAuthentication(mail->Autenticacao());
  server.SetBCC(mail->CCo());
  server.SetCC(mail->CC());
  server.SetTimeout(mail->TimeOut());
  server.SetisContentHTML(mail->ConteudoHtml());
}

// Several settings go to both the HTTP side and the signer, which keep separate copies: PIN,
// certificate type, path, name and password. Changing one side alone would let the connection and
// the signature use different certificates.
void TkroCustomNFe::ConfigurarPropriedades() {
  IHttpSettings& http = FVexa->HttpSettings();
  ISignerSettings& signer = FVexa->SignerSettings();
  http.SetPincode(FPincode);
  signer.SetPincode(FPincode);
  http.SetProxy(FProxy);
  signer.SetCertificateType(FTipoCertificado);
  http.SetCertificateType(FTipoCertificado);
  // Taken from the folder without version, so the same file serves whichever manual version is
  // selected.
  signer.SetAllowedElementsFile(IncludeTrailingPathDelimiter(BaseTemplatesVexa()) +
                                "elementospermitidos.bin");
  http.SetIgnoreInvalidCertificates(FIgnoreInvalidCertificates);
  http.SetSecuredConnection(FConexaoSegura);
  http.SetTimeout(FTimeout);
  http.SetProxyPassword(FSenha);
  http.SetProxyUser(FUsuario);
  // Empty values are pushed too: a certificate the host cleared must not stay
  // in use.
  http.SetCertificatePath(FCaminhoCertificado);
  signer.SetCertificatePath(FCaminhoCertificado);
  // The list's text ends with a line break that is no part of the name.
  std::string nome = FNomeCertificado->Text();
  while (!nome.empty() && (nome.back() == '\n' || nome.back() == '\r')) nome.pop_back();
  // A text of "nome" followed by CR LF arrives here as "nome"; line breaks inside the text are
  // kept, since only the end is trimmed.
  http.SetCertificateName(nome);
  signer.SetCertificateName(nome);
  http.SetCertificatePassword(FSenhaCertificado);
  signer.SetCertificatePassword(FSenhaCertificado);
  FVexa->SetDiagnosticMode(false);
  FVexa->Configure("HttpLibs", FHttpLibs);
}

// Makes the strategy match the current manual version. Two versions with the same Estrategia keep
// the existing object; otherwise it is replaced, and pointers obtained earlier from GetNFE are no
// longer valid.
void TkroCustomNFe::InstanciarNFeIntf() {
  TNFeIntfKind kind = InfoVersaoManual(fVersaoManual).Estrategia;
  if (fNFe && fNFe->Kind() == kind) return;
  // Dropped before the new one is made: if creation throws, fNFe stays null and GetNFE reports it
  // instead of handing out the strategy of another version.
  fNFe.reset();
  IkroVexaUtils* utils = GetVexaUtils();
  if (FFactories.NFeIntf)
    fNFe = FFactories.NFeIntf(kind, fNFeData.get(), FVexa.get(), utils);
  else
    fNFe = CriarNFeIntf(kind, fNFeData.get(), FVexa.get(), utils);
  fNFe->SetDiretorioLogErro(DiretorioLogErro());
}

IkroVexaUtils* TkroCustomNFe::GetVexaUtils() {
  if (!FUtils) {
    FUtils = FFactories.VexaUtils ? FFactories.VexaUtils() : CreateVexaUtils();
    // Both handlers relay to the component's own events, so a host handler assigned later is still
    // reached.
    FUtils->OnLog = [this](const std::string& aNome, const std::string& aID, const std::string& aFileName) {
      DoOnLogVexa(aNome, aID, aFileName);
    };
    FUtils->OnLogContent = [this](const std::string& aNome, const std::string& aID,
                                  const std::string& aFileName, const std::string& aContent) {
      DoOnLogContent(aNome, aID, aFileName, aContent);
    };
  }
  // Passed on at each call, so a change to the setting takes effect the next time the utilities
  // object is requested.
  FUtils->SetSaveLogToFile(FSalvarLogsEmDisco);
  return FUtils.get();
}

// Checks, on every request, that a strategy exists and that the servers file of the current
// environment is set and present on disk. Only the file of that environment is examined, so a
// missing production file does not stop homologation.
TkroNFEInterface* TkroCustomNFe::GetNFE() {
  if (!fNFe) throw EkroNFeConfigException("Versão do Manual não definida", DiretorioLogErro());
  if (FAmbiente == TAmbienteKind::akHomologacao) {
    std::string arquivo = ArquivoServidoresHom();
    if (arquivo.empty())
      throw EkroNFeConfigException("Arquivo de servidores de homologação não informado", DiretorioLogErro());
    if (!FileExists(arquivo))
      throw EkroNFeConfigException("Arquivo \"" + arquivo + "\" de servidores de homologação não encontrado",
                                   DiretorioLogErro());
  } else {
    std::string arquivo = ArquivoServidoresProd();
    if (arquivo.empty()) throw EkroNFeConfigException("Arquivo de servidores de produção não informado", "");
    if (!FileExists(arquivo))
      throw EkroNFeConfigException("Arquivo \"" + arquivo + "\" de servidores de produção não encontrado",
                                   DiretorioLogErro());
  }
  return fNFe.get();
}

TkroNFeDanfe* TkroCustomNFe::GetDanfeNFe() {
  if (!FDanfeNFe) {
    // The version and the log folder are given once, at creation; SetVersaoManual and
    // SetDiretorioLogErro pass on later changes.
    FDanfeNFe = FFactories.Danfe ? FFactories.Danfe() : internal::CriarDanfePendente();
    FDanfeNFe->SetVersao(fVersaoManual);
    FDanfeNFe->SetDiretorioLogErro(DiretorioLogErro());
  }
  return FDanfeNFe.get();
}

TkroNFeEventos* TkroCustomNFe::GetNFeEventos() {
  if (!FNFeEventos) {
    // GetVexa comes first because it creates and configures the services object. All four objects
    // are held by the events component, which is why the destructor releases it before them.
    IkroVexaX* vexa = GetVexa();
    IkroVexaUtils* utils = GetVexaUtils();
    TkroEmailSettings* mail = GetEmailSettings();
    TkroNFeDanfe* danfe = GetDanfeNFe();
    std::string logErro = DiretorioLogErro();
    FNFeEventos = FFactories.Eventos ? FFactories.Eventos(vexa, utils, mail, danfe, logErro)
                                     : CriarEventos(vexa, utils, mail, danfe, logErro);
  }
  FNFeEventos->SetSalvarLogsEmDisco(FSalvarLogsEmDisco);
  return FNFeEventos.get();
}

TkroNFeConverter* TkroNFe::GetConversor() {
  if (!FConversor) {
    FConversor = Factories().Conversor ? Factories().Conversor() : std::make_unique<TkroNFeConverter>();
    // Receives the folder with the version subfolder; the setter of the templates folder sends it
    // again when the setting changes.
    FConversor->SetDiretorioTemplates(DiretorioTemplates());
  }
  return FConversor.get();
}

TkroEmailSettings* TkroCustomNFe::GetEmailSettings() {
  if (!FEmailSettings) FEmailSettings = std::make_unique<TkroEmailSettings>();
  return FEmailSettings.get();
}

std::string TkroCustomNFe::GetLocalCode() const { return FLocalList->Values(FUF); }

// ---- setters -------------------------------------------------------------------

void TkroCustomNFe::SetVersaoManual(TVersaoManual aValue) {
  // Stored first, because InstanciarNFeIntf and the folder methods read the field.
  fVersaoManual = aValue;
  // Creates the DANFE object if there is none yet.
  GetDanfeNFe()->SetVersao(aValue);
  // Without a services object there is nothing to give a strategy; GetVexa will then make the
  // right one on first use.
  if (FVexa) InstanciarNFeIntf();
}

void TkroNFe::SetVersaoManual(TVersaoManual aValue) {
  // The base call comes first so that UpdateNFeData runs with the new version and strategy in
  // place.
  TkroCustomNFe::SetVersaoManual(aValue);
  UpdateNFeData();
}

void TkroCustomNFe::SetUF(const std::string& aValue) {
  if (FLocalList->IndexOfName(aValue) < 0 || aValue.empty())
    throw EkroCheckParams("a sigla da UF %s, é inválida.", {aValue}, DiretorioLogErro());
  // Reached only for a UF found in the list; an unknown or empty one throws and leaves the
  // previous UF unchanged.
  FUF = UpperCase(aValue);
}

void TkroCustomNFe::SetDiretorioTemplates(const std::string& aValue) { FDiretorioTemplates = aValue; }

void TkroNFe::SetDiretorioTemplates(const std::string& aValue) {
  TkroCustomNFe::SetDiretorioTemplates(aValue);
  // Passes the resolved folder, with version, rather than the raw value, and creates the converter
  // if needed.
  GetConversor()->SetDiretorioTemplates(DiretorioTemplates());
}

// An empty value selects the default folder, and so does one that cannot be created. Objects that
// already exist get the new folder here; those made later receive it at creation.
void TkroCustomNFe::SetDiretorioLogErro(const std::string& aValue) {
  std::string padrao = GetActualDir() + NativePath("LogErro\\");
  std::string pasta = ExpandPath(aValue.empty() ? padrao : aValue);
  if (!DirectoryExists(pasta)) ForceDirectories(pasta);
  if (!DirectoryExists(pasta)) pasta = padrao;
  FDiretorioLogErro = IncludeTrailingPathDelimiter(pasta);
  if (FNFeEventos) FNFeEventos->SetDiretorioLogErro(FDiretorioLogErro);
  if (FDanfeNFe) FDanfeNFe->SetDiretorioLogErro(FDiretorioLogErro);
  if (fNFe) fNFe->SetDiretorioLogErro(FDiretorioLogErro);
}

void TkroCustomNFe::SetDiretorioTemporario(const std::string& aValue) {
  // An empty value keeps the folder already set. The call below then supplies the default if there
  // was none.
  if (!aValue.empty()) fDirTemp = ExpandPath(aValue);
  std::string pasta = DiretorioTemporario();
  if (!DirectoryExists(pasta)) ForceDirectories(pasta);
}

void TkroNFe::SetDiretorioXmlDestinatario(const std::string& aValue) {
  std::string pasta = aValue;
  FixSlash(pasta);
  fDiretorioXmlDestinatario = pasta;
}

void TkroCustomNFe::SetDanfeSettings(std::unique_ptr<TDanfeSettings> aValue) {
  FDanfeSettings = std::move(aValue);
}

void TkroCustomNFe::SetConfigINI(std::unique_ptr<TCustomIniFile> aValue) {
  // Taking the new object destroys the previous one, so the alias must be refreshed right after. A
  // null value clears both.
  FConfigINIOwned = std::move(aValue);
  FConfigINI = FConfigINIOwned.get();
}

void TkroCustomNFe::SetServidoresRemotos(const TkroServidoresRemotos& aValue) {
  for (const std::string* local : {&aValue.LocalProducao, &aValue.LocalHomologacao})
    if (!local->empty() && !StartsText("https://", *local))
      throw EkroCheckParams("O endereço de atualização dos servidores deve usar HTTPS: %s", {*local},
                            DiretorioLogErro());
  // Stored only after both addresses pass, so a refused value leaves the earlier configuration
  // whole. An empty address is accepted.
  FServidoresRemotos = aValue;
}

// ---- folders -------------------------------------------------------------------

std::string TkroCustomNFe::ArquivoServidoresHom() const { return ExpandPath(FArquivoServidoresHom); }

std::string TkroCustomNFe::ArquivoServidoresProd() const { return ExpandPath(FArquivoServidoresProd); }

// Gives the folder of a setting for the current version. An empty setting is replaced by its
// default, but the version subfolder goes only into the returned copy, so the same setting follows
// later version changes.
std::string TkroCustomNFe::PastaComVersao(std::string& aStored, const char* aDefault) {
  if (aStored.empty()) aStored = NativePath(aDefault);
  std::string pasta = ExpandPath(aStored);
  // Always a folder: a name without the trailing separator keeps its last part.
  if (!pasta.empty()) pasta = IncludeTrailingPathDelimiter(pasta);
  UpdatePathVersaoManual(pasta);
  return pasta;
}

std::string TkroCustomNFe::DiretorioTemplates() { return PastaComVersao(FDiretorioTemplates, "Templates\\"); }

std::string TkroCustomNFe::DiretorioEsquemas() { return PastaComVersao(FDiretorioEsquemas, "Esquemas\\"); }

void TkroCustomNFe::UpdatePathVersaoManual(std::string& aPath) {
  // Looked up before the path is touched, with the log folder at hand for the error it may raise.
  const char* pasta = InfoVersaoManual(fVersaoManual, DiretorioLogErro()).Pasta;
  // The old version folder is removed before the new one is added, so versions do not pile up.
  // With a Pasta of "X", "base/" becomes "base/X/".
  RemoveVersaoManualDoPath(aPath);
  // An empty path gets no separator: the result is then the relative "X/" and not "/X/", which
  // would be at the root.
  if (!aPath.empty()) aPath = IncludeTrailingPathDelimiter(aPath);
  aPath += pasta;
  aPath += PathDelim;
}

std::string TkroCustomNFe::DiretorioLog() {
  if (FDiretorioLog.empty()) FDiretorioLog = NativePath("Log\\");
  return FDiretorioLog;
}

// Reading this folder may create it and may change the stored setting. Methods here call it while
// building their exceptions, so it runs on failure paths too.
std::string TkroCustomNFe::DiretorioLogErro() {
  std::string padrao = GetActualDir() + NativePath("LogErro\\");
  // Asked on every call of the component: a folder found before is only
  // checked for presence (one look at the disk instead of the whole walk).
  if (!FDiretorioLogErro.empty() && FDiretorioLogErro == FDiretorioLogErroVisto &&
      DirectoryExists(FDiretorioLogErro))
    return FDiretorioLogErro;
  // The full walk: fill in the default, expand, create if absent, and fall back to the default if
  // the folder still does not exist.
  if (FDiretorioLogErro.empty()) FDiretorioLogErro = padrao;
  FDiretorioLogErro = ExpandPath(FDiretorioLogErro);
  if (!DirectoryExists(FDiretorioLogErro)) ForceDirectories(FDiretorioLogErro);
  if (!DirectoryExists(FDiretorioLogErro)) FDiretorioLogErro = padrao;
  FDiretorioLogErro = IncludeTrailingPathDelimiter(FDiretorioLogErro);
  // Only a path the expansion leaves alone may skip it next time.
  FDiretorioLogErroVisto =
      ExpandPath(FDiretorioLogErro) == FDiretorioLogErro ? FDiretorioLogErro : std::string();
  // When the path would change under another expansion, FDiretorioLogErroVisto is left empty. The
  // test at the top requires a non-empty match, so the next call takes the full walk again.
  return FDiretorioLogErro;
}

std::string TkroCustomNFe::DiretorioTemporario() {
  // The default comes from the utilities object, which is created if needed. If it yields nothing,
  // the field stays empty and the question is asked again next time.
  if (fDirTemp.empty()) fDirTemp = ExpandPath(GetVexaUtils()->GetSpecialDirectories(1));
  if (!fDirTemp.empty()) {
    fDirTemp = IncludeTrailingPathDelimiter(fDirTemp);
    if (!DirectoryExists(fDirTemp)) ForceDirectories(fDirTemp);
  }
  return fDirTemp;
}

std::string TkroNFe::DiretorioXmlDestinatario() {
  std::string pasta = ExpandPath(fDiretorioXmlDestinatario);
  FixSlash(pasta);
  // An empty path is returned as it is, with no attempt to create a folder.
  if (!pasta.empty() && !DirectoryExists(pasta)) {
    ForceDirectories(pasta);
    pasta = IncludeTrailingPathDelimiter(pasta);
  }
  return pasta;
}

std::string TkroNFe::DiretorioDownloads() {
  // The default is stored in the setting, while the expansion is applied to a copy on each call.
  if (FDiretorioDownloads.empty()) FDiretorioDownloads = GetActualDir() + NativePath("Downloads\\");
  std::string pasta = ExpandPath(FDiretorioDownloads);
  if (!DirectoryExists(pasta)) ForceDirectories(pasta);
  return IncludeTrailingPathDelimiter(pasta);
}

// ---- checks ----------------------------------------------------------------------

void TkroCustomNFe::CheckConfig() {
  if (FUF.empty()) throw EkroNFeException("O campo UF está vazio.", DiretorioLogErro());
  if (FCNPJ.empty()) throw EkroNFeException("O campo CNPJ está vazio.", DiretorioLogErro());
  // Only the length is tested. The digits are expected without punctuation: a CNPJ written with
  // its usual dots, slash and dash has 18 characters and is refused.
  if (FCNPJ.size() != 11 && FCNPJ.size() != 14)
    throw EkroNFeException("CNPJ deve conter 14 dígitos ou 11 dígitos quando for CPF. %s", {FCNPJ},
                           DiretorioLogErro());
  std::string log = ExpandPath(DiretorioLog());
  if (!DirectoryExists(log) && !internal::CriarPasta(log))
    throw EkroNFeException("O diretório para salvar os Logs, é inválido. %s", {log}, DiretorioLogErro());
  // The homologation file is required in both environments, the production file only when the
  // environment is production.
  if (!FileExists(ArquivoServidoresHom()))
    throw EkroNFeException("Caminho dos servidores de Homologação inválido. %s", {ArquivoServidoresHom()},
                           DiretorioLogErro());
  if (FAmbiente == TAmbienteKind::akProducao && !FileExists(ArquivoServidoresProd()))
    throw EkroNFeException("Caminho dos servidores de Produção inválido. %s", {ArquivoServidoresProd()},
                           DiretorioLogErro());
}

void TkroNFe::CheckConfig() {
  // The base checks run inside the same wrapper as the ones added here, so a failure in either
  // takes the same route. The first one that fails ends the method.
  ExecutarPadraoC("CheckConfig", [&] {
    TkroCustomNFe::CheckConfig();
    std::string pasta = ExpandPath(fDiretorioXmlDestinatario);
    if (!DirectoryExists(pasta) && !internal::CriarPasta(pasta))
      throw EkroNFeCheckParams("O caminho configurado para salvar o XMLDestinatario é inválido. %s", {pasta},
                               DiretorioLogErro());
    if (fMaxSizeLoteEnvio < 1)
      throw EkroNFeCheckParams("O tamanho máximo para o lote está com valor menor que um.",
                               DiretorioLogErro());
  });
}

void TkroCustomNFe::ChecarComponenteOstrel() {
  if (!FComponenteOstrel) {
    const std::string msg = "Componente Ardentix não instanciado";
    // Reported before the throw, since nothing after the throw would run.
    SendTelemetryException("ChecarComponenteOstrel", "EkroNFeException", msg);
    throw EkroNFeException(msg, DiretorioLogErro());
  }
}

void TkroCustomNFe::ChecarComponenteTessara() {
  if (!FComponenteTessara) {
    const std::string msg = "Componente Tessara não instanciado";
    SendTelemetryException("ChecarComponenteTessara", "EkroNFeException", msg);
    throw EkroNFeException(msg, DiretorioLogErro());
  }
}

// Names the first missing field only: with user and password both empty, the message mentions
// "Usuário". A port of 0 counts as not filled in.
void TkroCustomNFe::ChecarConfiguracoesEmail() {
  TkroEmailSettings* mail = GetEmailSettings();
  const char* vazio = nullptr;
  if (mail->ServidorSmtp().empty())
    vazio = "ServidorSmtp";
  else if (mail->Porta() == 0)
    vazio = "Porta";
  else if (mail->Usuario().empty())
    vazio = "Usuário";
  else if (mail->Senha().empty())
    vazio = "Senha";
  else if (mail->Assunto().empty())
    vazio = "Assunto";
  else if (mail->Mensagem().empty())
    vazio = "Mensagem";
  if (vazio)
    throw EkroNFeException("O campo %s da configuração de e-mail está vazio.", {vazio}, DiretorioLogErro());
}

// ---- relays ------------------------------------------------------------------------

void TkroCustomNFe::DoOnLog(const std::string& aNome, const std::string& aID, const std::string& aFileName) {
  // Having no handler is normal; the event is then dropped.
  if (OnLog) OnLog(aNome, aID, aFileName);
}

void TkroCustomNFe::DoOnLogContent(const std::string& aNome, const std::string& aID,
                                   const std::string& aFileName, const std::string& aContent) {
  if (FOnLogContent) FOnLogContent(aNome, aID, aFileName, aContent);
}

void TkroCustomNFe::DoOnLogVexa(const std::string& aNome, const std::string& aID,
                                const std::string& aFileName) {
  // Log notices of the utilities object come out through the same OnLog event as the component's
  // own.
  if (OnLog) OnLog(aNome, aID, aFileName);
}

void TkroCustomNFe::DoOnCheckCertificate(std::string& aCertificateName) {
  // The name the handler leaves is the one the services object goes on with.
  if (OnCheckCertificate) OnCheckCertificate(aCertificateName);
}

}  // namespace kro
