// SOAP 1.2 over HTTPS with the client certificate, verified downloads and the
// atomic replacement of a resource file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <zip.h>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils_Internal.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro::vexax {

namespace {

// The largest real answer, a distribution answer of 50 documents, is a few
// MB; anything far above it is refused before it is parsed.
constexpr size_t kMaxSoapAnswer = 16u << 20;

// What of a fault or an answer goes into a message or a log line.
constexpr size_t kMaxFaultText = 2000;

// Ends every failed check in this unit with one exception type. Since it cannot return, the
// callers use what they have just checked without an else branch.
[[noreturn]] void Fail(const std::string& aMessage) { throw EkroVexaException(aMessage); }

// Collects one response body. The caller sets Max before the transfer; left at 0, the first byte
// received would already count as overflow.
struct TSink {
  std::string Data;
  size_t Max = 0;
  bool Overflow = false;
};

// Returning fewer bytes than were offered makes curl abort the transfer with a write error.
// Overflow records that the size limit was the cause, so the caller can tell it from other
// failures.
size_t WriteToSink(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  size_t n = size * count;
  // A body of exactly Max bytes is accepted. With Max 10 and 8 bytes held, a chunk of 2 fits,
  // while a chunk of 3 is dropped whole and ends the transfer.
  if (sink->Data.size() + n > sink->Max) {
    sink->Overflow = true;
    return 0;
  }
  sink->Data.append(data, n);
  return n;
}

// curl calls this during the transfer, before the TLS handshake, with the pointer SetupTls stored.
// Any result other than CURLE_OK stops the connection and comes back from curl_easy_perform.
CURLcode OnSslContext(CURL*, void* sslctx, void* user) {
  auto* setup = static_cast<const TTlsSetup*>(user);
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  // OpenSSL keeps its error queue per thread, so an entry left by earlier work could be taken for
  // a failure of this connection.
  ERR_clear_error();
  // The bundle adds to the system store that curl has already loaded.
  if (setup->Verify && !setup->CABundle.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (!store || X509_STORE_load_file(store, NativePath(setup->CABundle).c_str()) != 1) {
      ERR_clear_error();
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  if (setup->Client) {
    // The certificate goes in before the key, and the last call confirms that the two belong
    // together, so a mismatched pair fails here and not in the handshake.
    if (SSL_CTX_use_certificate(ctx, setup->Client->Cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, setup->Client->Key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
      ERR_clear_error();
      return CURLE_SSL_CERTPROBLEM;
    }
  }
  return CURLE_OK;
}

// The value is placed between quotes in a header line: a quote would end the parameter early, and
// a CR or LF would start another header.
std::string HeaderSafe(const std::string& aValue, const char* aWhat) {
  if (aValue.find_first_of("\r\n\"") != std::string::npos)
    Fail(Format("%s contém caracteres não permitidos", {aWhat}));
  return aValue;
}

void RequireHttps(const std::string& aURL) {
  if (!StartsText("https://", Trim(aURL)))
    Fail("Somente endereços HTTPS são aceitos: " + UrlForMessages(aURL));
}

// Settings shared by PostSoap and HttpsGet. curl keeps the addresses of sink and errorBuffer, so
// both must stay in place during the transfer; strings such as the URL are copied, which is why
// temporaries are fine.
void CommonOptions(CURL* c, const std::string& aURL, const THttpOptions& o, TSink& sink, char* errorBuffer) {
  curl_easy_setopt(c, CURLOPT_URL, Trim(aURL).c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Holds redirects to HTTPS too, which RequireHttps cannot do because it sees only the first
  // address.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.TimeoutMs);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, o.TimeoutMs);
  // This sets TLS 1.2 as the lowest version, not the only one; without the option curl's own
  // default applies.
  if (o.Tls12) curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // An empty setting means a direct connection, whatever the environment says.
  curl_easy_setopt(c, CURLOPT_PROXY, Trim(o.Proxy).c_str());
  if (!Trim(o.Proxy).empty()) {
    if (!o.ProxyUser.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, o.ProxyUser.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, o.ProxyPassword.c_str());
    }
  }
}

std::string TransportError(CURLcode rc, const char* errorBuffer, const std::string& aURL, long timeoutMs) {
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return Format("Tempo limite de %d ms esgotado na comunicação com %s", {timeoutMs, UrlForMessages(aURL)});
  // curl does not fill the buffer for every error, so an empty one falls back to the general text
  // for the code.
  std::string cause = errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(rc);
  return "Falha na comunicação com " + UrlForMessages(aURL) + ": " + cause;
}

// libxml2 keeps the prefix apart from the name, so "soap:Body" and "env:Body" both match "Body".
// The namespace itself is not compared.
bool LocalIs(xmlNode* n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Looks at direct children only and returns the first match. A null parent gives null, so calls
// can be nested without a check at each level.
xmlNode* ChildNamed(xmlNode* parent, const char* name) {
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (LocalIs(n, name)) return n;
  return nullptr;
}

std::string TextOf(xmlNode* n) { return Trim(vexa::NodeText(n)); }

// "code: reason" of a SOAP 1.2 or 1.1 Fault, or nothing when the answer has none.
std::string SoapFault(const std::string& aBody) {
  // Read as every outside text is: no DTD, no entity expansion.
  vexa::TXmlDoc doc = vexa::ParseOutsideXml(aBody);
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!LocalIs(root, "Envelope")) return {};
  xmlNode* fault = ChildNamed(ChildNamed(root, "Body"), "Fault");
  if (!fault) return {};
  std::string code, reason;
  if (xmlNode* c = ChildNamed(fault, "Code")) {  // SOAP 1.2
    code = TextOf(ChildNamed(c, "Value"));
    // Only the first Subcode level is read. Value "env:Sender", subcode "q:Bad" and reason "x"
    // give "env:Sender / q:Bad: x".
    if (xmlNode* sub = ChildNamed(ChildNamed(c, "Subcode"), "Value")) code += " / " + TextOf(sub);
    reason = TextOf(ChildNamed(ChildNamed(fault, "Reason"), "Text"));
  } else {  // SOAP 1.1
    code = TextOf(ChildNamed(fault, "faultcode"));
    reason = TextOf(ChildNamed(fault, "faultstring"));
  }
  // The result must not be empty here, because PostSoap takes an empty string to mean that there
  // was no fault.
  if (code.empty() && reason.empty()) return "sem código";
  return Utf8Excerpt(code + (reason.empty() ? "" : ": " + reason), kMaxFaultText);
}

std::string Snippet(const std::string& aBody) { return Utf8Excerpt(Trim(aBody), 300); }

}  // namespace

std::string UrlForMessages(const std::string& aURL) {
  std::string url = Trim(aURL);
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at != std::string::npos && at >= start) url.erase(start, at + 1 - start);
  return url;
}

void SetupTls(CURL* c, const TTlsSetup& setup) {
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, setup.Verify ? 1L : 0L);
  // The value 2 asks curl to match the certificate against the host name; 0 turns that check off.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, setup.Verify ? 2L : 0L);
  // A cached store would come without the bundle added below.
  curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<TTlsSetup*>(&setup));
}

