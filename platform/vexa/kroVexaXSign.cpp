// Enveloped XML signature of one element, as the NF-e authorities require:
// C14N 1.0, enveloped-signature then C14N transforms, SHA-1 digest, RSA-SHA1,
// the signer's certificate alone in KeyInfo, nothing added but the Signature.
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils_Internal.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro::vexax {

namespace {

// Signs one element of an XML text and returns the text with a Signature placed right after that
// element. SignXml checks the request and tries SignCanonicalText; only when that yields nothing
// does SignXmlThroughXmlSec parse the document, add an empty template and let xmlsec fill it. A
// key xmlsec can't sign with takes one more step, in which SignWithExternalKey replaces the
// signature value once the digest is in place. The xmlsec key is built once and kept in the
// certificate object for later calls. Finally the tree is written out between the caller's own
// prolog and trailing white space.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// This and the next three are deleters for unique_ptr, so that a throw halfway through signing
// still releases the C objects.
struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct DSigCtxFree {
  void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct XmlCharFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};
struct BufferFree {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

// Keeps libxml2's messages of this thread for the exception instead of stderr.
class XmlErrorCapture {
 public:
  // Remembers the handler that was active and puts it back on destruction, so nested captures must
  // end in the reverse order of their start.
  XmlErrorCapture() : FOldFunc(xmlStructuredError), FOldCtx(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, &XmlErrorCapture::Handler);
  }
  ~XmlErrorCapture() { xmlSetStructuredErrorFunc(FOldCtx, FOldFunc); }
  // libxml2 holds the address of this object as its context, so it must stay where it was created.
  XmlErrorCapture(const XmlErrorCapture&) = delete;
  XmlErrorCapture& operator=(const XmlErrorCapture&) = delete;
  const std::string& First() const { return FFirst; }

 private:
  static void Handler(void* ctx, xmlErrorPtr error) {
    auto* self = static_cast<XmlErrorCapture*>(ctx);
    // Only the first message is kept, since later ones are often just consequences of it.
    if (!self->FFirst.empty() || !error || !error->message) return;
    // libxml2 ends its messages with a line break, which Trim removes before the line number is
    // added.
    self->FFirst = Trim(error->message);
    if (error->line > 0) self->FFirst += " (linha " + IntToStr(error->line) + ")";
  }
  xmlStructuredErrorFunc FOldFunc;
  void* FOldCtx;
  std::string FFirst;
};

}  // namespace

// Returns how many bytes come before the root element: byte order mark, white space, declaration,
// processing instructions, comments and DOCTYPE. For <?xml version="1.0"?> with a line break after
// it the result is 22, the offset of the root's opening bracket.
size_t PrologLength(std::string_view s) {
  size_t i = s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    size_t end = std::string::npos;
    if (s.compare(i, 2, "<?") == 0) {
      end = s.find("?>", i + 2);
      if (end != std::string::npos) end += 2;
    } else if (s.compare(i, 4, "<!--") == 0) {
      end = s.find("-->", i + 4);
      if (end != std::string::npos) end += 3;
    } else if (s.compare(i, 9, "<!DOCTYPE") == 0) {
      // Inside the brackets of an internal subset a > closes just one declaration. In <!DOCTYPE a
      // [<!ENTITY b "c">]> only the last > is met at depth 0 and ends the whole construct.
      int depth = 0;
      for (size_t j = i + 9; j < s.size(); ++j) {
        if (s[j] == '[') ++depth;
        if (s[j] == ']') --depth;
        if (s[j] == '>' && depth <= 0) {
          end = j + 1;
          break;
        }
      }
    } else {
      return i;
    }
    // An unterminated construct stops the scan at its own start, because there is no end to move
    // on to.
    if (end == std::string::npos) return i;
    i = end;
  }
}

