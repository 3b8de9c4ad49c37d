// Pieces shared by the units of the services object; not part of the public
// interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/vexa/kroVexaX.h"

namespace kro::vexax {

// libxml2, xmlsec (OpenSSL back end), OpenSSL and libcurl, once per process.
void InitLibraries();

// The first xmlsec error reported on this thread since the last call (emptied).
std::string TakeXmlSecError();
// The text of OpenSSL's pending errors (emptied), or aFallback when none.
std::string OpenSSLErrors(const std::string& aFallback = {});

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct EvpPkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

// What one settings object says about its certificate, taken at call time.
struct TCertificateSource {
  TCertificadoKind Kind = TCertificadoKind::ckMemory;
  std::string Name;  // already passed through OnCheckCertificate
  std::string Path;
  std::string Password;
  std::string Pin;
  std::string UserStore;
  std::string SystemStore;
  std::string Module;

  bool operator==(const TCertificateSource&) const = default;
};

std::string DefaultUserStoreFolder();
std::string DefaultSystemStoreFolder();
std::string DefaultPkcs11Module();

TCertificateSource SourceOf(const ICertificateSettings& aSettings);

// What the files behind a source look like now (identity, size and times of
// the PKCS#12 file, of every file of a store folder, or of the PKCS#11
// module): a loaded certificate is reused only while this stays the same.
std::string SourceFingerprint(const TCertificateSource& aSource);

// A certificate with its private key. The key may live on a token; the token
// stays open while the object lives.
struct TLoadedCertificate {
  X509Ptr Cert;
  EvpPkeyPtr Key;
  std::shared_ptr<void> KeepAlive;
  // The key as the signing library holds it, made on first use by one thread.
  mutable std::shared_ptr<void> SigningKey;
  mutable bool ExternalKey = false;
};

// Finds and opens the certificate; raises EkroVexaException naming the cause
// (missing file or entry, wrong password or PIN, no private key).
std::shared_ptr<TLoadedCertificate> LoadCertificate(const TCertificateSource& aSource);
// Raises when the certificate is outside its validity dates (now from kro::Now()).
void CheckValidity(X509* aCert);
std::vector<std::string> ListStoreCertificates(const TCertificateSource& aSource);
bool RemoveStoreCertificate(const TCertificateSource& aSource, const std::string& aName);

TDateTime NotBefore(X509* aCert);
TDateTime NotAfter(X509* aCert);
std::string SubjectCN(X509* aCert);

// The algorithms of the signatures the authorities take.
constexpr const char* kDSigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";

// RSA-SHA1 (PKCS #1 v1.5) of aData by the key wherever it lives, in base64.
std::string RsaSha1Base64(EVP_PKEY* aKey, std::string_view aData);

// Signs as described at IkroVexaX::SignXmlById: from the text when
// SignCanonicalText can, otherwise through the XML signature library.
std::string SignXml(const std::string& aXml, const std::string& aElement, const std::string& aId,
                    const TLoadedCertificate& aCertificate);
// aId without the "#"; the certificate has an RSA key.
std::string SignXmlThroughXmlSec(const std::string& aXml, const std::string& aElement, const std::string& aId,
                                 const TLoadedCertificate& aCertificate);
// The same bytes as SignXmlThroughXmlSec, when the document is already in the
// form C14N writes and the serialiser keeps (the notes the library writes);
// nothing for any other text, which then needs the library.
std::optional<std::string> SignCanonicalText(const std::string& aXml, const std::string& aElement,
                                             const std::string& aId, const TLoadedCertificate& aCertificate);
// End of what precedes the root element (BOM, declaration, comments,
// processing instructions, doctype); the signed text keeps it byte for byte.
size_t PrologLength(std::string_view aXml);

struct THttpOptions {
  long TimeoutMs = 60000;
  bool Verify = true;
  bool Tls12 = false;
  std::string CABundle;
  std::string Proxy, ProxyUser, ProxyPassword;
  const TLoadedCertificate* Client = nullptr;  // mutual TLS when set
};

// Server verification (system store plus CABundle, or none) and the client
// certificate for one curl handle; the object must outlive the transfer.
struct TTlsSetup {
  bool Verify = true;
  std::string CABundle;
  const TLoadedCertificate* Client = nullptr;
};
void SetupTls(CURL* aCurl, const TTlsSetup& aSetup);
// The URL without user and password, for messages.
std::string UrlForMessages(const std::string& aURL);

std::string PostSoap(const std::string& aURL, const std::string& aContent, const std::string& aSoapAction,
                     const THttpOptions& aOptions);
// GET over HTTPS; the body, at most aMaxBytes.
std::string HttpsGet(const std::string& aURL, const THttpOptions& aOptions, size_t aMaxBytes);
// The INI member of a zip archive in memory.
std::string ExtractIniMember(const std::string& aZip, const std::string& aTargetFileName);
// Writes through a temporary file in the same folder and a rename.
void ReplaceFileAtomically(const std::string& aFileName, const std::string& aContent);

struct TMailMessage {
  std::string Server;
  int Port = 0;
  bool Authentication = false;
  std::string Login, Password;
  std::string From;
  std::vector<std::string> To, CC, BCC;
  std::string Subject, Body;
  bool Html = false;
  std::vector<std::string> Attachments;
  long TimeoutMs = 60000;
  std::string CABundle;
};

// The message as it goes on the wire (headers and MIME body), without BCC.
std::string BuildMimeMessage(const TMailMessage& aMessage, const std::string& aBoundary,
                             const std::string& aDate, const std::string& aMessageId);
void SendMail(const TMailMessage& aMessage);

}  // namespace kro::vexax
