// Harness for the loopback authority peer: certificates made with the openssl
// command, the peer process, HTTPS posts through libcurl and small XML helpers.
#pragma once

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kroTestSupport.h"

namespace kro::test::authority {

// kNFe is the namespace of the documents. kWsdl is only a prefix and keeps its final slash,
// because service names are appended to it directly.
inline const std::string kNFe = "http://www.portalfiscal.inf.br/nfe";
inline const std::string kWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";

// A missing or unreadable file gives an empty string, not an error, so Run and Stderr can quote a
// log that was never written.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The stream closes on return, so a command started next sees the
// complete text.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs a shell command made only of our own temp paths; output goes to a log.
inline void Run(const std::string& command, const std::string& log) {
  // The log is appended to, so commands sharing one keep their earlier output, and a failure
  // message quotes all of it.
  const std::string full = command + " >>" + log + " 2>&1";
  if (std::system(full.c_str()) != 0)
    throw std::runtime_error("command failed: " + command + "\n" + ReadText(log));
}

// ---- XML ---------------------------------------------------------------------

struct XmlDocDeleter {
  // Frees the whole tree, so node pointers taken from the document must not be used after its
  // XmlDoc is gone.
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocDeleter>;

// Malformed text gives an empty pointer, and the parser prints nothing. XPathTexts accepts that
// null and returns no texts. XML_PARSE_NONET keeps the parser from fetching anything over the
// network.
inline XmlDoc ParseXml(const std::string& text) {
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "answer.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Texts of the nodes an XPath expression selects (no namespaces registered:
// the expressions use local-name()).
inline std::vector<std::string> XPathTexts(xmlDoc* doc, const std::string& expr) {
  std::vector<std::string> out;
  if (!doc) return out;
  xmlXPathContext* ctx = xmlXPathNewContext(doc);
  xmlXPathObject* obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
  // An expression such as string(//x) yields one string, not nodes, and becomes a single entry
  // even when it is empty. Numbers and booleans carry no node set and give no entries.
  if (obj && obj->type == XPATH_STRING) {
    out.emplace_back(reinterpret_cast<char*>(obj->stringval));
  } else if (obj && obj->nodesetval) {
    for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
      xmlChar* c = xmlNodeGetContent(obj->nodesetval->nodeTab[i]);
      // A node without content still adds an empty entry, so the size of the result equals the
      // number of nodes selected.
      out.emplace_back(c ? reinterpret_cast<char*>(c) : "");
      xmlFree(c);
    }
  }
  xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  return out;
}

// An empty result can mean either that nothing matched or that the first match has no text; use
// XPathTexts where the difference matters.
inline std::string XPathText(xmlDoc* doc, const std::string& expr) {
  auto all = XPathTexts(doc, expr);
  return all.empty() ? std::string() : all.front();
}

// The node returned still belongs to doc: freeing the XPath object releases the set, not the nodes
// in it. Null when nothing matches.
inline xmlNode* XPathNode(xmlDoc* doc, const std::string& expr) {
  xmlXPathContext* ctx = xmlXPathNewContext(doc);
  xmlXPathObject* obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
  xmlNode* node =
      (obj && obj->nodesetval && obj->nodesetval->nodeNr > 0) ? obj->nodesetval->nodeTab[0] : nullptr;
  xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  return node;
}

// The first element named aLocalName copied into a document of its own and
// validated against a schema file; empty when valid, else the first error.
inline std::string ValidateElement(xmlDoc* doc, const std::string& localName, const std::string& xsd) {
  // The name goes between single quotes in the expression, so it must not contain one.
  xmlNode* node = XPathNode(doc, "//*[local-name()='" + localName + "']");
  if (!node) return "no element " + localName;
  XmlDoc own(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  // The 1 asks for a deep copy with attributes and namespaces. The new document owns the copy, and
  // the caller's document stays unchanged.
  xmlDocSetRootElement(own.get(), xmlDocCopyNode(node, own.get(), 1));
  // A round trip gives the copy clean namespace declarations of its own.
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemory(own.get(), &mem, &size);
  XmlDoc fresh = ParseXml(std::string(reinterpret_cast<char*>(mem), size));
  xmlFree(mem);
  xmlSchemaParserCtxt* pctx = xmlSchemaNewParserCtxt(xsd.c_str());
  xmlSchema* schema = xmlSchemaParse(pctx);
  xmlSchemaFreeParserCtxt(pctx);
  if (!schema) return "schema did not compile: " + xsd;
  std::string error;
  xmlSchemaValidCtxt* vctx = xmlSchemaNewValidCtxt(schema);
  // The lambda captures nothing, so it converts to the C callback type; the address of error
  // reaches it as user. Only the first message is kept, since later ones often just follow from
  // it.
  xmlSchemaSetValidStructuredErrors(
      vctx,
      [](void* user, xmlErrorPtr e) {
        auto* s = static_cast<std::string*>(user);
        if (s->empty() && e && e->message) *s = e->message;
      },
      &error);
  int rc = xmlSchemaValidateDoc(vctx, fresh.get());
  xmlSchemaFreeValidCtxt(vctx);
  xmlSchemaFree(schema);
  // Ensures a failure without a message is still not returned as the empty string, which means
  // valid.
  if (rc != 0 && error.empty()) error = "invalid";
  return rc == 0 ? std::string() : error;
}

// ---- compression -------------------------------------------------------------

inline std::string GzipBase64(const std::string& text) {
  // Window bits of 15 + 16 ask zlib for a gzip header and trailer instead of the zlib ones.
  // GunzipBase64 passes the same sum and so accepts gzip only.
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The whole input is given at once and the buffer is sized from deflateBound, so one call with
  // Z_FINISH has to reach Z_STREAM_END; any other result is raised below, after the stream is
  // released.
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  // Every 3 bytes, or part of 3, become 4 characters, and EVP_EncodeBlock adds a terminating NUL.
  // For 10 bytes that is 4 * 4 + 1 = 17, and the resize to the returned 16 drops the NUL.
  std::string b64(4 * ((out.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(out.size()));
  b64.resize(n);
  return b64;
}

inline std::string GunzipBase64(const std::string& b64) {
  std::string packed(b64.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(packed.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) throw std::runtime_error("not base64");
  // For "QQ==" the decoder returns 3 bytes, and the two padding signs bring n down to the 1 real
  // byte. Without this, zero bytes would follow the gzip data.
  for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) --n;  // EVP_DecodeBlock counts the padding
  packed.resize(n);
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  // Each round empties up to one buffer into out. Truncated input ends the loop with Z_BUF_ERROR
  // once no progress is possible, and is then refused because the end of the stream was not
  // reached.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("not gzip");
  return out;
}

// ---- HTTPS -------------------------------------------------------------------

struct Reply {
  // code tells whether the transfer worked and status what the server answered. An HTTP error such
  // as 500 still leaves code at CURLE_OK, so tests check both; status stays 0 when no response
  // arrived.
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  // Wall time of the transfer, connection and TLS handshake included, since Post uses a new handle
  // for each request.
  double seconds = 0;
};

struct ClientCert {
  std::string cert, key;  // empty: none
};

inline Reply Post(const std::string& url, const std::string& contentType, const std::string& body,
                  const std::string& caFile, const ClientCert& client, long timeoutMs = 20000) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
  // A header with no value removes the one libcurl would add itself. Otherwise a larger body could
  // wait for a "100 Continue" before being sent.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps this pointer and does not copy the data; body outlives the transfer because the
  // call below is synchronous. The explicit size lets it contain NUL bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  // With an empty cert the request presents no client certificate, which lets a test see how the
  // peer treats an anonymous caller.
  if (!client.cert.empty()) {
    curl_easy_setopt(c, CURLOPT_SSLCERT, client.cert.c_str());
    curl_easy_setopt(c, CURLOPT_SSLKEY, client.key.c_str());
  }
  // The plus sign turns the lambda into a plain function pointer, which a variadic function such
  // as curl_easy_setopt needs. Returning less than s * n would make libcurl abort the transfer.
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) -> size_t {
        static_cast<std::string*>(u)->append(p, s * n);
        return s * n;
      });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  auto t0 = std::chrono::steady_clock::now();
  r.code = curl_easy_perform(c);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return r;
}

// SOAP 1.2 carries the action as a parameter of the content type, not in a separate SOAPAction
// header.
inline std::string SoapContentType(const std::string& action) {
  return "application/soap+xml; charset=utf-8; action=\"" + action + "\"";
}

// A SOAP 1.2 envelope; the older layouts carry the nfeCabecMsg header.
inline std::string Envelope(const std::string& serviceNs, const std::string& document,
                            const std::string& layout = "4.00", const std::string& message = "nfeDadosMsg") {
  // Stays empty for layout 4.00. For any other layout, such as "3.10", it holds the header block
  // with that text as versaoDados.
  std::string header;
  if (layout != "4.00")
    header = "<soap:Header><nfeCabecMsg xmlns=\"" + serviceNs + "\"><cUF>35</cUF><versaoDados>" + layout +
             "</versaoDados></nfeCabecMsg></soap:Header>";
  // The document is inserted as it stands, so it must be well-formed and have no XML declaration
  // of its own; WithoutDeclaration removes one.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">" +
         header + "<soap:Body><" + message + " xmlns=\"" + serviceNs + "\">" + document + "</" + message +
         "></soap:Body></soap:Envelope>";
}

// The file name contains the same key as kNoteKey, which NoteTemplate uses by default; change the
// two together.
inline const std::string kNoteFixture = "fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml";
inline const std::string kNoteKey = "26180875335849000115550010000016871192213331";

// The fixture's note turned into a signing template: digest, signature value
// and certificate emptied, the reference pointed at the note's Id.
inline std::string NoteTemplate(const std::string& cnf = "", const std::string& key = kNoteKey) {
  XmlDoc proc(xmlReadFile(SharedFile(kNoteFixture).c_str(), nullptr, XML_PARSE_NONET));
  if (!proc) throw std::runtime_error("fixture note not readable");
  xmlNode* nfe = XPathNode(proc.get(), "//*[local-name()='NFe']");
  XmlDoc doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  // The note is copied out of its surrounding document, so the template has NFe as its root and
  // does not depend on proc.
  xmlDocSetRootElement(doc.get(), xmlDocCopyNode(nfe, doc.get(), 1));
  for (const char* name : {"DigestValue", "SignatureValue"})
    xmlNodeSetContent(XPathNode(doc.get(), std::string("//*[local-name()='") + name + "']"), nullptr);
  xmlNode* x509 = XPathNode(doc.get(), "//*[local-name()='X509Data']");
  // Unlinking moves children on to the next sibling, so the loop ends when none is left. An
  // unlinked node no longer belongs to the tree and has to be freed here.
  while (x509->children) {
    xmlNode* c = x509->children;
    xmlUnlinkNode(c);
    xmlFreeNode(c);
  }
  // The URI has to be "#" plus the Id set just below, or the signer cannot resolve the reference.
  // Both are built from the same key for that reason.
  xmlSetProp(XPathNode(doc.get(), "//*[local-name()='Reference']"), reinterpret_cast<const xmlChar*>("URI"),
             reinterpret_cast<const xmlChar*>(("#NFe" + key).c_str()));
  xmlSetProp(XPathNode(doc.get(), "//*[local-name()='infNFe']"), reinterpret_cast<const xmlChar*>("Id"),
             reinterpret_cast<const xmlChar*>(("NFe" + key).c_str()));
  // Gives the note a different cNF, and so different signed content, while the key in the Id stays
  // as passed.
  if (!cnf.empty())
    xmlNodeSetContent(XPathNode(doc.get(), "//*[local-name()='ide']/*[local-name()='cNF']"),
                      reinterpret_cast<const xmlChar*>(cnf.c_str()));
  xmlChar* mem = nullptr;
  int size = 0;
  // The dump starts with an XML declaration. Sign removes it from its result; other users who
  // embed the template have to strip it themselves.
  xmlDocDumpMemory(doc.get(), &mem, &size);
  std::string text(reinterpret_cast<char*>(mem), size);
  xmlFree(mem);
  return text;
}

// An authorisation batch of version 4.00 holding the notes.
inline std::string Batch(const std::string& notes, const std::string& indSinc = "0") {
  // The notes are joined in unchanged, one or several in a row. Each must already be free of its
  // XML declaration, and a signed one must not be reformatted.
  return "<enviNFe xmlns=\"" + kNFe + "\" versao=\"4.00\"><idLote>1</idLote><indSinc>" + indSinc +
         "</indSinc>" + notes + "</enviNFe>";
}

// Only the declaration and the line breaks at the start are removed. Everything from the first
// other character on is left alone, so a signature over the content still holds.
inline std::string WithoutDeclaration(std::string xml) {
  if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
  while (!xml.empty() && (xml.front() == '\n' || xml.front() == '\r')) xml.erase(0, 1);
  return xml;
}

// ---- the peer process ----------------------------------------------------------

class AuthorityPeer {
 public:
  // Makes the certificates and starts the peer with the servers-file sections
  // aUfs; throws when it does not come up.
  void Start(const std::string& aUfs = "SP,MG") {
    namespace fs = std::filesystem;
    // The process id keeps test programs running side by side apart, and anything left under a
    // reused id is cleared first. The final slash matters: every path below is made by plain
    // concatenation.
    dir_ = (fs::temp_directory_path() / ("kro-authority-" + std::to_string(::getpid()))).string() + "/";
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "log");
    const std::string log = dir_ + "openssl.log";
    const std::string ossl = "openssl ";
    auto caCert = [&](const std::string& name) {
      Run(ossl + "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" +
              name + " CA' -keyout " + dir_ + name + "-ca.key -out " + dir_ + name +
              "-ca.pem -addext basicConstraints=critical,CA:TRUE -addext " +
              "keyUsage=critical,keyCertSign,cRLSign",
          log);
    };
    // EC keys are quick to make; the signers' keys are RSA, as the note signature asks.
    auto leaf = [&](const std::string& ca, const std::string& name, const std::string& subject,
                    const std::string& ext, const std::string& keyType) {
      // openssl x509 -req does not take extensions over from the request by default, so they are
      // handed to it in this file.
      WriteText(dir_ + name + ".ext", ext);
      Run(ossl + "req -newkey " + keyType + " -nodes -subj '" + subject + "' -keyout " + dir_ + name +
              ".key -out " + dir_ + name + ".csr",
          log);
      Run(ossl + "x509 -req -days 2 -in " + dir_ + name + ".csr -CA " + dir_ + ca + "-ca.pem -CAkey " + dir_ +
              ca + "-ca.key -CAcreateserial -extfile " + dir_ + name + ".ext -out " + dir_ + name + ".pem",
          log);
    };
    // Used as the value of -newkey; the shell splits it, so the curve option becomes an argument
    // of its own.
    const std::string kEc = "ec -pkeyopt ec_paramgen_curve:prime256v1";
    // Only test-ca.pem is given to the peer. The "stranger" certificate is well formed but issued
    // by "other", so it chains to an authority the peer was not told about.
    caCert("test");
    caCert("other");
    leaf("test", "server", "/CN=localhost",
         "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n", kEc);
    leaf("test", "client", "/CN=EMPRESA DE TESTE:58716523000119",
         "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation,keyEncipherment\n"
         "extendedKeyUsage=clientAuth,emailProtection\n",
         "rsa:2048");
    leaf("other", "stranger", "/CN=ESTRANHO:00000000000191",
         "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=clientAuth\n", "rsa:2048");

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    const std::string script = SourceDir() + "tests/peers/authority/authority_service.py";
    std::vector<std::string> args = {
        "/usr/bin/python3", script, "--cert", dir_ + "server.pem", "--key", dir_ + "server.key", "--ca",
        dir_ + "test-ca.pem", "--schemas", SharedDir() + "schemas", "--log-dir", dir_ + "log",
        "--write-servers-ini", dir_ + "servers.ini", "--uf", aUfs,
        // The register action of the 2.00 clients is the bare namespace.
        "--accept-action", "CadConsulta2=" + kWsdl + "CadConsultaCadastro2", "--accept-action",
        "NfeRecepcao4=" + kWsdl + "NfeAutorizacao4/NfeAutorizacaoLote"};
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // no peer outlives a crashed test
      // The peer's standard output becomes the pipe on which the parent waits for the port line;
      // its standard error goes to a file that Stderr() reads.
      dup2(out[1], 1);
      int err = open((dir_ + "peer.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv failed. _exit skips the exit handlers and the buffered output copied
      // from the parent, and the closed pipe makes the parent report that the peer ended.
      _exit(127);
    }
    // The parent must drop its write end. While it stayed open, read would never see the end of
    // the pipe, and a peer that died early would be noticed only at the deadline.
    close(out[1]);
    out_ = out[0];
    std::string line;
    // One limit of 30 seconds covers all the reads together; the time left is worked out afresh
    // each round, so output arriving in pieces does not extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count());
      if (left <= 0 || poll(&p, 1, left) <= 0) throw std::runtime_error("peer did not start: " + Stderr());
      char buf[256];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("peer ended: " + Stderr());
      line.append(buf, n);
    }
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("unexpected peer output: " + line);
    // The line break after the number stops the conversion: "PORT 8443\n" gives 8443.
    port_ = std::stoi(line.substr(5));
    // Read only now because the peer writes this file itself; it has to be complete before the
    // port line is printed.
    ReadServers();
  }

