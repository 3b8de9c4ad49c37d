// Fakes of the Vexa services and utilities objects, of the neighbours and of
// the telemetry recorder, for the tests of the NF-e component.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "danfe/kroNFeDanfe.h"
#include "datasets/kroNFeConverter.h"
#include "events/kroNFeEventos.h"
#include "kroTestSupport.h"
#include "nfe/kroNFe.h"
#include "platform/base/kroVexaBase_Telemetria.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaX.h"
#include "src/ocx/TLB/kroTessara_TLB.h"

namespace kro::test {

// Holds the certificate members that the HTTP and signer settings share, so one body serves both
// interfaces. Setters store into public fields, where a test can read what the component pushed or
// plant a value for it to read.
template <class Base>
class FakeCertificateSettings : public Base {
 public:
  std::string CertificateName() const override { return name; }
  void SetCertificateName(const std::string& v) override { name = v; }
  std::string Pincode() const override { return pin; }
  void SetPincode(const std::string& v) override { pin = v; }
  TCertificadoKind CertificateType() const override { return type; }
  void SetCertificateType(TCertificadoKind v) override { type = v; }
  std::string CertificatePath() const override { return path; }
  void SetCertificatePath(const std::string& v) override { path = v; }
  std::string CertificatePassword() const override { return password; }
  void SetCertificatePassword(const std::string& v) override { password = v; }
  // The store folders and the PKCS#11 module are not kept: their setters drop the value and the
  // getters stay empty, so a test cannot check them through this fake.
  std::string UserStoreFolder() const override { return {}; }
  void SetUserStoreFolder(const std::string&) override {}
  std::string SystemStoreFolder() const override { return {}; }
  void SetSystemStoreFolder(const std::string&) override {}
  std::string Pkcs11Module() const override { return {}; }
  void SetPkcs11Module(const std::string&) override {}

  std::string name, pin, path, password;
  TCertificadoKind type = TCertificadoKind::ckFile;
};

// Adds the connection values to the shared certificate fields. The CA bundle is accepted and
// dropped.
class FakeHttpSettings : public FakeCertificateSettings<IHttpSettings> {
 public:
  int Timeout() const override { return timeout; }
  void SetTimeout(int v) override { timeout = v; }
  bool IgnoreInvalidCertificates() const override { return ignoreInvalid; }
  void SetIgnoreInvalidCertificates(bool v) override { ignoreInvalid = v; }
  std::string Proxy() const override { return proxy; }
  void SetProxy(const std::string& v) override { proxy = v; }
  std::string ProxyUser() const override { return proxyUser; }
  void SetProxyUser(const std::string& v) override { proxyUser = v; }
  std::string ProxyPassword() const override { return proxyPassword; }
  void SetProxyPassword(const std::string& v) override { proxyPassword = v; }
  bool SecuredConnection() const override { return secured; }
  void SetSecuredConnection(bool v) override { secured = v; }
  std::string CABundle() const override { return {}; }
  void SetCABundle(const std::string&) override {}

  // Starts at -1 so that a pushed timeout, even 0, can be told from one that was never set.
  int timeout = -1;
  bool ignoreInvalid = false, secured = false;
  std::string proxy, proxyUser, proxyPassword;
};

// A separate object from the HTTP settings with its own certificate fields, so a test can see
// whether a certificate reached both.
class FakeSignerSettings : public FakeCertificateSettings<ISignerSettings> {
 public:
  std::string AllowedElementsFile() const override { return allowedElements; }
  void SetAllowedElementsFile(const std::string& v) override { allowedElements = v; }
  std::string XmlElement() const override { return xmlElement; }
  void SetXmlElement(const std::string& v) override { xmlElement = v; }
  int AllowedTransformations() const override { return transformations; }
  void SetAllowedTransformations(int v) override { transformations = v; }

