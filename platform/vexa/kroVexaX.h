// The services object of the Vexa layer: SOAP over HTTPS with the client
// certificate, XML signatures, certificates, e-mail, resource downloads and
// the report verbs. Components hold it through IkroVexaX so that tests can hand
// them a fake. One instance is used by one thread at a time; instances on
// different threads work at the same time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vexa/kroVexaTypes.h"
#include "platform/vcl/kroVclDateTime.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

// Every failure of the services object. Messages never hold passwords or PINs.
class EkroVexaException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EkroVexaException"; }
};

// Where a certificate comes from; shared by the HTTP and the signer settings.
//   ckFile          a PKCS#12 file (CertificatePath) opened with CertificatePassword;
//   ckMemory        the user's store folder (UserStoreFolder), entries selected by CertificateName;
//   ckLocalMachine  the system-wide store folder (SystemStoreFolder), likewise;
//   ckSmartCard     a PKCS#11 token (Pkcs11Module) unlocked with Pincode, likewise;
//   ckActiveDiretory is refused.
// A store folder holds PKCS#12 files (.pfx, .p12; opened with CertificatePassword,
// or no password) and PEM files (.pem, .crt, .cer) with the certificate and,
// in the same file, its private key (encrypted with CertificatePassword or not).
class ICertificateSettings {
 public:
  virtual ~ICertificateSettings() = default;

  virtual std::string CertificateName() const = 0;
  virtual void SetCertificateName(const std::string& aValue) = 0;
  virtual std::string Pincode() const = 0;
  virtual void SetPincode(const std::string& aValue) = 0;
  virtual TCertificadoKind CertificateType() const = 0;
  virtual void SetCertificateType(TCertificadoKind aValue) = 0;
  virtual std::string CertificatePath() const = 0;
  virtual void SetCertificatePath(const std::string& aValue) = 0;
  virtual std::string CertificatePassword() const = 0;
  virtual void SetCertificatePassword(const std::string& aValue) = 0;

  // Default: $XDG_CONFIG_HOME/kroNFe/certs (or ~/.config/kroNFe/certs).
  virtual std::string UserStoreFolder() const = 0;
  virtual void SetUserStoreFolder(const std::string& aValue) = 0;
  // Default: /etc/kroNFe/certs.
  virtual std::string SystemStoreFolder() const = 0;
  virtual void SetSystemStoreFolder(const std::string& aValue) = 0;
  // Default: /usr/lib/softhsm/libsofthsm2.so.
  virtual std::string Pkcs11Module() const = 0;
  virtual void SetPkcs11Module(const std::string& aValue) = 0;
};

class IHttpSettings : public ICertificateSettings {
 public:
  // Milliseconds for connecting and for the whole exchange; 0 means 60 seconds.
  // Also bounds the hand-over of a printed report to CUPS.
  virtual int Timeout() const = 0;
  virtual void SetTimeout(int aValue) = 0;
  // Accept a server certificate that fails verification (never for downloads).
  virtual bool IgnoreInvalidCertificates() const = 0;
  virtual void SetIgnoreInvalidCertificates(bool aValue) = 0;
  // "host:port" or a proxy URL; empty for a direct connection (proxy
  // variables of the environment are not used).
  virtual std::string Proxy() const = 0;
  virtual void SetProxy(const std::string& aValue) = 0;
  virtual std::string ProxyUser() const = 0;
  virtual void SetProxyUser(const std::string& aValue) = 0;
  virtual std::string ProxyPassword() const = 0;
  virtual void SetProxyPassword(const std::string& aValue) = 0;
  // Refuse protocol versions below TLS 1.2.
  virtual bool SecuredConnection() const = 0;
  virtual void SetSecuredConnection(bool aValue) = 0;
  // PEM file of authorities trusted besides the system store (the ICP-Brasil chain).
  virtual std::string CABundle() const = 0;
  virtual void SetCABundle(const std::string& aValue) = 0;
};

class ISignerSettings : public ICertificateSettings {
 public:
  virtual std::string AllowedElementsFile() const = 0;
  virtual void SetAllowedElementsFile(const std::string& aValue) = 0;
  // Local name of the element signed: "infNFe", "infEvento", "infInut", "infDPEC".
  virtual std::string XmlElement() const = 0;
  virtual void SetXmlElement(const std::string& aValue) = 0;
  virtual int AllowedTransformations() const = 0;
  virtual void SetAllowedTransformations(int aValue) = 0;
};

class IPrintSettings {
 public:
  virtual ~IPrintSettings() = default;
  virtual std::string RTMFile() const = 0;
  virtual void SetRTMFile(const std::string& aValue) = 0;
  virtual std::string PrinterName() const = 0;
  virtual void SetPrinterName(const std::string& aValue) = 0;
  virtual std::string SaveAs() const = 0;
  virtual void SetSaveAs(const std::string& aValue) = 0;
  virtual std::string XML() const = 0;
  virtual void SetXML(const std::string& aValue) = 0;
  virtual std::string Params() const = 0;
  virtual void SetParams(const std::string& aValue) = 0;
  virtual int Copies() const = 0;  // 1 at start
  virtual void SetCopies(int aValue) = 0;
  virtual std::string DataSources() const = 0;
  virtual void SetDataSources(const std::string& aValue) = 0;
  virtual int ReportFormat() const = 0;
  virtual void SetReportFormat(int aValue) = 0;
  virtual std::string Logo() const = 0;
  virtual void SetLogo(const std::string& aValue) = 0;
  virtual int ReportDuplex() const = 0;  // 0 at start
  virtual void SetReportDuplex(int aValue) = 0;
};

