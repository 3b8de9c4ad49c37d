// The services object: settings holders and the members that tie the
// certificate, signing, HTTP and mail units together.
#include "platform/vexa/kroVexaX.h"

#include <algorithm>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro {

namespace {

// Turns the settings callers fill in into the plain option and source structures that the vexax
// functions take, one operation at a time. A signature, a post or a date query goes from a
// settings object to Impl::Source, where the OnCheckCertificate handler may step in, and then to
// Impl::Certificate, which hands back the kept certificate or loads one. The template gives the
// HTTP and signer settings the same certificate fields, yet each side has its own values and its
// own cache slot. Settings are read at each call, so a setter takes effect on the next operation.
// Nothing here takes a lock.
template <class Base>
class TCertificateSettings : public Base {
 public:
  std::string CertificateName() const override { return FName; }
  void SetCertificateName(const std::string& v) override { FName = v; }
  std::string Pincode() const override { return FPin; }
  void SetPincode(const std::string& v) override { FPin = v; }
  TCertificadoKind CertificateType() const override { return FKind; }
  void SetCertificateType(TCertificadoKind v) override { FKind = v; }
  std::string CertificatePath() const override { return FPath; }
  void SetCertificatePath(const std::string& v) override { FPath = v; }
  std::string CertificatePassword() const override { return FPassword; }
  void SetCertificatePassword(const std::string& v) override { FPassword = v; }
  std::string UserStoreFolder() const override { return FUserStore; }
  // An empty value restores the default folder instead of being stored, so the getter reports the
  // folder that a lookup will use.
  void SetUserStoreFolder(const std::string& v) override {
    FUserStore = v.empty() ? vexax::DefaultUserStoreFolder() : v;
  }
  std::string SystemStoreFolder() const override { return FSystemStore; }
  void SetSystemStoreFolder(const std::string& v) override {
    FSystemStore = v.empty() ? vexax::DefaultSystemStoreFolder() : v;
  }
  std::string Pkcs11Module() const override { return FModule; }
  // Empty restores the default module here as well, just as it does for the two folders.
  void SetPkcs11Module(const std::string& v) override {
    FModule = v.empty() ? vexax::DefaultPkcs11Module() : v;
  }

 private:
  std::string FName, FPin, FPath, FPassword;
  // With no kind chosen, a lookup searches the user's store folder by CertificateName.
  TCertificadoKind FKind = TCertificadoKind::ckMemory;
  std::string FUserStore = vexax::DefaultUserStoreFolder();
  std::string FSystemStore = vexax::DefaultSystemStoreFolder();
  std::string FModule = vexax::DefaultPkcs11Module();
};

class THttpSettings final : public TCertificateSettings<IHttpSettings> {
 public:
  int Timeout() const override { return FTimeout; }
  void SetTimeout(int v) override { FTimeout = v; }
  bool IgnoreInvalidCertificates() const override { return FIgnore; }
  void SetIgnoreInvalidCertificates(bool v) override { FIgnore = v; }
  std::string Proxy() const override { return FProxy; }
  void SetProxy(const std::string& v) override { FProxy = v; }
  std::string ProxyUser() const override { return FProxyUser; }
  void SetProxyUser(const std::string& v) override { FProxyUser = v; }
  std::string ProxyPassword() const override { return FProxyPassword; }
  void SetProxyPassword(const std::string& v) override { FProxyPassword = v; }
  bool SecuredConnection() const override { return FSecured; }
  void SetSecuredConnection(bool v) override { FSecured = v; }
  std::string CABundle() const override { return FCABundle; }
  void SetCABundle(const std::string& v) override { FCABundle = v; }