  std::string allowedElements, xmlElement;
  int transformations = 0;
};

// Keeps nothing: setters are ignored and getters give fixed values, one copy among them. Tests
// that render switch to real objects through ImpressaoReal.
class FakePrintSettings : public IPrintSettings {
 public:
  std::string RTMFile() const override { return {}; }
  void SetRTMFile(const std::string&) override {}
  std::string PrinterName() const override { return {}; }
  void SetPrinterName(const std::string&) override {}
  std::string SaveAs() const override { return {}; }
  void SetSaveAs(const std::string&) override {}
  std::string XML() const override { return {}; }
  void SetXML(const std::string&) override {}
  std::string Params() const override { return {}; }
  void SetParams(const std::string&) override {}
  int Copies() const override { return 1; }
  void SetCopies(int) override {}
  std::string DataSources() const override { return {}; }
  void SetDataSources(const std::string&) override {}
  int ReportFormat() const override { return 0; }
  void SetReportFormat(int) override {}
  std::string Logo() const override { return {}; }
  void SetLogo(const std::string&) override {}
  int ReportDuplex() const override { return 0; }
  void SetReportDuplex(int) override {}
};

// Keeps the mail values except the CA bundle, so a test can compare them with the component's own
// mail settings.
class FakeEmailSettings : public IEmailSettings {
 public:
  std::string Server() const override { return server; }
  void SetServer(const std::string& v) override { server = v; }
  bool Authentication() const override { return authentication; }
  void SetAuthentication(bool v) override { authentication = v; }
  std::string SenderEmail() const override { return sender; }
  void SetSenderEmail(const std::string& v) override { sender = v; }
  std::string Subject() const override { return subject; }
  void SetSubject(const std::string& v) override { subject = v; }
  std::string Message() const override { return message; }
  void SetMessage(const std::string& v) override { message = v; }
  std::string Login() const override { return login; }
  void SetLogin(const std::string& v) override { login = v; }
  std::string Password() const override { return password; }
  void SetPassword(const std::string& v) override { password = v; }
  int Port() const override { return port; }
  void SetPort(int v) override { port = v; }
  int Timeout() const override { return timeout; }
  void SetTimeout(int v) override { timeout = v; }
  bool isContentHTML() const override { return html; }
  void SetisContentHTML(bool v) override { html = v; }
  std::string CC() const override { return cc; }
  void SetCC(const std::string& v) override { cc = v; }
  std::string BCC() const override { return bcc; }
  void SetBCC(const std::string& v) override { bcc = v; }
  std::string CABundle() const override { return {}; }
  void SetCABundle(const std::string&) override {}

  std::string server, sender, subject, message, login, password, cc, bcc;
  bool authentication = false, html = false;
  // As with the HTTP timeout, -1 means nothing was pushed.
  int port = -1, timeout = -1;
};

// Records what the component pushes; each member can be told to fail.
class FakeVexaX : public IkroVexaX {
 public:
  // Answers with an empty string and contacts no server.
  std::string PostSOAP(const std::string&, const std::string&, const std::string&) override { return {}; }
  // Returns the XML as it came, so signed output here carries no signature.
  std::string SignXmlById(const std::string& aXml, const std::string&) override { return aXml; }
  void CheckCertificate() override {
    // Counted before the failure is raised, so a refused check is counted as well.
    ++checks;
    if (!checkFailure.empty()) throw EkroVexaException(checkFailure);
  }
  std::vector<std::string> ListCertificates() override {
    if (!listFailure.empty()) throw EkroVexaException(listFailure);
    return certificates;
  }
  // Notes the name and reports success, but leaves `certificates` as it was; a later listing still
  // shows the removed one.
  bool RemoveCertificate(const std::string& aName) override {
    removed.push_back(aName);
    return true;
  }
  TDateTime CertificateExpiration() override { return expiration; }
  TDateTime CertificateValidFrom() override { return validFrom; }
  // A mail told to fail is not added to `mails`, so the list holds only what was sent.
  void SendEmail(const std::string& aTo, const std::string& aAttachments) override {
    if (!mailFailure.empty()) throw EkroVexaException(mailFailure);
    mails.push_back({aTo, aAttachments});
  }
  void PrintReport() override {}
  void PreviewReport() override {}
  void EditReport() override {}
  void ExportReport() override {}
  void UpdateResource(const std::string& aUrl, const std::string& aFile) override {
    // Only the address is noted. The hook also gets the target file name, so a test can write that
    // file as a download would.
    downloads.push_back(aUrl);
    if (onUpdateResource) onUpdateResource(aUrl, aFile);
  }
  void Configure(const std::string& aName, const std::string& aValue) override {
    // The pair is kept as "name=value". Whatever the name, the value also becomes what HttpLibs
    // returns.
    configured.push_back(aName + "=" + aValue);
    httpLibs = aValue;
  }
  std::string HttpLibs() const override { return httpLibs; }
  bool DiagnosticMode() const override { return diagnostic; }
  void SetDiagnosticMode(bool v) override { diagnostic = v; }
  // The four settings objects are members handed out by reference, so they last only as long as
  // this fake.
  IHttpSettings& HttpSettings() override { return http; }
  ISignerSettings& SignerSettings() override { return signer; }
  IPrintSettings& PrintSettings() override { return print; }
  IEmailSettings& EmailSettings() override { return email; }