namespace {

std::string AttrValue(xmlAttr* attr) {
  // The value may be split over several text and entity nodes; this joins them into one new
  // string, which has to be freed here. A null result counts as empty text.
  xmlChar* v = xmlNodeListGetString(attr->doc, attr->children, 1);
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

// Elements carrying an un-namespaced Id equal to aId: the one named aElement
// becomes aTarget; aCount counts them all, whatever their name.
void FindById(xmlNode* node, const std::string& aElement, const std::string& aId, xmlNode*& aTarget,
              int& aCount) {
  // Walks siblings in a loop and recurses into children, so the stack depth follows the nesting of
  // the document and not its length. The caller must pass a null target and a zero count.
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (xmlAttr* attr = xmlHasNsProp(n, X("Id"), nullptr); attr && AttrValue(attr) == aId) {
      ++aCount;
      if (!aTarget && aElement == reinterpret_cast<const char*>(n->name)) aTarget = n;
    }
    FindById(n->children, aElement, aId, aTarget, aCount);
  }
}

// The namespace is passed on explicitly and isn't declared again on the child. No text is added,
// so the template stays free of white space.
xmlNode* Child(xmlNode* parent, xmlNs* ns, const char* name, const char* algorithm = nullptr) {
  xmlNode* n = xmlNewChild(parent, ns, X(name), nullptr);
  if (algorithm) xmlNewProp(n, X("Algorithm"), X(algorithm));
  return n;
}

xmlNode* FindChild(xmlNode* parent, const char* name) {
  // Looks at direct children only and ignores their namespace. A null parent gives null, which
  // lets calls be nested without a test in between.
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0)
      return n;
  return nullptr;
}

// Removes line breaks and blanks from the text of a base64 element.
void CompactBase64(xmlNode* node) {
  if (!node) return;
  xmlChar* content = xmlNodeGetContent(node);
  std::string text;
  for (const xmlChar* p = content; p && *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') text += static_cast<char>(*p);
  xmlFree(content);
  // xmlNodeSetContent expects escaped text; base64 contains neither & nor <, so it can be passed
  // as it is.
  xmlNodeSetContent(node, X(text.c_str()));
}

// Whitespace text that the library may have put between the elements of the
// parts of the Signature that are not signed (KeyInfo and below).
void RemoveBlankText(xmlNode* node) {
  for (xmlNode* n = node->children; n;) {
    // The next sibling is fetched first because the current node may be freed below.
    xmlNode* next = n->next;
    if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    } else if (n->type == XML_ELEMENT_NODE) {
      RemoveBlankText(n);
    }
    n = next;
  }
}

[[noreturn]] void Fail(const std::string& aMessage, const std::string& aCause = {}) {
  throw EkroVexaException(aCause.empty() ? aMessage : aMessage + ": " + aCause);
}

xmlSecKeyDataPtr AdoptKey(EVP_PKEY* aKey) {
  // xmlsec takes over one reference, so an extra one is made for it and the caller's key remains
  // the caller's. If adoption fails, that extra reference is given back.
  EVP_PKEY_up_ref(aKey);
  xmlSecKeyDataPtr data = xmlSecOpenSSLEvpKeyAdopt(aKey);
  if (!data) {
    EVP_PKEY_free(aKey);
    Fail("Chave privada não aceita pela biblioteca de assinatura", TakeXmlSecError());
  }
  return data;
}

// A throw-away software key, only to let xmlsec run the references.
EVP_PKEY* StandInKey() {
  static EVP_PKEY* key = nullptr;
  static std::once_flag once;
  // Generated on first need and then shared for the life of the process. What it signs is
  // overwritten later, so the key never shows in the result.
  std::call_once(once, [] { key = EVP_RSA_gen(1024); });
  if (!key) Fail("Falha ao preparar a assinatura com chave externa", OpenSSLErrors());
  return key;
}