std::string PostSoap(const std::string& aURL, const std::string& aContent, const std::string& aSoapAction,
                     const THttpOptions& aOptions) {
  InitLibraries();
  RequireHttps(aURL);
  std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
  if (!c) Fail("Falha ao iniciar a conexão HTTP");
  char errorBuffer[CURL_ERROR_SIZE] = {};
  TSink sink;
  sink.Max = kMaxSoapAnswer;
  CommonOptions(c.get(), aURL, aOptions, sink, errorBuffer);
  TTlsSetup tls{aOptions.Verify, aOptions.CABundle, aOptions.Client};
  SetupTls(c.get(), tls);

  std::string contentType = "Content-Type: application/soap+xml; charset=utf-8";
  if (!aSoapAction.empty()) contentType += "; action=\"" + HeaderSafe(aSoapAction, "A ação SOAP") + "\"";
  // The list goes to its owner only after both appends, since the first append creates the head
  // that the second extends.
  curl_slist* raw = curl_slist_append(nullptr, contentType.c_str());
  // A header name with no value removes the header, so curl does not hold back a larger body while
  // waiting for "100 Continue".
  raw = curl_slist_append(raw, "Expect:");
  std::unique_ptr<curl_slist, SlistFree> headers(raw);
  curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c.get(), CURLOPT_POST, 1L);
  // curl does not copy the body, so aContent must stay unchanged until the transfer ends. The
  // explicit size below spares curl from looking for a terminating zero.
  curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, aContent.data());
  curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(aContent.size()));

  CURLcode rc = curl_easy_perform(c.get());
  // Tested before rc, because an overflow also makes curl report a write error, which would hide
  // the real cause.
  if (sink.Overflow)
    Fail(Format("A resposta de %s passa do limite de %d bytes", {UrlForMessages(aURL), kMaxSoapAnswer}));
  if (rc != CURLE_OK) Fail(TransportError(rc, errorBuffer, aURL, aOptions.TimeoutMs));
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  // Looked for before the status, since servers usually send faults with an HTTP error. A 500
  // carrying a fault reports its code and reason, a 502 with an HTML page falls through to the
  // status message, and a fault sent with 200 still raises.
  if (std::string fault = SoapFault(sink.Data); !fault.empty())
    Fail(Format("SOAP Fault recebido de %s (HTTP %d): %s", {UrlForMessages(aURL), status, fault}));
  if (status < 200 || status >= 300)
    Fail(Format("Erro HTTP %d recebido de %s: %s", {status, UrlForMessages(aURL), Snippet(sink.Data)}));
  return sink.Data;
}