  FakeHttpSettings http;
  FakeSignerSettings signer;
  FakePrintSettings print;
  FakeEmailSettings email;
  int checks = 0;
  std::string checkFailure, listFailure, httpLibs, mailFailure;
  std::vector<std::pair<std::string, std::string>> mails;  // address, attachment lines
  // Starts on, so a component that pushes "off" leaves a visible change.
  bool diagnostic = true;
  std::vector<std::string> certificates, removed, configured, downloads;
  TDateTime expiration, validFrom;
  std::function<void(const std::string&, const std::string&)> onUpdateResource;
};

// File, log and secret members on the file system; secrets reversible and
// recognisable by the prefix of encrypted values. XML members the tests of
// this folder do not reach are refused.
class FakeVexaUtils : public IkroVexaUtils {
 public:
  // The folder given here is what GetSpecialDirectories returns; NFeTest passes a "tmp/" folder
  // inside the test's own directory.
  explicit FakeVexaUtils(std::string aTempDir = {}) : tempDir(std::move(aTempDir)) {}

  // The XPath and tag reads go to the real object, because the component takes values out of notes
  // with them and an invented answer would change its path.
  bool XPathSelectSingleNode(const std::string& aXml, const std::string& aXpath, std::string& aValue,
                             const std::string& aNamespace, bool aTextContent) override {
    return Real().XPathSelectSingleNode(aXml, aXpath, aValue, aNamespace, aTextContent);
  }
  bool XPathSelectNodes(const std::string& aXml, const std::string& aXpath, std::string& aNodesXml,
                        const std::string& aNamespace, bool aTextContent) override {
    return Real().XPathSelectNodes(aXml, aXpath, aNodesXml, aNamespace, aTextContent);
  }
  bool XPathSelectNodeList(const std::string& aXml, const std::string& aXpath,
                           std::vector<std::string>& aNodes, const std::string& aNamespace,
                           bool aTextContent) override {
    return Real().XPathSelectNodeList(aXml, aXpath, aNodes, aNamespace, aTextContent);
  }
  std::string GetValueTag(const std::string& aTag, const std::string& aXml, const std::string& aParentTag,
                          int aIndex) override {
    return Real().GetValueTag(aTag, aXml, aParentTag, aIndex);
  }
  std::string GetXMLNamespace(const std::string&) override { Refuse(); }
  std::string GetNodeNamespaceURI(const std::string&) override { Refuse(); }
  std::string GetXMLAttributeByIndex(const std::string&, const std::string&, int) override { Refuse(); }
  // Cache hints are accepted and ignored, not refused, so code that primes the cache still runs.
  void PreAddXPathCache(const std::string&) override {}
  void RemovePreAddedXPathCache(const std::string&) override {}

