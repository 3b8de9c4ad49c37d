// The signature of a document that is already canonical, computed from its
// text: one pass checks that C14N and the serialiser would both write every
// byte of it as it stands, then only the digest and the RSA signature remain.
// Anything the pass is unsure of goes to the XML signature library instead.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/vexa/kroVexaUtils_Internal.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro::vexax {

namespace {

// Deeper documents go to the parser, which has its own limit.
constexpr std::size_t kMaxDepth = 200;

bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Bytes of the UTF-8 character at aText[i] (not ASCII) that XML allows; 0 for
// anything else.
std::size_t Utf8Char(std::string_view aText, std::size_t i) {
  const auto lead = static_cast<unsigned char>(aText[i]);
  std::size_t n;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF)
    n = 2, cp = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF)
    n = 3, cp = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4)
    n = 4, cp = lead & 0x07u;
  else
    return 0;
  if (i + n > aText.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(aText[i + k]);
    if ((b & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

// Only the declarations the writer puts before the root, and blanks.
bool PlainProlog(std::string_view aProlog) {
  if (aProlog.starts_with("\xEF\xBB\xBF")) aProlog.remove_prefix(3);
  for (std::string_view declaration :
       {"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"})
    if (aProlog.starts_with(declaration)) {
      aProlog.remove_prefix(declaration.size());
      break;
    }
  return aProlog.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Where the signed element lies in the text.
struct TTarget {
  std::size_t Start = 0;    // its "<"
  std::size_t NameEnd = 0;  // after its name
  std::size_t End = 0;      // after its end tag
  std::string_view Ns;      // default namespace in scope on it
  bool OwnNs = false;       // declared on the element itself
  bool Found = false;
  int Depth = 0;  // 0 for the root
};

class TScanner {
 public:
  TScanner(std::string_view aText, std::string_view aElement, std::string_view aId)
      : FText(aText), FElement(aElement), FId(aId) {}

  // True when the root element from aRoot on is in canonical form, the
  // serialiser would write it unchanged and exactly one element carries the Id.
  bool Scan(std::size_t aRoot, TTarget& aTarget) {
    FPos = aRoot;
    if (FPos >= FText.size() || FText[FPos] != '<') return false;
    bool justOpened = false;  // an element with no content would be written "<a/>"
    int idCount = 0;
    bool inTarget = false;
    std::size_t targetDepth = 0;
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '<') {
        if (FPos + 1 >= FText.size()) return false;
        if (FText[FPos + 1] == '/') {
          if (FOpen.empty() || justOpened) return false;
          const std::string_view name = FOpen.back().Name;
          const std::size_t close = FPos + 2 + name.size();
          if (FText.compare(FPos + 2, name.size(), name) != 0 || close >= FText.size() || FText[close] != '>')
            return false;
          FPos = close + 1;
          if (inTarget && FOpen.size() == targetDepth) {
            aTarget.End = FPos;
            inTarget = false;
          }
          FOpen.pop_back();
          if (FOpen.empty()) break;
          continue;
        }
        // Comments, CDATA, processing instructions, doctypes, prefixes: the library's.
        TOpen open;
        bool idHere = false, ownNs = false;
        if (!StartTag(open, idHere, ownNs, inTarget)) return false;
        if (FOpen.size() >= kMaxDepth) return false;
        if (idHere) {
          ++idCount;
          if (!aTarget.Found && open.Name == FElement) {
            aTarget.Found = true;
            aTarget.Start = open.Start;
            aTarget.NameEnd = open.Start + 1 + open.Name.size();
            aTarget.Ns = open.Ns;
            aTarget.OwnNs = ownNs;
            aTarget.Depth = static_cast<int>(FOpen.size());
            inTarget = true;
            targetDepth = FOpen.size() + 1;
          }
        }
        FOpen.push_back(open);
        justOpened = true;
        continue;
      }
      justOpened = false;
      if (!TextChar(c, false)) return false;
    }
    if (!FOpen.empty()) return false;
    if (FText.find_first_not_of(" \t\r\n", FPos) != std::string_view::npos) return false;
    return aTarget.Found && idCount == 1 && aTarget.Depth > 0;
  }

 private:
  struct TOpen {
    std::string_view Name;
    std::string_view Ns;
    std::size_t Start = 0;
  };

  bool Name(std::string_view& aName) {
    const std::size_t start = FPos;
    if (FPos >= FText.size() || !NameStart(FText[FPos])) return false;
    while (FPos < FText.size() && NameChar(FText[FPos])) ++FPos;
    aName = FText.substr(start, FPos - start);
    return true;
  }

  // "<name" and attributes in C14N order, one blank before each, double
  // quotes, then ">". A namespace declaration comes first and only outside
  // the signed element, where C14N would drop or move it.
  bool StartTag(TOpen& aOpen, bool& aIdHere, bool& aOwnNs, bool aInTarget) {
    aOpen.Start = FPos++;
    if (!Name(aOpen.Name)) return false;
    aOpen.Ns = FOpen.empty() ? std::string_view() : FOpen.back().Ns;
    std::string_view previous;
    bool first = true;
    while (FPos < FText.size() && FText[FPos] == ' ') {
      ++FPos;
      std::string_view name;
      if (!Name(name) || FText.compare(FPos, 2, "=\"") != 0) return false;
      FPos += 2;
      const std::size_t valueStart = FPos;
      while (FPos < FText.size() && FText[FPos] != '"')
        if (!TextChar(FText[FPos], true)) return false;
      if (FPos >= FText.size()) return false;
      const std::string_view value = FText.substr(valueStart, FPos - valueStart);
      ++FPos;
      if (name == "xmlns") {
        if (!first || aInTarget || value.empty()) return false;
        aOpen.Ns = value;
        aOwnNs = true;
      } else {
        if (!previous.empty() && !(previous < name)) return false;
        previous = name;
        if (name == "Id" && value == FId) aIdHere = true;
      }
      first = false;
    }
    if (FPos >= FText.size() || FText[FPos] != '>') return false;
    ++FPos;
    return true;
  }

  // One character of text or of an attribute value, advancing past it: only
  // what C14N and the serialiser write alike.
  bool TextChar(char c, bool aAttribute) {
    switch (c) {
      case '&':
        for (std::string_view escape : {std::string_view("&amp;"), std::string_view("&lt;"),
                                        aAttribute ? std::string_view("&quot;") : std::string_view("&gt;")})
          if (FText.compare(FPos, escape.size(), escape) == 0) {
            FPos += escape.size();
            return true;
          }
        return false;
      case '<':
      case '>':
      case '\r':
        return false;
      case '\t':
      case '\n':
        if (aAttribute) return false;  // the parser turns them into blanks
        ++FPos;
        return true;
      default:
        break;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;
    if (u < 0x80) {
      ++FPos;
      return true;
    }
    if (aAttribute) return false;  // the serialiser may write a character reference
    const std::size_t n = Utf8Char(FText, FPos);
    FPos += n;
    return n > 0;
  }

  std::string_view FText, FElement, FId;
  std::size_t FPos = 0;
  std::vector<TOpen> FOpen;
};

bool PlainId(std::string_view aId) {
  for (char c : aId)
    if (!NameChar(c)) return false;
  return !aId.empty();
}

std::string Sha1Base64(std::initializer_list<std::string_view> aParts) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = md && EVP_DigestInit_ex(md, EVP_sha1(), nullptr) == 1;
  for (std::string_view part : aParts) ok = ok && EVP_DigestUpdate(md, part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(md, digest, &length) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) throw EkroVexaException("Falha ao calcular o resumo SHA-1: " + OpenSSLErrors());
  return vexa::Base64(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string CertificateBase64(X509* aCert) {
  const int size = i2d_X509(aCert, nullptr);
  if (size <= 0) throw EkroVexaException("Certificado não aceito para a assinatura: " + OpenSSLErrors());
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(aCert, &out);
  return vexa::Base64(der);
}

// SignedInfo as the library writes it: "/>" for the empty elements in the
// document, "></name>" in its canonical form.
std::string SignedInfo(std::string_view aId, std::string_view aDigest, bool aCanonical) {
  auto empty = [&](const char* aName, const char* aAlgorithm) {
    std::string e = std::string("<") + aName + " Algorithm=\"" + aAlgorithm + "\"";
    return aCanonical ? e + "></" + aName + ">" : e + "/>";
  };
  std::string s = aCanonical ? std::string("<SignedInfo xmlns=\"") + kDSigNs + "\">" : "<SignedInfo>";
  s += empty("CanonicalizationMethod", kC14N);
  s += empty("SignatureMethod", kRsaSha1);
  s += "<Reference URI=\"#";
  s += aId;
  s += "\"><Transforms>";
  s += empty("Transform", kEnveloped);
  s += empty("Transform", kC14N);
  s += "</Transforms>";
  s += empty("DigestMethod", kSha1);
  s += "<DigestValue>";
  s += aDigest;
  s += "</DigestValue></Reference></SignedInfo>";
  return s;
}

}  // namespace

std::optional<std::string> SignCanonicalText(const std::string& aXml, const std::string& aElement,
                                             const std::string& aId, const TLoadedCertificate& aCertificate) {
  if (!PlainId(aId) || aXml.size() > 8u * 1024u * 1024u) return std::nullopt;
  const std::string_view xml(aXml);
  const std::size_t root = PrologLength(xml);
  if (!PlainProlog(xml.substr(0, root))) return std::nullopt;
  TTarget target;
  if (!TScanner(xml, aElement, aId).Scan(root, target)) return std::nullopt;

  // C14N puts the inherited default namespace on the signed element.
  const std::string_view element = xml.substr(target.Start, target.End - target.Start);
  const std::size_t nameEnd = target.NameEnd - target.Start;
  const std::string declaration =
      target.OwnNs || target.Ns.empty() ? std::string() : " xmlns=\"" + std::string(target.Ns) + "\"";
  const std::string digest = Sha1Base64({element.substr(0, nameEnd), declaration, element.substr(nameEnd)});
  const std::string value = RsaSha1Base64(aCertificate.Key.get(), SignedInfo(aId, digest, true));

  std::string out;
  out.reserve(aXml.size() + 3000);
  out.append(xml.substr(0, target.End));
  out += "<Signature xmlns=\"";
  out += kDSigNs;
  out += "\">";
  out += SignedInfo(aId, digest, false);
  out += "<SignatureValue>";
  out += value;
  out += "</SignatureValue><KeyInfo><X509Data><X509Certificate>";
  out += CertificateBase64(aCertificate.Cert.get());
  out += "</X509Certificate></X509Data></KeyInfo></Signature>";
  out.append(xml.substr(target.End));
  return out;
}

}  // namespace kro::vexax