 private:
  // Stays 0 until set. The 60 second default is put in when an operation builds its options, so
  // the getter still reports 0.
  int FTimeout = 0;
  bool FIgnore = false, FSecured = false;
  std::string FProxy, FProxyUser, FProxyPassword, FCABundle;
};

class TSignerSettings final : public TCertificateSettings<ISignerSettings> {
 public:
  std::string AllowedElementsFile() const override { return FAllowedElementsFile; }
  void SetAllowedElementsFile(const std::string& v) override { FAllowedElementsFile = v; }
  std::string XmlElement() const override { return FXmlElement; }
  void SetXmlElement(const std::string& v) override { FXmlElement = v; }
  int AllowedTransformations() const override { return FAllowedTransformations; }
  void SetAllowedTransformations(int v) override { FAllowedTransformations = v; }

 private:
  // SignXmlById signs this element unless the caller sets another, so XmlElement must be set
  // before signing any other kind of document.
  std::string FAllowedElementsFile, FXmlElement = "infNFe";
  int FAllowedTransformations = 3;
};

class TPrintSettings final : public IPrintSettings {
 public:
  std::string RTMFile() const override { return FRTMFile; }
  void SetRTMFile(const std::string& v) override { FRTMFile = v; }
  std::string PrinterName() const override { return FPrinterName; }
  void SetPrinterName(const std::string& v) override { FPrinterName = v; }
  std::string SaveAs() const override { return FSaveAs; }
  void SetSaveAs(const std::string& v) override { FSaveAs = v; }
  std::string XML() const override { return FXML; }
  void SetXML(const std::string& v) override { FXML = v; }
  std::string Params() const override { return FParams; }
  void SetParams(const std::string& v) override { FParams = v; }
  int Copies() const override { return FCopies; }
  void SetCopies(int v) override { FCopies = v; }
  std::string DataSources() const override { return FDataSources; }
  void SetDataSources(const std::string& v) override { FDataSources = v; }
  int ReportFormat() const override { return FReportFormat; }
  void SetReportFormat(int v) override { FReportFormat = v; }
  std::string Logo() const override { return FLogo; }
  void SetLogo(const std::string& v) override { FLogo = v; }
  int ReportDuplex() const override { return FReportDuplex; }
  void SetReportDuplex(int v) override { FReportDuplex = v; }

 private:
  std::string FRTMFile, FPrinterName, FSaveAs, FXML, FParams, FDataSources, FLogo;
  int FCopies = 1, FReportFormat = 0, FReportDuplex = 0;
};

class TEmailSettings final : public IEmailSettings {
 public:
  std::string Server() const override { return FServer; }
  void SetServer(const std::string& v) override { FServer = v; }
  bool Authentication() const override { return FAuthentication; }
  void SetAuthentication(bool v) override { FAuthentication = v; }
  std::string SenderEmail() const override { return FSenderEmail; }
  void SetSenderEmail(const std::string& v) override { FSenderEmail = v; }
  std::string Subject() const override { return FSubject; }
  void SetSubject(const std::string& v) override { FSubject = v; }
  std::string Message() const override { return FMessage; }
  void SetMessage(const std::string& v) override { FMessage = v; }
  std::string Login() const override { return FLogin; }
  void SetLogin(const std::string& v) override { FLogin = v; }
  std::string Password() const override { return FPassword; }
  void SetPassword(const std::string& v) override { FPassword = v; }
  int Port() const override { return FPort; }
  void SetPort(int v) override { FPort = v; }
  int Timeout() const override { return FTimeout; }
  void SetTimeout(int v) override { FTimeout = v; }
  bool isContentHTML() const override { return FHtml; }
  void SetisContentHTML(bool v) override { FHtml = v; }
  std::string CC() const override { return FCC; }
  void SetCC(const std::string& v) override { FCC = v; }
  std::string BCC() const override { return FBCC; }
  void SetBCC(const std::string& v) override { FBCC = v; }
  std::string CABundle() const override { return FCABundle; }
  void SetCABundle(const std::string& v) override { FCABundle = v; }