  // By default the text only gets a visible mark and its special characters stay as they are; put
  // into XML, that could break it, which is why realEscape exists.
  std::string Escape(const std::string& aText) override { return realEscape ? Real().Escape(aText) : "[esc]" + aText; }
  std::string Unescape(const std::string& aText) override { return aText; }
  // Both accent members return the text unchanged. Tests about accent removal install the real
  // utilities instead, as the event door tests do.
  std::string RemoveAccents(const std::string& aText) override { return aText; }
  std::string DynamicRemoveAccents(const std::string& aText, const std::string&) override { return aText; }
  std::string RemoveBOM(const std::string& aXml) override {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // one mark of three bytes is cut.
    return aXml.rfind("\xEF\xBB\xBF", 0) == 0 ? aXml.substr(3) : aXml;
  }
  std::string Czro(const std::string& aText, int) override { return aText; }
  // Accepts everything unless realIsValidXml is on; while it is off, the real object is not even
  // created.
  bool IsValidXml(const std::string& aXml) override { return !realIsValidXml || Real().IsValidXml(aXml); }
  std::string GetValueParam(const std::string&, const std::string&) override { return {}; }
  std::vector<std::string> ParseString(const std::string&, const std::string&) override { return {}; }

  // The plain and UTF-8 file members use the same raw byte functions, so no encoding is changed
  // and a test can compare bytes.
  std::string LoadFromFile(const std::string& aFilename) override { return ReadFileBytes(aFilename); }
  std::string LoadFromFileUTF8(const std::string& aFilename) override { return ReadFileBytes(aFilename); }
  void SaveToFile(const std::string& aContent, const std::string& aFilename) override {
    WriteFileBytes(aFilename, aContent);
  }
  void SaveToFileUtf8(const std::string& aContent, const std::string& aFilename) override {
    WriteFileBytes(aFilename, aContent);
  }
  void AppendToFile(const std::string& aContent, const std::string& aFilename) override {
    AppendFileBytes(aFilename, aContent);
  }
  std::string ExpandPath(const std::string& aPath) override { return ExpandHostPath(aPath); }
  std::string FixSlash(const std::string& aPath) override { return FixSlashPath(aPath); }
  // The requested kind of directory is ignored; each one gives the test's temporary folder.
  std::string GetSpecialDirectories(int) override { return tempDir; }

  std::string GetLogFileName(const std::string& aSufix, const std::string& aId) override {
    // Built from the arguments alone, without a date or counter, so the name can be predicted: id
    // "12" and suffix "env" give "12-env.xml".
    return aId + "-" + aSufix + ".xml";
  }
  // Writes nothing, even when saveLog is on; the flag is kept only to be read back.
  void Log(const std::string&, const std::string&, const std::string&, const std::string&,
           const std::string&) override {}
  bool SaveLogToFile() const override { return saveLog; }
  void SetSaveLogToFile(bool aValue) override { saveLog = aValue; }

  bool ValidateSchema(const std::string& aXml, const std::string& aURI, const std::string& aXsd) override {
    // Noted before the planted failure is raised, so a test can see which XSD was chosen even when
    // validation fails. Without a planted failure the real validator decides.
    validated.push_back("xsd:" + aXsd);
    if (!schemaFailure.empty()) throw EkroVexaUtilsException(schemaFailure);
    return Real().ValidateSchema(aXml, aURI, aXsd);
  }
  bool ValidateSchemaByDirectory(const std::string& aXml, const std::string& aDir) override {
    // Same order as above, with the "dir:" mark for validation against a whole folder.
    validated.push_back("dir:" + aDir);
    if (!schemaFailure.empty()) throw EkroVexaUtilsException(schemaFailure);
    return Real().ValidateSchemaByDirectory(aXml, aDir);
  }
  std::string ValidatorErrors() const override {
    // The real lines are used only when no failure is planted and the real object already exists.
    // Being const, this cannot call Real() to create it, and otherwise it returns the planted
    // `errors`.
    return schemaFailure.empty() && real ? real->ValidatorErrors() : errors;
  }

  // Refused, not answered with an empty value, so a test that starts to reach one of these members
  // learns it at once.
  std::string GZipString(const std::string&) override { Refuse(); }
  std::string EncodeBase64(const std::string&) override { Refuse(); }
  std::string DecodeBase64(const std::string&) override { Refuse(); }
  std::string CompressBase64Gz(const std::string&) override { Refuse(); }
  std::string DecompressBase64Gz(const std::string&, bool, const std::string&) override { Refuse(); }
  std::string HashSha1Base64(const std::string&) override { Refuse(); }
  TDateTime XsdDateTimeToDateTime(const std::string&) override { Refuse(); }

