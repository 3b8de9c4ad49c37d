/*
 * Finds, unwraps, escapes and loads the text of CL-e documents, and turns certificate kinds into
 * words and back. The functions keep no state, and those that need XPath create a utilities object
 * for the call. Elements are found in two ways: by namespace-aware selection, or by the plain text
 * search of GetValueTag. ExtrairDocumento joins the pieces, trying the root element first and
 * unwrapping CDATA or escaped content only when the root is not the one wanted.
 */
#include "cle/kroCleUtils.h"

#include <array>

#include "cle/kroCLeException.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro::cle {

// Binds the prefix vlx to the namespace, so a selection also matches documents that declare it as
// their default, without a prefix.
std::string CleXPathNamespace(const std::string& aNamespace) { return "xmlns:vlx=\"" + aNamespace + "\""; }

// A negative Index is refused before any parsing, which also makes the later unsigned cast valid.
// An Index past the last node gives an empty text.
std::string TkroCLeXMLUtils::getNotaXPath(int Index, const std::string& aElemento, const std::string& aLote) {
  std::vector<std::string> nodes;
  if (Index < 0 || !CreateVexaUtils()->XPathSelectNodeList(aLote, ".//vlx:" + aElemento, nodes,
                                                           CleXPathNamespace(), false))
    return {};
  return static_cast<std::size_t>(Index) < nodes.size() ? nodes[Index] : std::string();
}

int TkroCLeXMLUtils::GetNumNotas(const std::string& aLote) {
  std::vector<std::string> nodes;
  if (!CreateVexaUtils()->XPathSelectNodeList(aLote, ".//vlx:enviCLe", nodes, CleXPathNamespace(), false))
    return 0;
  return static_cast<int>(nodes.size());
}

// Positions count from 1. With 129 between cStat tags at the very start of the text, p is 1 and q
// is 11, so start is 1 + 5 + 2 = 8 and len is 3, and the three characters from offset 7 are
// returned. The arithmetic is signed so that a missing closing tag, with q at 0, gives a negative
// length and an empty result instead of wrapping round.
std::string TkroCLeXMLUtils::GetValueTag(const std::string& aTag, const std::string& aTxt) {
  const std::size_t p = Pos("<" + aTag + ">", aTxt);
  const std::size_t q = Pos("</" + aTag + ">", aTxt);
  const long long start = static_cast<long long>(p) + static_cast<long long>(aTag.size()) + 2;
  const long long len = static_cast<long long>(q) - start;
  if (len <= 0) return {};
  return aTxt.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(len));
}

// Selecting the root leaves out whatever precedes it. Failure gives an empty text, which
// ExtrairDocumento takes as no usable root.
std::string TkroCLeXMLUtils::RemoveHeaderXml(const std::string& aXml) {
  std::string root;
  if (!CreateVexaUtils()->XPathSelectSingleNode(aXml, "*", root, "", false)) return {};
  return root;
}

std::string TkroCLeXMLUtils::EscapeXml(const std::string& aXML) {
  // The ampersand must go first, or the ampersands written by the later replacements would be
  // escaped again.
  std::string s = StringReplace(aXML, "&", "&amp;", TReplaceFlag::ReplaceAll);
  s = StringReplace(s, "<", "&lt;", TReplaceFlag::ReplaceAll);
  s = StringReplace(s, ">", "&gt;", TReplaceFlag::ReplaceAll);
  s = StringReplace(s, "\"", "&quot;", TReplaceFlag::ReplaceAll);
  return StringReplace(s, "'", "&apos;", TReplaceFlag::ReplaceAll);
}

