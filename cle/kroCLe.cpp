/*
 * Holds the settings, certificate handling and server lookup of the CL-e component. The two
 * services objects are created on first use through replaceable factories, and the component's
 * fields remain the source of truth: every GetVexa call copies them into the object again.
 * Certificate operations go through that call and report failures as one exception type. Service
 * addresses come from an INI file chosen by environment and read by origin UF.
 */
#include "cle/kroCLe.h"

#include "cle/kroCLeImpressao.h"
#include "foundation/kroConfigChaves_Internal.h"
#include "foundation/kroNFeUtils.h"

namespace kro::cle {

// Each entry ends in CRLF, the last one too. The printer and the save-as name are not part of this
// text.
std::string TCLeSettings::GetParams() const {
  return "ModeloRTM=" + FModeloRTM + "\r\nLogotipoEmitente=" + FLogotipoEmitente +
         "\r\nQtdeCopias=" + IntToStr(FQtdeCopias) + "\r\n";
}

TkroCle::TkroCle() : FConfigINI(std::make_unique<TIniFile>(GetFilePath(""))) { SetUFOrigem("AM"); }

// Defined here rather than in the header, where the print and configuration classes are only
// forward declared and a unique_ptr could not destroy them.
TkroCle::~TkroCle() = default;

namespace {
// Takes the field by reference on purpose: an empty one is filled with the default and keeps it,
// while only the returned copy is expanded. Reading a folder can therefore change the component's
// state.
std::string Pasta(std::string& aValor, const char* aPadrao) {
  if (aValor.empty()) aValor = aPadrao;
  return ExpandPath(aValor);
}
}  // namespace

std::string TkroCle::DiretorioTemplates() { return Pasta(FDiretorioTemplates, "Templates\\"); }
std::string TkroCle::DiretorioEsquemas() { return Pasta(FDiretorioEsquemas, "Esquemas\\"); }
std::string TkroCle::DiretorioLog() { return Pasta(FDiretorioLog, "Log\\"); }
std::string TkroCle::ArquivoServidoresProd() const { return ExpandPath(FArquivoServidoresProd); }
std::string TkroCle::ArquivoServidoresHom() const { return ExpandPath(FArquivoServidoresHom); }

IkroVexaUtils* TkroCle::GetVexaUtils() {
  if (!FUtils) {
    FUtils = FabricaVexaUtils();
    FUtils->OnLogContent = [this](const std::string& aName, const std::string& aId,
                                  const std::string& aFilename, const std::string& aContent) {
      // OnLog is looked up at each log call, so a host may set or replace it after the object was
      // created.
      if (OnLog) OnLog(aName, aId, aFilename, aContent);
    };
  }
  return FUtils.get();
}

// A list's Text ends every name with a line break; the services object gets
// the bare names.
static std::string SemQuebraFinal(std::string aTexto) {
  while (!aTexto.empty() && (aTexto.back() == '\n' || aTexto.back() == '\r')) aTexto.pop_back();
  // "Loja\r\n" becomes "Loja", and a text made only of line breaks becomes empty, which callers
  // take as no certificate name.
  return aTexto;
}

IkroVexaX* TkroCle::GetVexa() {
  if (!FVexa) {
    FVexa = FabricaVexa();
    // Installed only once FVexa exists, because SetNomeCert uses it without a check. A name
    // assigned earlier is not lost: the block at the end of this method passes it on.
    FNomeCertificado.OnSetText = [this](const std::string& aText) { SetNomeCert(aText); };
  }
  IHttpSettings& http = FVexa->HttpSettings();
  ISignerSettings& signer = FVexa->SignerSettings();
  http.SetSecuredConnection(FConexaoSegura);
  http.SetCertificateType(FTipoCertificado);
  signer.SetCertificateType(FTipoCertificado);
  signer.SetPincode(FPinCode);
  http.SetPincode(FPinCode);
  http.SetProxy(FProxy);
  http.SetProxyPassword(FSenha);
  http.SetTimeout(FTimeOut);
  http.SetProxyUser(FUsuario);
  http.SetIgnoreInvalidCertificates(FIgnoreInvalidCertificates);
  // An empty name is not copied, so this call leaves any name already in the services object as it
  // is.
  if (const std::string nome = SemQuebraFinal(FNomeCertificado.Text()); !nome.empty()) {
    http.SetCertificateName(nome);
    signer.SetCertificateName(nome);
  }
  return FVexa.get();
}

void TkroCle::SetPinCode(const std::string& v) {
  FPinCode = v;
  // GetVexa has to come first: it creates the object when needed, which makes the direct use of
  // FVexa on the next line valid.
  GetVexa()->SignerSettings().SetPincode(v);
  FVexa->HttpSettings().SetPincode(v);
}

void TkroCle::SetNomeCert(const std::string& aText) {
  const std::string nome = SemQuebraFinal(aText);
  FVexa->SignerSettings().SetCertificateName(nome);
  FVexa->HttpSettings().SetCertificateName(nome);
  // The list already holds the new text when this runs, so the GetVexa call inside the check
  // applies the same name again. Clearing the name skips the check; otherwise a failure reaches
  // whoever assigned the text.
  if (!nome.empty()) CheckCertificate();
}

TkroEmailSettings* TkroCle::GetEmailSettings() {
  if (!FEmailSettings) FEmailSettings = std::make_unique<TkroEmailSettings>(FabricaVexa);
  return FEmailSettings.get();
}

// Assigns fresh values into the existing objects instead of replacing them, so pointers a host got
// from Transportador or Modalidade stay valid. The origin UF and the settings are kept.
void TkroCle::LimparDados() {
  FUFDestino.clear();
  *FTransportador = TkroCleTransportador();
  *FModalidade->Rodoviario() = TkroCleModRodoviario();
  *FModalidade->Outro() = TkroCleModOutro();
}

std::string TkroCle::LoadTemplate(const std::string& aXMLFileName) {
  return TkroCLeXMLUtils::LoadTemplate(GetVexaUtils()->FixSlash(DiretorioTemplates()) + aXMLFileName);
}

// ---- certificates ---------------------------------------------------------------

namespace {
// Any standard exception leaves as EkroCertStoreException with the same message; its original type
// is lost, so callers need to catch only this one.
template <class F>
auto NoRepositorio(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    throw EkroCertStoreException(e.what());
  }
}
}  // namespace