  // Both document checks accept anything, so tests can use made-up numbers; the check digits are
  // not tested through this fake.
  bool ValidateCNPJ(const std::string&) override { return true; }
  bool ValidateCPF(const std::string&) override { return true; }
  std::string Encrypt(const std::string& aText) override {
    std::string out = kroVexaSecretPrefix;
    // Each byte is XORed with 0x5A and written as two hex digits: "A" is 0x41, which gives "1b".
    // The loop variable is unsigned because a negative char would widen to a negative int and
    // print more than two digits.
    for (unsigned char c : aText) out += Format("%.2x", {static_cast<int>(c ^ 0x5A)});
    return out;
  }
  std::string Decrypt(const std::string& aText) override {
    // The prefix is cut by its length and not compared, so the caller must pass a value that
    // carries it.
    std::string hex = aText.substr(std::string(kroVexaSecretPrefix).size());
    // Encrypt writes two digits per byte, so an odd count means the value was cut or altered.
    if (hex.size() % 2) throw EkroVexaUtilsException("dado cifrado danificado");
    std::string out;
    // Applying the same XOR again restores the byte: "1b" is 0x1B, and with 0x5A it gives 0x41,
    // "A". A pair that does not start with a hex digit makes std::stoi throw.
    for (std::size_t i = 0; i < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16) ^ 0x5A);
    return out;
  }

  std::string tempDir, schemaFailure, errors;
  bool saveLog = false;
  bool realEscape = false;  // for XML that must stay well formed
  bool realIsValidXml = false;
  // One entry per validation in call order, "xsd:" or "dir:" followed by the path, failed ones
  // included.
  std::vector<std::string> validated;

 private:
  // Marked noreturn so that members with a return type can consist of this call alone.
  [[noreturn]] static void Refuse() { throw std::logic_error("not used by these tests"); }
  // Creates the real object on first use and keeps it, so validator errors can be read from the
  // same object that did the validation.
  IkroVexaUtils& Real() {
    if (!real) real = CreateVexaUtils();
    return *real;
  }
  std::unique_ptr<IkroVexaUtils> real;
};

// Counts what the component creates and frees.
struct Census {
  // The "alive" counters rise in a fake's constructor and fall in its destructor, so zero after
  // the component is gone means that it freed them. intfCreated only rises, which shows whether an
  // object was made anew or reused.
  int danfeAlive = 0, eventosAlive = 0, conversorAlive = 0, intfAlive = 0, intfCreated = 0;
  bool eventosOutlivedBorrowed = false;  // set when the events component dies after what it borrowed
};

// Stands in for the printing object: keeps the last parameters and XML, and logs each verb. It
// holds the census by reference, so the census must outlive it.
class FakeDanfe : public TkroNFeDanfe {
 public:
  explicit FakeDanfe(Census& c) : census(c) { ++census.danfeAlive; }
  ~FakeDanfe() override { --census.danfeAlive; }
  TVersaoManual Versao() const override { return versao; }
  void SetVersao(TVersaoManual v) override {
    versao = v;
    // Counting writes tells a repeated push of the same version from no push at all, which the
    // value alone cannot show.
    ++versaoWrites;
  }
  std::string DiretorioLogErro() const override { return logErro; }
  void SetDiretorioLogErro(const std::string& v) override { logErro = v; }
  void SetParams(const std::string& v) override { params = v; }
  void SetXML(const std::string& v) override { xml = v; }
  void Imprimir() override { Verbo("Imprimir"); }
  void Visualizar() override { Verbo("Visualizar"); }
  void Editar() override { Verbo("Editar"); }
  // Writes a small PDF to the "SalvarComo" target, as the real object does.
  void Exportar() override {
    // The call is recorded before the file is written, so it stays in `chamadas` even if writing
    // fails.
    Verbo("Exportar");
    TStringList p;
    p.SetText(params);
    // The parameters are read as "name=value" lines. Without a "SalvarComo" value no file is
    // written; with one, the XML goes between PDF markers, so a test can find it in the file.
    if (!p.Values("SalvarComo").empty()) WriteFileBytes(p.Values("SalvarComo"), "%PDF-1.4\n" + xml + "\n%%EOF\n");
  }

