// Readers of NF-e XML through XPath, and of the notes of a batch as text.
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Byte offset of the next infNFe start tag from aDe, npos when none. The name
// must end there, so that "<infNFeSupl" is not taken for a note.
std::size_t ProximaNota(const std::string& aLote, std::size_t aDe) {
  static const std::string kInicio = "<infNFe";
  for (std::size_t p = FindText(aLote, kInicio, aDe); p != std::string::npos;
       p = FindText(aLote, kInicio, p + 1)) {
    std::size_t q = p + kInicio.size();
    // The text ends right after the name, so the tag is cut off and there is nothing more to
    // search.
    if (q >= aLote.size()) return std::string::npos;
    char c = aLote[q];
    if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n') return p;
  }
  return std::string::npos;
}

}  // namespace

// ---- XPath readers -------------------------------------------------------------

std::string GetReferenceInfo(const std::string& aXml) {
  std::string id;
  // Takes the value of the Id attribute from whichever element carries it, with no namespace
  // needed, so the caller should pass the XML of a single signed element.
  if (!CreateVexaUtils()->XPathSelectSingleNode(aXml, "//@Id", id, "", true))
    throw EkroNFeException("Campo Id não encontrado para nota fiscal", "");
  return id;
}

std::string GetRetEvento(const std::string& aXml) {
  std::string ret;
  // Matching by local-name() finds the element under any namespace or prefix. The result is its
  // XML, tags included.
  if (!CreateVexaUtils()->XPathSelectSingleNode(aXml, "//*[local-name()='retEvento']", ret, "", false))
    throw EkroEventoRetException("Não foi possível encontrar a tag RetEvento do XML.", "");
  return ret;
}

std::string EscapeXml(const std::string& aTexto) { return CreateVexaUtils()->Escape(aTexto); }

std::string TkroNFeXmlUtils::getIDNotaXPath(const std::string& aXmlNota, bool aLiteralNFE) {
  std::string id;
  if (!CreateVexaUtils()->XPathSelectSingleNode(aXmlNota, ".//vlx:infNFe/@Id", id, NFeXPathNamespace, true))
    return {};
  // With aLiteralNFE false the "NFe" prefix is left out, so "NFe35..." becomes "35...".
  return aLiteralNFE ? id : Utf8Copy(id, 3, id.size());
}

std::string TkroNFeXmlUtils::GetXMLAttribute(const std::string& aXml, const std::string& aTag,
                                             const std::string& aAttribute) {
  try {
    std::string valor;
    // The result of the call is ignored: a missing tag or attribute leaves valor empty and is not
    // an error. Only an exception from the query is translated below. Both names are pasted into
    // the expression, so they must be plain XML names without quotes.
    CreateVexaUtils()->XPathSelectSingleNode(aXml, "//*[local-name()='" + aTag + "']/@" + aAttribute, valor,
                                             "", true);
    return valor;
  } catch (const std::exception&) {
    throw EkroNFeException("Problema ao localizar o atributo : %s  na tag: %s do Xml", {aAttribute, aTag},
                           "");
  }
}

std::string TkroNFeXmlUtils::getNotaXPath(int Index, const std::string& aLote, bool bolAprovada) {
  std::vector<std::string> notas;
  const std::string xpath = std::string(".//vlx:") + (bolAprovada ? "nfeProc" : "infNFe");
  if (!CreateVexaUtils()->XPathSelectNodeList(aLote, xpath, notas, NFeXPathNamespace, false)) return {};
  // Index counts from 0. The sign is tested before the cast, which would turn a negative index
  // into a huge one; either way out of range gives an empty text.
  if (Index < 0 || static_cast<std::size_t>(Index) >= notas.size()) return {};
  return notas[static_cast<std::size_t>(Index)];
}

int TkroNFeXmlUtils::GetNumNotasXPath(const std::string& aLote) {
  std::vector<std::string> notas;
  if (!CreateVexaUtils()->XPathSelectNodeList(aLote, ".//vlx:infNFe", notas, NFeXPathNamespace, false))
    return 0;
  return static_cast<int>(notas.size());
}

// ---- notes of a batch as text -------------------------------------------------

int TkroNFeXmlUtils::GetNumNotas(const std::string& aLote) {
  int n = 0;
  // The step of 8 is the 7 characters of "<infNFe" plus the delimiter that ProximaNota has already
  // checked, so the next search starts past this tag and never beyond the end of the text. GetNota
  // advances in the same way.
  for (std::size_t p = ProximaNota(aLote, 0); p != std::string::npos; p = ProximaNota(aLote, p + 8)) ++n;
  return n;
}

std::string TkroNFeXmlUtils::GetNota(int Index, const std::string& aLote, bool bolAprovada) {
  // Without this a negative index would skip the loop below and return the first note.
  if (Index < 0) return {};
  std::size_t p = ProximaNota(aLote, 0);
  for (int i = 0; i < Index && p != std::string::npos; ++i) p = ProximaNota(aLote, p + 8);
  if (p == std::string::npos) return {};
  // An approved note runs on to the end of its protocol, so the slice also takes in what lies
  // between. It begins at the infNFe tag and not at the enclosing NFe, which makes it a fragment
  // of text and not a whole document.
  const std::string fim = bolAprovada ? "</protNFe>" : "</infNFe>";
  std::size_t f = FindText(aLote, fim, p);
  if (f == std::string::npos) return {};
  // The length includes the closing tag: with p = 10, f = 50 and the 9 characters of "</infNFe>",
  // 49 characters are copied, from 10 to 58.
  return aLote.substr(p, f + fim.size() - p);
}

}  // namespace kro