  // Tests call this when done, also after a Start that threw. The wait reaps the child and ensures
  // it has ended before its directory is deleted. A second call finds both handles at -1 and does
  // no harm.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (!dir_.empty()) {
      // With an error code the removal does not throw, so leftover files cannot fail a test during
      // clean-up.
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  std::string Stderr() const { return ReadText(dir_ + "peer.stderr"); }
  const std::string& Dir() const { return dir_; }
  std::string Ca() const { return dir_ + "test-ca.pem"; }
  ClientCert Client() const { return {dir_ + "client.pem", dir_ + "client.key"}; }
  ClientCert Stranger() const { return {dir_ + "stranger.pem", dir_ + "stranger.key"}; }
  std::string Base() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // URL of a servers-INI key in a section of the written servers file.
  std::string Url(const std::string& key, const std::string& section = "SP") const {
    auto it = servers_.find(section + "/" + key);
    if (it == servers_.end()) throw std::runtime_error("no servers entry " + section + "/" + key);
    return it->second;
  }
  size_t ServerEntries() const { return servers_.size(); }

  // Uses the default section "SP" and the accepted client certificate. Tests that need another
  // section or signer call Post with Url and Stranger directly.
  Reply Call(const std::string& key, const std::string& action, const std::string& envelope) const {
    return Post(Url(key), SoapContentType(action), envelope, Ca(), Client());
  }