std::string TkroCLeXMLUtils::UnEscapeXml(const std::string& aXML) {
  std::string s = StringReplace(aXML, "&apos;", "'", TReplaceFlag::ReplaceAll);
  s = StringReplace(s, "&quot;", "\"", TReplaceFlag::ReplaceAll);
  s = StringReplace(s, "&gt;", ">", TReplaceFlag::ReplaceAll);
  s = StringReplace(s, "&lt;", "<", TReplaceFlag::ReplaceAll);
  // The ampersand goes last here: restored earlier, it could join the letters after it into a new
  // entity and be unescaped twice.
  return StringReplace(s, "&amp;", "&", TReplaceFlag::ReplaceAll);
}

std::string TkroCLeXMLUtils::ExtractEscapedContent(const std::string& aXML) {
  static const std::string kCData = "<![CDATA[";
  if (std::size_t p = aXML.find(kCData); p != std::string::npos) {
    p += kCData.size();
    // A section that is never closed is taken to the end of the text.
    const std::size_t q = aXML.find("]]>", p);
    return aXML.substr(p, q == std::string::npos ? std::string::npos : q - p);
  }
  if (std::size_t p = aXML.find("&lt;"); p != std::string::npos) {
    // The escaped stretch ends at the next real less-than sign, normally the closing tag of the
    // element that carries it.
    const std::size_t q = aXML.find('<', p);
    return UnEscapeXml(aXML.substr(p, q == std::string::npos ? std::string::npos : q - p));
  }
  return aXML;
}

namespace {
// Gives the root's name without its prefix. For a root enviCLe followed by an attribute, the blank
// is at index 8, so seven characters are taken from index 1. Text not starting with a tag gives an
// empty name.
std::string NomeDaRaiz(const std::string& aXml) {
  if (aXml.empty() || aXml[0] != '<') return {};
  const std::size_t fim = aXml.find_first_of(" \t\r\n/>", 1);
  std::string nome = aXml.substr(1, fim == std::string::npos ? std::string::npos : fim - 1);
  const std::size_t dois = nome.find(':');
  return dois == std::string::npos ? nome : nome.substr(dois + 1);
}
}  // namespace

// The unwrapped content is not compared with aRaiz, and content without a readable root comes back
// as it was found, so callers check the result, as PrepararXML does.
std::string TkroCLeXMLUtils::ExtrairDocumento(const std::string& aXml, const std::string& aRaiz) {
  if (std::string raiz = RemoveHeaderXml(aXml); NomeDaRaiz(raiz) == aRaiz) return raiz;
  const std::string dentro = ExtractEscapedContent(aXml);
  std::string doc = RemoveHeaderXml(dentro);
  return doc.empty() ? dentro : doc;
}

std::string TkroCLeXMLUtils::LoadTemplate(const std::string& aXMLFileName) {
  if (!FileExists(aXMLFileName))
    throw EkroTemplateNotFoundException("Arquivo de template não encontrado: %s", {aXMLFileName});
  auto utils = CreateVexaUtils();
  return utils->RemoveAccents(utils->LoadFromFile(aXMLFileName));
}

namespace {
// Index in this table is the kind's text of the configuration file.
constexpr std::array<const char*, 5> kTiposCertificado = {"MEMORY", "LOCALMACHINE", "FILE", "ACTIVEDIRECTORY",
                                                          "SMARTCARD"};
// Runs parallel to kTiposCertificado: the same position means the same kind, so both tables must
// change together.
constexpr std::array<TCertificadoKind, 5> kKinds = {
    TCertificadoKind::ckMemory, TCertificadoKind::ckLocalMachine, TCertificadoKind::ckFile,
    TCertificadoKind::ckActiveDiretory, TCertificadoKind::ckSmartCard};
}  // namespace

std::string TipoCertificadoToString(TCertificadoKind aTipo) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == aTipo) return kTiposCertificado[i];
  return "FILE";
}

// Letter case is ignored, and an unknown word becomes ckFile, matching the "FILE" that the
// opposite conversion gives for an unknown kind.
TCertificadoKind StrToTipoCertificado(const std::string& aTexto) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (SameText(aTexto, kTiposCertificado[i])) return kKinds[i];
  return TCertificadoKind::ckFile;
}

}  // namespace kro::cle