std::string HttpsGet(const std::string& aURL, const THttpOptions& aOptions, size_t aMaxBytes) {
  InitLibraries();
  RequireHttps(aURL);
  std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
  if (!c) Fail("Falha ao iniciar a conexão HTTP");
  char errorBuffer[CURL_ERROR_SIZE] = {};
  TSink sink;
  sink.Max = aMaxBytes;
  CommonOptions(c.get(), aURL, aOptions, sink, errorBuffer);
  // Downloads verify the server whatever aOptions.Verify says, and never present the client
  // certificate.
  TTlsSetup tls{true, aOptions.CABundle, nullptr};
  SetupTls(c.get(), tls);
  curl_easy_setopt(c.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 5L);
  CURLcode rc = curl_easy_perform(c.get());
  if (sink.Overflow)
    Fail(Format("O recurso %s passa do limite de %d bytes", {UrlForMessages(aURL), aMaxBytes}));
  if (rc != CURLE_OK) Fail(TransportError(rc, errorBuffer, aURL, aOptions.TimeoutMs));
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  // Stricter than PostSoap: another success status, such as 204 or 206, does not stand for a
  // complete file.
  if (status != 200) Fail(Format("Erro HTTP %d ao baixar %s", {status, UrlForMessages(aURL)}));
  return sink.Data;
}

std::string ExtractIniMember(const std::string& aZip, const std::string& aTargetFileName) {
  constexpr zip_uint64_t kMaxMember = 16u << 20;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, and libzip reads from it directly, so aZip must
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(aZip.data(), aZip.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    // Opening takes over the source only when it succeeds; after a failure it still has to be
    // freed here.
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    Fail("O recurso baixado não é um arquivo zip válido");
  }
  std::unique_ptr<zip_t, int (*)(zip_t*)> guard(archive, zip_close);
  zip_error_fini(&error);
  // The member named like the target wins; otherwise the archive's only INI.
  zip_int64_t chosen = -1, iniCount = 0, lastIni = -1;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name || std::string(name).ends_with("/")) continue;
    // Only the last part of the name counts, so a member inside a folder of the archive can match
    // too.
    std::string base = ExtractFileName(NativePath(name));
    if (SameText(base, aTargetFileName)) {
      chosen = i;
      break;
    }
    if (EndsText(".ini", base)) {
      ++iniCount;
      lastIni = i;
    }
  }
  // For target "a.ini", an archive with "x/b.ini" and "c.txt" yields "x/b.ini". With two INI files
  // and no match the choice would be a guess, so it raises.
  if (chosen < 0 && iniCount == 1) chosen = lastIni;
  if (chosen < 0) Fail("O arquivo zip baixado não contém o arquivo INI " + aTargetFileName);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(chosen), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    Fail("Não foi possível ler o arquivo INI do zip baixado");
  // Checked before the buffer is allocated, because a small archive can declare a huge member.
  if (st.size > kMaxMember) Fail("O arquivo INI do zip baixado é grande demais");
  if (st.size == 0) Fail("O arquivo INI do zip baixado está vazio");
  zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(chosen), 0);
  if (!member) Fail("Não foi possível ler o arquivo INI do zip baixado");
  std::string content(static_cast<size_t>(st.size), '\0');
  zip_int64_t got = zip_fread(member, content.data(), st.size);
  // Closed before the result is tested, so that the exception below does not leave the member
  // open.
  zip_fclose(member);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    Fail("O arquivo INI do zip baixado está corrompido");
  return content;
}

void ReplaceFileAtomically(const std::string& aFileName, const std::string& aContent) {
  std::string folder = ExtractFilePath(aFileName);
  if (folder.empty()) folder = "./";
  if (!DirectoryExists(folder) && !ForceDirectories(folder)) Fail("Não foi possível criar a pasta " + folder);
  // The temporary file shares the target's folder because a rename replaces a file atomically only
  // within one file system.
  std::string pattern = folder + "." + ExtractFileName(aFileName) + ".XXXXXX";
  // mkstemp writes the generated name over the X's, so from here on pattern holds the real path
  // used by rename and unlink.
  int fd = mkstemp(pattern.data());
  if (fd < 0) Fail("Não foi possível criar arquivo temporário em " + folder + ": " + std::strerror(errno));
  struct stat old {};
  // An existing file keeps its permissions: the mask drops the file type bits, turning 0100640
  // into 0640. A new file gets 0644 in place of mkstemp's private mode.
  mode_t mode = ::stat(aFileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  bool ok = fchmod(fd, mode) == 0;
  // write may accept only part of the data: if 6 of 10 bytes go out, the next round sends the
  // other 4. Empty content skips the loop and produces an empty file.
  for (size_t done = 0; ok && done < aContent.size();) {
    ssize_t n = ::write(fd, aContent.data() + done, aContent.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data reaches the disk before the rename, so a crash cannot leave the final name pointing
  // at a partly written file.
  ok = ok && ::fsync(fd) == 0;
  int err = errno;
  // close stands first so that it runs even after an earlier failure; the other order would leak
  // the descriptor.
  ok = ::close(fd) == 0 && ok;
  // The rename is tried only when every step before it succeeded, so on failure the old file stays
  // as it was and only the temporary one is removed.
  if (!ok || ::rename(pattern.c_str(), aFileName.c_str()) != 0) {
    // With ok still true it was the rename that failed, and its errno must be saved before unlink
    // can change it.
    if (ok) err = errno;
    ::unlink(pattern.c_str());
    Fail("Não foi possível gravar " + aFileName + ": " + std::strerror(err));
  }
}

}  // namespace kro::vexax