  Census& census;
  TVersaoManual versao = TVersaoManual::vm202a;
  int versaoWrites = 0;
  std::string logErro, params, xml;
  // Each verb called, with the parameters and XML it was given.
  struct TChamada {
    // These are copies taken at the moment of the call; a later SetParams or SetXML does not alter
    // earlier entries.
    std::string verbo, params, xml;
  };
  std::vector<TChamada> chamadas;

 private:
  void Verbo(const char* aVerbo) { chamadas.push_back({aVerbo, params, xml}); }
};

// The real events component; with `intercept` on, the event operations are
// recorded (name and arguments joined by "|") instead of done, and `failure`
// makes them raise.
class FakeEventos : public TkroNFeEventos {
 public:
  // The pointers go to the real base class and are also kept here, so a test can check that the
  // component lent its own objects. They are borrowed and are not freed here.
  FakeEventos(Census& c, IkroVexaX* v, IkroVexaUtils* u, TkroEmailSettings* m, TkroNFeDanfe* d, std::string l)
      : TkroNFeEventos(v, u, m, d, l), census(c), vexa(v), utils(u), mail(m), danfe(d) {
    ++census.eventosAlive;
  }
  ~FakeEventos() override {
    --census.eventosAlive;
    // The DANFE object stands for all that was lent: if none is alive now, it was destroyed too
    // early. With the real DANFE installed the count stays 0 and the flag is set regardless, so
    // read it only with FakeDanfe.
    if (census.danfeAlive == 0) census.eventosOutlivedBorrowed = true;
  }
  std::string EnviarCCe(const std::string& aIdLote, const std::string& aXmlCCe) override {
    return intercept ? Gravar({"EnviarCCe", aIdLote, aXmlCCe}) : TkroNFeEventos::EnviarCCe(aIdLote, aXmlCCe);
  }
  // The number is turned into text so that each argument fits the recorded line. With `intercept`
  // off, the call goes on to the real operation with the same arguments.
  std::string EnviarCCe(const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d, const std::string& e, int f, const std::string& g) override {
    return intercept ? Gravar({"EnviarCCe", a, b, c, d, e, std::to_string(f), g})
                     : TkroNFeEventos::EnviarCCe(a, b, c, d, e, f, g);
  }
  std::string AssinarCCe(const std::string& a) override {
    return intercept ? Gravar({"AssinarCCe", a}) : TkroNFeEventos::AssinarCCe(a);
  }
  std::string MontarXmlCCe(const std::string& a, const std::string& b, const std::string& c,
                           const std::string& d, int e, const std::string& f) override {
    return intercept ? Gravar({"MontarXmlCCe", a, b, c, d, std::to_string(e), f})
                     : TkroNFeEventos::MontarXmlCCe(a, b, c, d, e, f);
  }
  std::string CancelarNFeEvento(const std::string& a, const std::string& b, const std::string& c,
                                const std::string& d, const std::string& e, int f,
                                const std::string& g) override {
    return intercept ? Gravar({"CancelarNFeEvento", a, b, c, d, e, std::to_string(f), g})
                     : TkroNFeEventos::CancelarNFeEvento(a, b, c, d, e, f, g);
  }
  std::string ManifestacaoDestinatario(int a, const std::string& b, const std::string& c,
                                       const std::string& d, const std::string& e, const std::string& f,
                                       int g) override {
    // UF and UFWS are added to the line because a door may change them for one call and put them
    // back; afterwards they could no longer be seen.
    return intercept ? Gravar({"ManifestacaoDestinatario", std::to_string(a), b, c, d, e, f,
                               std::to_string(g), UF(), UFWS()})
                     : TkroNFeEventos::ManifestacaoDestinatario(a, b, c, d, e, f, g);
  }