// RSA-SHA1 of the C14N form of SignedInfo, made by the key wherever it lives.
void SignWithExternalKey(xmlDoc* aDoc, xmlNode* aSignedInfo, xmlNode* aSignatureValue, EVP_PKEY* aKey) {
  xmlXPathContextPtr xpath = xmlXPathNewContext(aDoc);
  xpath->node = aSignedInfo;
  // The node set must name attributes and namespace nodes as well as elements, because
  // canonicalisation writes only what is in the set. The namespace axis also brings in
  // declarations inherited from ancestors, which C14N 1.0 puts on SignedInfo.
  xmlXPathObjectPtr nodes = xmlXPathEvalExpression(
      X("descendant-or-self::node() | descendant-or-self::*/@* | descendant-or-self::*/namespace::*"), xpath);
  xmlChar* c14n = nullptr;
  // A failed XPath evaluation is turned into -1, so it ends in the same error as a failed
  // canonicalisation.
  int size = nodes ? xmlC14NDocDumpMemory(aDoc, nodes->nodesetval, XML_C14N_1_0, nullptr, 0, &c14n) : -1;
  xmlXPathFreeObject(nodes);
  xmlXPathFreeContext(xpath);
  // Takes ownership before the size test, so the buffer is released on the error path too.
  std::unique_ptr<xmlChar, XmlCharFree> text(c14n);
  if (size < 0) Fail("Falha ao canonizar SignedInfo");
  const std::string b64 =
      RsaSha1Base64(aKey, std::string_view(reinterpret_cast<const char*>(c14n), static_cast<size_t>(size)));
  xmlNodeSetContent(aSignatureValue, X(b64.c_str()));
}

// The key and certificate as xmlsec holds them, made once per loaded
// certificate. The key stays inside OpenSSL (or the token): xmlsec only holds a
// reference. xmlsec sees a token key as a public key and will not sign with
// it; then it computes the references with a stand-in key, and the token signs
// the canonical SignedInfo afterwards (aExternal).
std::shared_ptr<void> MakeSigningKey(const TLoadedCertificate& aCertificate, bool& aExternal) {
  std::shared_ptr<void> key(xmlSecKeyCreate(), [](void* k) { xmlSecKeyDestroy(static_cast<xmlSecKey*>(k)); });
  if (!key.get()) Fail("Falha ao preparar a chave de assinatura", TakeXmlSecError());
  auto* xkey = static_cast<xmlSecKey*>(key.get());
  xmlSecKeyDataPtr keyData = AdoptKey(aCertificate.Key.get());
  // The type is a set of bits; without the private bit xmlsec can't sign with this key, even
  // though OpenSSL may be able to.
  aExternal = !(xmlSecKeyDataGetType(keyData) & xmlSecKeyDataTypePrivate);
  if (aExternal) {
    xmlSecKeyDataDestroy(keyData);
    keyData = AdoptKey(StandInKey());
  }
  // Until this call succeeds the key data belongs to this function, hence the destroy on failure;
  // afterwards the xmlsec key owns it.
  if (xmlSecKeySetValue(xkey, keyData) < 0) {
    xmlSecKeyDataDestroy(keyData);
    Fail("Chave privada não aceita pela biblioteca de assinatura", TakeXmlSecError());
  }
  xmlSecKeyDataPtr x509Data = xmlSecKeyDataCreate(xmlSecOpenSSLKeyDataX509Id);
  // The same change of owner applies here: the X509 data is destroyed on failure only if it was
  // created and not yet adopted.
  if (!x509Data || xmlSecKeyAdoptData(xkey, x509Data) < 0) {
    if (x509Data) xmlSecKeyDataDestroy(x509Data);
    Fail("Certificado não aceito pela biblioteca de assinatura", TakeXmlSecError());
  }
  // KeyInfo carries the signer's certificate alone, not its chain.
  for (int i = 0; i < 2; ++i) {
    // Each pass needs a copy of its own, because a successful adoption takes the certificate over.
    // The first pass sets it as the key's certificate, the second adds it to the certificates of
    // the X509 data.
    X509* copy = X509_dup(aCertificate.Cert.get());
    int rc = i == 0 ? xmlSecOpenSSLKeyDataX509AdoptKeyCert(x509Data, copy)
                    : xmlSecOpenSSLKeyDataX509AdoptCert(x509Data, copy);
    if (rc < 0) {
      X509_free(copy);
      Fail("Certificado não aceito pela biblioteca de assinatura", TakeXmlSecError());
    }
  }
  return key;
}

}  // namespace