 private:
  std::string FServer, FSenderEmail, FSubject, FMessage, FLogin, FPassword, FCC, FBCC, FCABundle;
  bool FAuthentication = false, FHtml = false;
  // SendEmail passes a port of 0 on unchanged, but replaces a timeout of 0 itself.
  int FPort = 0, FTimeout = 0;
};

// Stands in for any timeout that is not above zero, in posts, downloads and mail: 0 and -5 both
// become 60000, while 1 stays 1.
constexpr long kDefaultTimeoutMs = 60000;

// Blank pieces are dropped and order and duplicates are kept, so "a; ,b;" gives "a" and "b". Blank
// text gives an empty list, not an error.
std::vector<std::string> SplitAddresses(const std::string& aText) {
  std::vector<std::string> out;
  for (const auto& part : SplitAny(aText, ",;"))
    if (std::string a = Trim(part); !a.empty()) out.push_back(a);
  return out;
}

// Both end instants count as valid. An unreadable date in the certificate raises from NotBefore or
// NotAfter and does not give false.
bool IsValidNow(X509* aCert) {
  TDateTime now = Now();
  return vexax::NotBefore(aCert) <= now && now <= vexax::NotAfter(aCert);
}

// Tells an optional certificate that was left out from one that was asked for. The kind plays no
// part: whether the filled field is the one that kind needs is left to the load, which raises if
// not.
bool IsConfigured(const vexax::TCertificateSource& s) {
  return !Trim(s.Name).empty() || !Trim(s.Path).empty();
}

}  // namespace

// Keeps a reference back to its owner because the OnCheckCertificate handler is a member there.
// The reference stays good because TkroVexaX owns the Impl and can be neither copied nor moved.
struct TkroVexaX::Impl {
  explicit Impl(TkroVexaX& owner) : Owner(owner) {}

  // The three fields are valid only together: Certificate may be reused while both Source and
  // Fingerprint still match. A null Certificate marks an empty slot.
  struct TCache {
    vexax::TCertificateSource Source;
    std::string Fingerprint;
    std::shared_ptr<vexax::TLoadedCertificate> Certificate;
  };

  // Works on a snapshot, so a name changed by the handler becomes part of the cache comparison
  // without being written back to the settings. The handler runs on each call, even when the cache
  // then answers.
  vexax::TCertificateSource Source(const ICertificateSettings& aSettings) {
    vexax::TCertificateSource s = vexax::SourceOf(aSettings);
    if (Owner.OnCheckCertificate) Owner.OnCheckCertificate(s.Name);
    return s;
  }

  // Opening a PKCS#12 or a token is slow next to a signature (and serialises
  // threads on OpenSSL's locks): the certificate is kept while the settings
  // that found it and the files behind them stay the same.
  std::shared_ptr<vexax::TLoadedCertificate> Certificate(const vexax::TCertificateSource& aSource,
                                                         TCache& aCache) {
    // Taken before the load on purpose. If a file is replaced while it is being read, the older
    // fingerprint is stored, the next call sees a difference and the file is loaded again.
    std::string fingerprint = vexax::SourceFingerprint(aSource);
    // One outside its dates is looked up again: a store may hold its successor.
    if (aCache.Certificate && aCache.Source == aSource && aCache.Fingerprint == fingerprint &&
        IsValidNow(aCache.Certificate->Cert.get()))
      return aCache.Certificate;
    // Emptied before loading, so a load that raises leaves no outdated certificate behind. Holders
    // of the earlier shared pointer keep theirs alive.
    aCache = {};
    // Dates do not make the load fail. An expired certificate is returned and stored, then misses
    // the cache on each later call until a valid one turns up.
    auto loaded = vexax::LoadCertificate(aSource);
    aCache.Source = aSource;
    aCache.Fingerprint = std::move(fingerprint);
    aCache.Certificate = loaded;
    return loaded;
  }

  TkroVexaX& Owner;
  THttpSettings Http;
  TSignerSettings Signer;
  TPrintSettings Print;
  TEmailSettings Email;
  std::string HttpLibs;
  bool DiagnosticMode = false;
  // Signing and posting may alternate between two certificates; with one shared slot each switch
  // would force a new load.
  TCache SignerCache, HttpCache;
};