  void Control(const std::string& json) const {
    Reply r = Post(Base() + "/control", "application/json", json, Ca(), Client());
    if (r.code != CURLE_OK || r.status != 200) throw std::runtime_error("control failed: " + r.body);
  }

  // Signs a document template (empty Signature) with the key of "client" or "stranger".
  std::string Sign(const std::string& xmlTemplate, const std::string& idNode,
                   const std::string& signer = "client") const {
    // The file names are fixed within the directory, so two calls must not run at once on the same
    // peer.
    WriteText(dir_ + "template.xml", xmlTemplate);
    // Without a DTD nothing marks Id as an identifier; --id-attr does so for idNode, and "#NFe..."
    // can then be resolved. The certificate listed after the key is available for the emptied
    // X509Data.
    Run("xmlsec1 --sign --privkey-pem " + dir_ + signer + ".key," + dir_ + signer + ".pem --id-attr:Id " +
            idNode + " --output " + dir_ + "signed.xml " + dir_ + "template.xml",
        dir_ + "xmlsec.log");
    return WithoutDeclaration(ReadText(dir_ + "signed.xml"));
  }

 private:
  void ReadServers() {
    std::ifstream in(dir_ + "servers.ini");
    std::string line, section;
    while (std::getline(in, line)) {
      // Drops the carriage return of a CRLF file, which would otherwise end up in the section name
      // or the URL.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 2 && line.front() == '[') {
        section = line.substr(1, line.size() - 2);
      } else if (auto eq = line.find('='); eq != std::string::npos) {
        // Splits at the first "=", so a value may contain more of them: under [SP], "Key=a?b=c" is
        // stored as "SP/Key" with "a?b=c". A repeated key keeps its last value.
        servers_[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
  }

  std::string dir_;
  // -1 means no child to stop. Stop must not signal it, since kill with -1 addresses every process
  // the user may signal.
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::map<std::string, std::string> servers_;
};

}  // namespace kro::test::authority