  std::string GerarXMLCCeDestinatario(const std::string& a, const std::string& b, const std::string& c,
                                      const std::string& d) override {
    return intercept ? Gravar({"GerarXMLCCeDestinatario", a, b, c, d})
                     : TkroNFeEventos::GerarXMLCCeDestinatario(a, b, c, d);
  }
  std::string GerarXMLManifestoDestinatario(const std::string& a, const std::string& b, const std::string& c,
                                            const std::string& d) override {
    return intercept ? Gravar({"GerarXMLManifestoDestinatario", a, b, c, d})
                     : TkroNFeEventos::GerarXMLManifestoDestinatario(a, b, c, d);
  }

  std::string Gravar(const std::vector<std::string>& aPartes) {
    std::string linha;
    // The bar is left out only while the line is empty, that is before the operation's name.
    // {"AssinarCCe", "<x/>"} gives "AssinarCCe|<x/>", and an empty argument still gets its bar.
    for (const auto& p : aPartes) linha += (linha.empty() ? "" : "|") + p;
    // Recorded before the planted failure is raised, so a test can see that the door reached the
    // events component even when the call fails.
    calls.push_back(linha);
    if (!failure.empty()) throw EkroEventoCheckParams(failure, "");
    return "ok";
  }

  Census& census;
  IkroVexaX* vexa;
  IkroVexaUtils* utils;
  TkroEmailSettings* mail;
  TkroNFeDanfe* danfe;
  bool intercept = false;
  std::string failure;
  std::vector<std::string> calls;
};

// Only the template folder is kept. Conversion to XML yields an empty string, and conversion to
// data sets is refused because no test here needs a result.
class FakeConversor : public TkroNFeConverter {
 public:
  explicit FakeConversor(Census& c) : census(c) { ++census.conversorAlive; }
  ~FakeConversor() override { --census.conversorAlive; }
  std::string DiretorioTemplates() const override { return pasta; }
  void SetDiretorioTemplates(const std::string& v) override { pasta = v; }
  std::string ConvertToXml(const std::string&, const std::string&, TLayoutConvKind, TVersaoEsquema,
                           bool) override {
    return {};
  }
  std::unique_ptr<TkroNFeDataSets> ConvertXmlToDataSet(const std::string&, const std::string&, TVersaoEsquema,
                                                       bool) override {
    throw std::logic_error("not used by these tests");
  }
  Census& census;
  std::string pasta;
};

// Keeps the real base class and adds only the kind it was asked for and the counting, so tests can
// follow when the component makes and frees these objects.
class FakeIntf : public TkroNFEInterface {
 public:
  FakeIntf(Census& c, TNFeIntfKind k, TNFeData* d, IkroVexaX* v, IkroVexaUtils* u)
      : TkroNFEInterface(d, v, u), census(c), kind(k) {
    ++census.intfAlive;
    ++census.intfCreated;
  }
  ~FakeIntf() override { --census.intfAlive; }
  TNFeIntfKind Kind() const override { return kind; }
  Census& census;
  TNFeIntfKind kind;
};

// The host's safekeeping object; it notes its own destruction.
class FakeTessara : public TkroTessaraX {
 public:
  // The flag belongs to the test and must outlive this object, because the destructor writes to
  // it. It shows whether the component destroyed an object that the host owns.
  explicit FakeTessara(bool& destroyed) : destroyedFlag(destroyed) {}
  ~FakeTessara() override { destroyedFlag = true; }
  std::string EnviarXml(const std::string& aXml) override { return aXml; }
  bool& destroyedFlag;
};

// Keeps each event twice: `lines` has all seven fields joined by bars, and `events` has only the
// name, for tests that care about order alone.
class FakeTelemetria : public ITelemetria {
 public:
  void Evento(const std::string& aFolder, const std::string& aId, const std::string& aIssuer,
              const std::string& aProduct, const std::string& aLevel, const std::string& aEvent,
              const std::string& aVersion) override {
    lines.push_back(aFolder + "|" + aId + "|" + aIssuer + "|" + aProduct + "|" + aLevel + "|" + aEvent + "|" +
                    aVersion);
    events.push_back(aEvent);
    // Raised after recording, so a test can check both that the event arrived and what the
    // component does when its recorder throws.
    if (!failure.empty()) throw std::runtime_error(failure);
  }
  std::vector<std::string> lines, events;
  std::string failure;
};