TkroVexaX::TkroVexaX() : FImpl(std::make_unique<Impl>(*this)) {}
// Defined here because destroying the unique_ptr needs the complete Impl type, which the header
// only declares.
TkroVexaX::~TkroVexaX() = default;

// The local shared pointer keeps the key alive for the whole signature. It needs no null test,
// since a load that finds nothing raises.
std::string TkroVexaX::SignXmlById(const std::string& aXml, const std::string& aId) {
  auto certificate = FImpl->Certificate(FImpl->Source(FImpl->Signer), FImpl->SignerCache);
  return vexax::SignXml(aXml, FImpl->Signer.XmlElement(), aId, *certificate);
}

// The signer certificate is required: when none is configured, the load itself raises. The HTTP
// one is optional and is checked only when it is configured.
void TkroVexaX::CheckCertificate() {
  vexax::TCertificateSource signer = FImpl->Source(FImpl->Signer);
  vexax::CheckValidity(FImpl->Certificate(signer, FImpl->SignerCache)->Cert.get());
  vexax::TCertificateSource http = FImpl->Source(FImpl->Http);
  // Compared after the handler has run for both sides, so the names it left decide. An equal
  // source is not loaded a second time into the HTTP slot.
  if (IsConfigured(http) && !(http == signer))
    vexax::CheckValidity(FImpl->Certificate(http, FImpl->HttpCache)->Cert.get());
}

// Reads the signer's settings directly, without Impl::Source, so the handler does not fire: a
// listing selects no name.
std::vector<std::string> TkroVexaX::ListCertificates() {
  return vexax::ListStoreCertificates(vexax::SourceOf(FImpl->Signer));
}

bool TkroVexaX::RemoveCertificate(const std::string& aName) {
  // Both slots are emptied whichever name is given, because the HTTP settings may point to the
  // same store as the signer's. This comes first, so it also holds when the removal raises or
  // finds nothing.
  FImpl->SignerCache = {};
  FImpl->HttpCache = {};
  return vexax::RemoveStoreCertificate(vexax::SourceOf(FImpl->Signer), aName);
}

// Shares the signer's cache slot with SignXmlById. An expired certificate gives its past date
// here; only CheckCertificate raises for it.
TDateTime TkroVexaX::CertificateExpiration() {
  return vexax::NotAfter(FImpl->Certificate(FImpl->Source(FImpl->Signer), FImpl->SignerCache)->Cert.get());
}

TDateTime TkroVexaX::CertificateValidFrom() {
  return vexax::NotBefore(FImpl->Certificate(FImpl->Source(FImpl->Signer), FImpl->SignerCache)->Cert.get());
}

std::string TkroVexaX::PostSOAP(const std::string& aURL, const std::string& aContent,
                                const std::string& aSoapAction) {
  vexax::THttpOptions options;
  const IHttpSettings& http = FImpl->Http;
  options.TimeoutMs = http.Timeout() > 0 ? http.Timeout() : kDefaultTimeoutMs;
  options.Verify = !http.IgnoreInvalidCertificates();
  options.Tls12 = http.SecuredConnection();
  options.CABundle = http.CABundle();
  options.Proxy = http.Proxy();
  options.ProxyUser = http.ProxyUser();
  options.ProxyPassword = http.ProxyPassword();
  // Declared outside the if because options.Client is a bare pointer: this shared pointer must
  // live until PostSoap has returned.
  std::shared_ptr<vexax::TLoadedCertificate> client;
  // A post without a configured HTTP certificate sets no client certificate; the signer's is not
  // used in its place.
  if (vexax::TCertificateSource source = FImpl->Source(FImpl->Http); IsConfigured(source)) {
    client = FImpl->Certificate(source, FImpl->HttpCache);
    options.Client = client.get();
  }
  return vexax::PostSoap(aURL, aContent, aSoapAction, options);
}