// Signs in two calls: the first, without a buffer, only asks for the largest possible size. A
// 2048-bit key gives 256 bytes, or 344 base64 characters.
std::string RsaSha1Base64(EVP_PKEY* aKey, std::string_view aData) {
  std::string signature;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(aData.data());
  bool ok = md && EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, aKey) == 1 &&
            EVP_DigestSign(md, nullptr, &length, data, aData.size()) == 1;
  if (ok) {
    signature.resize(length);
    ok = EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &length, data,
                        aData.size()) == 1;
    // The second call reports the length really written, which may be below the maximum.
    signature.resize(length);
  }
  // Released before the test because Fail throws and the context has no owning object.
  EVP_MD_CTX_free(md);
  if (!ok) Fail("Falha ao assinar com a chave do token", OpenSSLErrors());
  return vexa::Base64(signature);
}

namespace {

// Runs at the start of both signing routes, since SignXmlThroughXmlSec can also be called
// directly. The key must be tested for null before its type is read.
void CheckSignRequest(const std::string& aXml, const std::string& aElement, const std::string& aId,
                      const TLoadedCertificate& aCertificate) {
  if (Trim(aXml).empty()) Fail("XML a assinar está vazio");
  if (aId.empty()) Fail("Id do elemento a assinar não informado");
  if (aElement.empty()) Fail("Elemento a assinar (XmlElement) não informado");
  if (!aCertificate.Key || !aCertificate.Cert) Fail("Certificado sem chave privada para assinar");
  if (EVP_PKEY_base_id(aCertificate.Key.get()) != EVP_PKEY_RSA)
    Fail("A chave do certificado não é RSA: a assinatura RSA-SHA1 não é possível");
  if (!vexa::AttributesWithinLimit(aXml))
    Fail("XML a assinar inválido", "um elemento com atributos ou declarações de namespace demais");
}

}  // namespace

std::string SignXml(const std::string& aXml, const std::string& aElement, const std::string& aId,
                    const TLoadedCertificate& aCertificate) {
  // The id may come in the form of a reference: #NFe1 and NFe1 name the same element.
  const std::string id = !aId.empty() && aId[0] == '#' ? aId.substr(1) : aId;
  CheckSignRequest(aXml, aElement, id, aCertificate);
  if (auto signed_ = SignCanonicalText(aXml, aElement, id, aCertificate)) return *std::move(signed_);
  return SignXmlThroughXmlSec(aXml, aElement, id, aCertificate);
}