// SMTP settings. Port 465 means TLS from the first byte (SMTPS); any other port
// (0 means 587) means STARTTLS, which is then required: the message and the
// credentials never travel in the clear. The server's certificate is always
// verified, against the system store and CABundle.
class IEmailSettings {
 public:
  virtual ~IEmailSettings() = default;
  virtual std::string Server() const = 0;
  virtual void SetServer(const std::string& aValue) = 0;
  virtual bool Authentication() const = 0;
  virtual void SetAuthentication(bool aValue) = 0;
  virtual std::string SenderEmail() const = 0;
  virtual void SetSenderEmail(const std::string& aValue) = 0;
  virtual std::string Subject() const = 0;
  virtual void SetSubject(const std::string& aValue) = 0;
  virtual std::string Message() const = 0;
  virtual void SetMessage(const std::string& aValue) = 0;
  virtual std::string Login() const = 0;
  virtual void SetLogin(const std::string& aValue) = 0;
  virtual std::string Password() const = 0;
  virtual void SetPassword(const std::string& aValue) = 0;
  virtual int Port() const = 0;
  virtual void SetPort(int aValue) = 0;
  virtual int Timeout() const = 0;  // milliseconds; 0 means 60 seconds
  virtual void SetTimeout(int aValue) = 0;
  virtual bool isContentHTML() const = 0;
  virtual void SetisContentHTML(bool aValue) = 0;
  // Addresses separated by "," or ";".
  virtual std::string CC() const = 0;
  virtual void SetCC(const std::string& aValue) = 0;
  virtual std::string BCC() const = 0;
  virtual void SetBCC(const std::string& aValue) = 0;
  virtual std::string CABundle() const = 0;
  virtual void SetCABundle(const std::string& aValue) = 0;
};

class IkroVexaX {
 public:
  virtual ~IkroVexaX() = default;

  // Posts a SOAP 1.2 envelope with its action under the HTTP settings and
  // returns the whole answer envelope as received: the callers pick the
  // document out of it (the authorities do not agree on the result element).
  // Raises on a transport failure, an HTTP error status and a SOAP Fault.
  virtual std::string PostSOAP(const std::string& aURL, const std::string& aContent,
                               const std::string& aSoapAction) = 0;
  // Enveloped XML-DSig of the element named by the signer's XmlElement whose Id
  // is aId; the Signature follows that element inside its parent.
  virtual std::string SignXmlById(const std::string& aXml, const std::string& aId) = 0;

  // Raises when a configured certificate (signer or HTTP) is unusable.
  virtual void CheckCertificate() = 0;
  // Names (subject CN) of the certificates of the configured kind's store.
  virtual std::vector<std::string> ListCertificates() = 0;
  // Removes the store entry of that name; False when there is none.
  virtual bool RemoveCertificate(const std::string& aName) = 0;
  virtual TDateTime CertificateExpiration() = 0;
  virtual TDateTime CertificateValidFrom() = 0;

  // aAttachments: one file path a line (CR LF or LF); may be empty.
  virtual void SendEmail(const std::string& aEmailAddress, const std::string& aAttachments) = 0;

  virtual void PrintReport() = 0;
  virtual void PreviewReport() = 0;
  virtual void EditReport() = 0;
  virtual void ExportReport() = 0;

  // Downloads a zip over verified HTTPS and replaces aResourceFilename with its
  // INI member, atomically.
  virtual void UpdateResource(const std::string& aUrlResource, const std::string& aResourceFilename) = 0;

  // Only "HttpLibs" (a comma list), kept for the callers; transport is libcurl.
  virtual void Configure(const std::string& aPropertyName, const std::string& aValue) = 0;
  virtual std::string HttpLibs() const = 0;
  virtual bool DiagnosticMode() const = 0;
  virtual void SetDiagnosticMode(bool aValue) = 0;

  virtual IHttpSettings& HttpSettings() = 0;
  virtual ISignerSettings& SignerSettings() = 0;
  virtual IPrintSettings& PrintSettings() = 0;
  virtual IEmailSettings& EmailSettings() = 0;

  // Fired with the configured name whenever a certificate is looked up; the
  // name the handler leaves is the one used.
  TOnCheckCertificateEventNFe OnCheckCertificate;
};

class TkroVexaX final : public IkroVexaX {
 public:
  TkroVexaX();
  ~TkroVexaX() override;
  TkroVexaX(const TkroVexaX&) = delete;
  TkroVexaX& operator=(const TkroVexaX&) = delete;

  std::string PostSOAP(const std::string& aURL, const std::string& aContent,
                       const std::string& aSoapAction) override;
  std::string SignXmlById(const std::string& aXml, const std::string& aId) override;
  void CheckCertificate() override;
  std::vector<std::string> ListCertificates() override;
  bool RemoveCertificate(const std::string& aName) override;
  TDateTime CertificateExpiration() override;
  TDateTime CertificateValidFrom() override;
  void SendEmail(const std::string& aEmailAddress, const std::string& aAttachments) override;
  void PrintReport() override;
  void PreviewReport() override;
  void EditReport() override;
  void ExportReport() override;
  void UpdateResource(const std::string& aUrlResource, const std::string& aResourceFilename) override;
  void Configure(const std::string& aPropertyName, const std::string& aValue) override;
  std::string HttpLibs() const override;
  bool DiagnosticMode() const override;
  void SetDiagnosticMode(bool aValue) override;
  IHttpSettings& HttpSettings() override;
  ISignerSettings& SignerSettings() override;
  IPrintSettings& PrintSettings() override;
  IEmailSettings& EmailSettings() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> FImpl;
};

// Makes the real services object.
std::unique_ptr<IkroVexaX> CreateVexaX();

}  // namespace kro