// A component wired to fakes, in a fresh host folder.
class NFeTest : public TempDirTest {
 protected:
  void SetUp() override {
    // The base comes first, because the factories below use the folder it creates.
    TempDirTest::SetUp();
    SetTelemetria(&telemetria);
    // Starts from the current table, so an entry that is not replaced below keeps its real
    // function.
    factories = NFeFactories();
    // The component owns the object, and the fixture keeps a plain pointer to the latest one. That
    // pointer is null until a component asks for the object, is overwritten by the next creation,
    // and must not be used once its owner is gone.
    factories.Vexa = [this] {
      auto v = std::make_unique<FakeVexaX>();
      vexa = v.get();
      return v;
    };
    factories.VexaUtils = [this] {
      auto u = std::make_unique<FakeVexaUtils>(Dir() + "tmp/");
      utils = u.get();
      return u;
    };
    factories.Danfe = [this] {
      auto d = std::make_unique<FakeDanfe>(census);
      danfe = d.get();
      return d;
    };
    // Passes on what the component lends, so the fake and its real base class work with the
    // component's own objects.
    factories.Eventos = [this](IkroVexaX* v, IkroVexaUtils* u, TkroEmailSettings* m, TkroNFeDanfe* d,
                               const std::string& l) {
      auto e = std::make_unique<FakeEventos>(census, v, u, m, d, l);
      eventos = e.get();
      return e;
    };
    factories.Conversor = [this] {
      auto c = std::make_unique<FakeConversor>(census);
      conversor = c.get();
      return c;
    };
    // No pointer is kept here, since a component may ask for several kinds; the census counts them
    // instead.
    factories.NFeIntf = [this](TNFeIntfKind k, TNFeData* d, IkroVexaX* v, IkroVexaUtils* u) {
      return std::make_unique<FakeIntf>(census, k, d, v, u);
    };
    // Must be taken before the next line. Saving afterwards would make TearDown restore functions
    // that capture a fixture already destroyed.
    saved = NFeFactories();
    NFeFactories() = factories;
  }
  void TearDown() override {
    // The installed functions, the recorder and any test clock can refer to this fixture, so all
    // three leave the global state before it is destroyed.
    NFeFactories() = saved;
    SetTelemetria(nullptr);
    SetClock(nullptr);
    TempDirTest::TearDown();
  }

  // The real DANFE object and utilities, and the services object aVexa makes
  // (the real one by default), for the tests that render.
  void ImpressaoReal(std::function<std::unique_ptr<IkroVexaX>()> aVexa = [] { return CreateVexaX(); }) {
    // Call this before creating the component, which copies the table. The fixture's `danfe`,
    // `vexa` and `utils` pointers are then not filled, while the events, converter and interface
    // entries remain the fakes.
    NFeFactories().Danfe = saved.Danfe;
    NFeFactories().Vexa = std::move(aVexa);
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
  }
  // The shipped vm50a models in the DANFE settings, as a host names them, and
  // the template root, where the CC-e's model is.
  static void ModelosEmbarcados(TkroNFe& aNFe) {
    // Taken from the source tree and not from Dir(), so these tests render the models as they are
    // shipped.
    const std::string modelos = SourceDir() + "Templates/vm50a/Danfe/";
    aNFe.DanfeSettings()->SetModeloRetrato(modelos + "retrato.rtm");
    aNFe.DanfeSettings()->SetModeloPaisagem(modelos + "paisagem.rtm");
    aNFe.SetDiretorioTemplates(SourceDir() + "Templates/");
  }

  // `factories` is the table with the fakes and `saved` the one found at the start; ImpressaoReal
  // takes the real DANFE entry from the latter.
  TkroNFeFactories factories, saved;
  FakeTelemetria telemetria;
  Census census;
  FakeVexaX* vexa = nullptr;
  FakeVexaUtils* utils = nullptr;
  FakeDanfe* danfe = nullptr;
  FakeEventos* eventos = nullptr;
  FakeConversor* conversor = nullptr;
};

}  // namespace kro::test