// Expects the id without a leading #, as it is compared with the attribute and gets the # only in
// the Reference.
std::string SignXmlThroughXmlSec(const std::string& aXml, const std::string& aElement, const std::string& id,
                                 const TLoadedCertificate& aCertificate) {
  InitLibraries();
  CheckSignRequest(aXml, aElement, id, aCertificate);

  XmlErrorCapture errors;
  // No network, no DTD loading, no entity expansion: outside XML.
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlReadMemory(aXml.data(), static_cast<int>(aXml.size()), nullptr, "UTF-8", XML_PARSE_NONET));
  if (!doc) Fail("XML a assinar inválido", errors.First());
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) Fail("XML a assinar inválido", "sem elemento raiz");

  xmlNode* target = nullptr;
  int count = 0;
  FindById(root, aElement, id, target, count);
  if (!target) Fail(Format("Elemento %s com Id \"%s\" não encontrado no XML", {aElement, id}));
  // An id used twice would leave it unclear which element the Reference means, so it is refused
  // even if the other element has a different name.
  if (count > 1) Fail(Format("O Id \"%s\" aparece em mais de um elemento do XML", {id}));
  if (!target->parent || target->parent->type != XML_ELEMENT_NODE)
    Fail(Format(
        "O elemento %s não pode ser a raiz do XML assinado: a assinatura vai dentro do elemento que o contém",
        {aElement}));
  xmlAttr* idAttr = xmlHasNsProp(target, X("Id"), nullptr);
  // Without a DTD that says so, libxml2 doesn't treat Id as an identifier, and xmlsec couldn't
  // resolve the reference. The lookup comes first because an id already registered can't be added
  // again.
  if (!xmlGetID(doc.get(), X(id.c_str())) && !xmlAddID(nullptr, doc.get(), X(id.c_str()), idAttr))
    Fail(Format("Não foi possível registrar o Id \"%s\"", {id}));

  // The template, built without any whitespace between its elements.
  xmlNode* signature = xmlNewDocNode(doc.get(), nullptr, X("Signature"), nullptr);
  xmlNs* ns = xmlNewNs(signature, X(kDSigNs), nullptr);
  xmlSetNs(signature, ns);
  // Linked in before anything is computed, because the namespaces in scope at this place become
  // part of the canonical SignedInfo. From here on the document owns the node.
  xmlAddNextSibling(target, signature);
  xmlNode* signedInfo = Child(signature, ns, "SignedInfo");
  Child(signedInfo, ns, "CanonicalizationMethod", kC14N);
  Child(signedInfo, ns, "SignatureMethod", kRsaSha1);
  xmlNode* reference = Child(signedInfo, ns, "Reference");
  xmlNewProp(reference, X("URI"), X(("#" + id).c_str()));
  xmlNode* transforms = Child(reference, ns, "Transforms");
  // The order counts: the signature is taken out first and the remainder is then canonicalised.
  Child(transforms, ns, "Transform", kEnveloped);
  Child(transforms, ns, "Transform", kC14N);
  Child(reference, ns, "DigestMethod", kSha1);
  // Left empty like SignatureValue and X509Certificate; xmlsec writes its results into these
  // elements.
  Child(reference, ns, "DigestValue");
  Child(signature, ns, "SignatureValue");
  xmlNode* keyInfo = Child(signature, ns, "KeyInfo");
  Child(Child(keyInfo, ns, "X509Data"), ns, "X509Certificate");

  // ExternalKey has a meaning only together with SigningKey, since the same call sets both.
  if (!aCertificate.SigningKey)
    aCertificate.SigningKey = MakeSigningKey(aCertificate, aCertificate.ExternalKey);
  const bool external = aCertificate.ExternalKey;
  std::unique_ptr<xmlSecDSigCtx, DSigCtxFree> ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) Fail("Falha ao criar o contexto de assinatura", TakeXmlSecError());
  // The key is lent to the context, which would otherwise destroy it.
  ctx->signKey = static_cast<xmlSecKey*>(aCertificate.SigningKey.get());
  // Declared after the context, so it is destroyed first and clears the pointer before the context
  // is destroyed, also when an exception is thrown.
  struct Lend {
    xmlSecDSigCtx* Ctx;
    ~Lend() { Ctx->signKey = nullptr; }
  } lend{ctx.get()};
  // The error callback keeps only the first message, so an old one left on this thread would hide
  // the cause of a failure below.
  TakeXmlSecError();
  if (xmlSecDSigCtxSign(ctx.get(), signature) < 0)
    Fail("Falha ao assinar o XML", Trim(TakeXmlSecError() + " " + OpenSSLErrors()));

  // Must follow the call above: SignedInfo contains the digest, which isn't known before that.
  if (external)
    SignWithExternalKey(doc.get(), signedInfo, FindChild(signature, "SignatureValue"),
                        aCertificate.Key.get());
  // SignedInfo is left out of this cleaning because its white space is covered by the signature,
  // and changing it now would make the signature invalid.
  RemoveBlankText(keyInfo);
  CompactBase64(FindChild(signature, "SignatureValue"));
  CompactBase64(FindChild(FindChild(keyInfo, "X509Data"), "X509Certificate"));

  std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
  // No declaration is written, because the caller's own prolog is put in front below.
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
  if (!save) Fail("Falha ao gravar o XML assinado");
  xmlSaveTree(save, root);
  // Comments and processing instructions after the root belong to the document and not to the
  // root, so they are written separately.
  for (xmlNode* n = root->next; n; n = n->next)
    if (n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE) xmlSaveTree(save, n);
  // Closing flushes the pending output; the buffer is complete only after this.
  xmlSaveClose(save);

  std::string out = aXml.substr(0, PrologLength(aXml));
  out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
             static_cast<size_t>(xmlBufferLength(buffer.get())));
  // White space after the last character of the input isn't in the tree output, so it is copied
  // from the original text: a final line break stays a final line break.
  size_t tail = aXml.find_last_not_of(" \t\r\n");
  if (tail != std::string::npos) out += aXml.substr(tail + 1);
  return out;
}

}  // namespace kro::vexax