void TkroCle::ListarCertificados(TStringList* aList) {
  // Checked outside NoRepositorio so that the parameter error keeps its own type.
  if (!aList) throw EkroCheckParams("A lista do certificado não foi instanciada. ");
  NoRepositorio([&] {
    // The names are fetched before the list is cleared, so a failure here leaves the caller's list
    // untouched.
    const auto nomes = GetVexa()->ListCertificates();
    aList->Clear();
    for (const auto& n : nomes) aList->Add(n);
    return 0;
  });
}

bool TkroCle::RemoverCertificado(const std::string& CertificateName) {
  return NoRepositorio([&] { return GetVexa()->RemoveCertificate(CertificateName); });
}

TDateTime TkroCle::GetVencimentoCertificado() {
  return NoRepositorio([&] { return GetVexa()->CertificateExpiration(); });
}

void TkroCle::CheckCertificate() {
  NoRepositorio([&] {
    GetVexa()->CheckCertificate();
    return 0;
  });
}

// ---- servers file -------------------------------------------------------------

TCustomIniFile* TkroCle::GetServersIni() {
  // Any environment other than production uses the homologation file.
  const std::string arquivo =
      ExpandPath(FAmbiente == TAmbienteKind::akProducao ? ArquivoServidoresProd() : ArquivoServidoresHom());
  if (!FileExists(arquivo))
    throw EkroFileNotFoundException("O arquivo de servidores informado não existe: %s", {arquivo});
  // The reader is reused while the path stays the same and replaced when it changes, for example
  // after a switch of environment. Pointers returned earlier are then dangling, so ask again
  // instead of keeping one.
  if (!FServersIni || FServersIni->FileName() != arquivo) FServersIni = std::make_unique<TIniFile>(arquivo);
  return FServersIni.get();
}

std::string TkroCle::GetWSAddress(const std::string& aServico) {
  TCustomIniFile* ini = GetServersIni();
  // The section is the origin UF and the key is the service name, so the default origin reads from
  // [AM]. A missing entry and an empty one both end in the exception below.
  const std::string endereco = ini->ReadString(UFOrigem(), aServico, "");
  if (endereco.empty())
    throw EkroCLeAddressException("Servidor para %s não definido no arquivo: %s",
                                  {aServico, ini->FileName()});
  return endereco;
}

}  // namespace kro::cle