void TkroVexaX::SendEmail(const std::string& aEmailAddress, const std::string& aAttachments) {
  const IEmailSettings& e = FImpl->Email;
  vexax::TMailMessage m;
  // Server and sender are trimmed, but login and password go through untouched, since a blank may
  // be part of them.
  m.Server = Trim(e.Server());
  m.Port = e.Port();
  m.Authentication = e.Authentication();
  m.Login = e.Login();
  m.Password = e.Password();
  m.From = Trim(e.SenderEmail());
  m.To = SplitAddresses(aEmailAddress);
  m.CC = SplitAddresses(e.CC());
  m.BCC = SplitAddresses(e.BCC());
  m.Subject = e.Subject();
  m.Body = e.Message();
  m.Html = e.isContentHTML();
  m.TimeoutMs = e.Timeout() > 0 ? e.Timeout() : kDefaultTimeoutMs;
  m.CABundle = e.CABundle();
  // Only line ends separate paths, so commas and inner blanks stay in a file name. CR LF leaves an
  // empty piece between its two characters, which the test drops: "a.xml\r\n b.pdf \n" gives two
  // attachments.
  for (const auto& line : SplitAny(aAttachments, "\r\n"))
    if (std::string file = Trim(line); !file.empty()) m.Attachments.push_back(NativePath(file));
  vexax::SendMail(m);
}

void TkroVexaX::UpdateResource(const std::string& aUrlResource, const std::string& aResourceFilename) {
  // Checked first, so a blank target raises before any network traffic.
  if (Trim(aResourceFilename).empty()) throw EkroVexaException("Arquivo de destino do recurso não informado");
  // This file decides where signed notes go: the download is always verified.
  vexax::THttpOptions options;
  const IHttpSettings& http = FImpl->Http;
  options.TimeoutMs = http.Timeout() > 0 ? http.Timeout() : kDefaultTimeoutMs;
  options.Verify = true;
  // Fixed to true here, whereas PostSOAP takes it from SecuredConnection.
  options.Tls12 = true;
  options.CABundle = http.CABundle();
  options.Proxy = http.Proxy();
  options.ProxyUser = http.ProxyUser();
  options.ProxyPassword = http.ProxyPassword();
  std::string target = NativePath(aResourceFilename);
  std::string zip = vexax::HttpsGet(aUrlResource, options, 16u << 20);
  // The member is asked for by the target's own file name, "ws.ini" for "conf/ws.ini". Download
  // and extraction finish before the replacement starts, so a failure in either leaves the present
  // file as it was.
  vexax::ReplaceFileAtomically(target, vexax::ExtractIniMember(zip, ExtractFileName(target)));
}

void TkroVexaX::Configure(const std::string& aPropertyName, const std::string& aValue) {
  // Letter case and outer blanks in the name do not matter, so " httplibs " is accepted. Any other
  // name raises before anything is stored.
  if (!SameText(Trim(aPropertyName), "HttpLibs"))
    throw EkroVexaException(Format("Propriedade de configuração desconhecida: %s", {aPropertyName}));
  FImpl->HttpLibs = aValue;
}

std::string TkroVexaX::HttpLibs() const { return FImpl->HttpLibs; }
bool TkroVexaX::DiagnosticMode() const { return FImpl->DiagnosticMode; }
void TkroVexaX::SetDiagnosticMode(bool aValue) { FImpl->DiagnosticMode = aValue; }
// This and the three getters below return references into Impl, so they must not be used after the
// services object is gone.
IHttpSettings& TkroVexaX::HttpSettings() { return FImpl->Http; }
ISignerSettings& TkroVexaX::SignerSettings() { return FImpl->Signer; }
IPrintSettings& TkroVexaX::PrintSettings() { return FImpl->Print; }
IEmailSettings& TkroVexaX::EmailSettings() { return FImpl->Email; }

std::unique_ptr<IkroVexaX> CreateVexaX() { return std::make_unique<TkroVexaX>(); }

}  // namespace kro
