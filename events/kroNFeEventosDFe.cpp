/*
 * Turns the documents packed in an authority's answer into files named by access key and kind. A
 * distribution answer goes through PercorrerDocumentosDFe, which inflates each docZip, reads what
 * identifies it and hands it to a callback; ArquivarDocumentoDFe can then file it under the name
 * ArquivoDocumentoDFe works out. A download answer takes its own path in ArquivarNotasBaixadas.
 * Both paths inflate through DescompactarDocZip and count against the same budget, and they hold
 * their results in memory until the whole answer is within it. No state outlives a call.
 */
#include "events/kroNFeEventosDFe.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Local name of the document element.
std::string ElementoRaiz(const std::string& aXml) {
  std::size_t p = 0;
  while ((p = aXml.find('<', p)) != std::string::npos) {
    // "<?" opens a declaration and "<!" a comment or DOCTYPE, so the scan steps past them to the
    // first real tag.
    if (p + 1 < aXml.size() && aXml[p + 1] != '?' && aXml[p + 1] != '!') break;
    ++p;
  }
  if (p == std::string::npos) return {};
  // The name ends at white space, "/" or ">": "<ns:resNFe versao=" gives "ns:resNFe", and dropping
  // the prefix leaves "resNFe".
  const std::size_t fim = aXml.find_first_of(" \t\r\n/>", p + 1);
  std::string nome = aXml.substr(p + 1, fim == std::string::npos ? std::string::npos : fim - p - 1);
  const std::size_t dois = nome.find(':');
  return dois == std::string::npos ? nome : nome.substr(dois + 1);
}

struct Tipo {
  const char* schema;  // prefix of the schema attribute
  const char* raiz;    // document element, when the attribute is missing
  TkroTipoDocumentoDFe tipo;
};
// No schema prefix here begins another, so the order of the rows does not matter. A new row must
// keep that true, because Tipo takes the first match. Note that "procNFe_" pairs with the root
// "nfeProc", not with its own stem.
constexpr Tipo kTipos[] = {
    {"resNFe_", "resNFe", TkroTipoDocumentoDFe::ResumoNFe},
    {"procNFe_", "nfeProc", TkroTipoDocumentoDFe::NFe},
    {"resEvento_", "resEvento", TkroTipoDocumentoDFe::ResumoEvento},
    {"procEventoNFe_", "procEventoNFe", TkroTipoDocumentoDFe::Evento},
};

struct Sufixo {
  const char* tpEvento;
  const char* sufixo;
};
constexpr Sufixo kSufixos[] = {
    {"110111", "-caneve.xml"}, {"110110", "-cce.xml"},    {"210200", "-co-mde.xml"},
    {"210210", "-ci-mde.xml"}, {"210220", "-do-mde.xml"}, {"210240", "-or-mde.xml"},
    {"110140", "-epec.xml"},
};

// aTexto chooses between the text of the node (true) and its XML (false). A node that is missing
// and one that is empty both come back as an empty string.
std::string Primeiro(IkroVexaUtils& aUtils, const std::string& aXml, const std::string& aXPath, bool aTexto) {
  std::vector<std::string> nos;
  aUtils.XPathSelectNodeList(aXml, aXPath, nos, "", aTexto);
  return nos.empty() ? std::string() : nos[0];
}

bool Resumo(TkroTipoDocumentoDFe aTipo) {
  return aTipo == TkroTipoDocumentoDFe::ResumoNFe || aTipo == TkroTipoDocumentoDFe::ResumoEvento;
}

}  // namespace

std::string SufixoArquivoEvento(const std::string& aTpEvento) {
  for (const auto& s : kSufixos)
    if (aTpEvento == s.tpEvento) return s.sufixo;
  return "-" + aTpEvento + ".xml";
}

TkroTipoDocumentoDFe TkroDocumentoDFe::Tipo() const {
  // A schema that is present decides alone: one that matches no prefix gives Desconhecido even if
  // Raiz is a known root. The root is consulted only when the schema is empty. rfind with position
  // 0 tests for a prefix, so whatever follows the underscore, such as a version, is ignored.
  if (!Schema.empty()) {
    for (const auto& t : kTipos)
      if (Schema.rfind(t.schema, 0) == 0) return t.tipo;
    return TkroTipoDocumentoDFe::Desconhecido;
  }
  for (const auto& t : kTipos)
    if (Raiz == t.raiz) return t.tipo;
  return TkroTipoDocumentoDFe::Desconhecido;
}

std::string TextoDoNo(IkroVexaUtils& aUtils, const std::string& aXml, const std::string& aXPath) {
  try {
    return Trim(Primeiro(aUtils, aXml, aXPath, true));
  } catch (const std::exception&) {
    return {};  // no XML: nothing in it decides anything
  }
}

std::string StatusDaResposta(IkroVexaUtils& aUtils, const std::string& aResposta, const std::string& aRaiz) {
  // cStat must be a direct child of aRaiz, so the status of an item nested deeper is not taken for
  // that of the answer.
  return TextoDoNo(aUtils, aResposta, "//*[local-name()=\"" + aRaiz + "\"]/*[local-name()=\"cStat\"]");
}

std::string DescompactarDocZip(IkroVexaUtils& aUtils, const std::string& aPayload) {
  std::string xml;
  try {
    xml = aUtils.DecompressBase64Gz(Trim(aPayload), true, "");
    // Thrown inside the try on purpose of one message form: the handler below catches it too and
    // puts its own prefix before this text.
    if (xml.empty())
      throw EkroNFeDescompactarXMLException("Verifique se o conteúdo informado é um xml compactado válido");
  } catch (const std::exception& e) {
    throw EkroNFeDescompactarXMLException(std::string("Ocorreu um erro ao descompactar o XML: ") + e.what());
  }
  return xml;
}

namespace {

// Raises, naming the limit, once aTotal passes what one answer may inflate to.
void ConferirOrcamento(std::size_t aTotal) {
  // An answer of exactly the limit passes. The limit is 50 * 1024 * 1024 bytes, so the message
  // says 50 MB.
  if (aTotal > kLimiteRespostaDFe)
    throw EkroNFeDescompactarXMLException(Format(
        "A resposta passa de %s MB descompactada (o limite de uma resposta): nenhum documento dela foi "
        "arquivado.",
        {IntToStr(static_cast<int>(kLimiteRespostaDFe / (1024 * 1024)))}));
}

}  // namespace

void PercorrerDocumentosDFe(IkroVexaUtils& aUtils, const std::string& aResposta,
                            const std::function<bool(const TkroDocumentoDFe&)>& aFazer) {
  std::vector<std::string> nos;
  aUtils.XPathSelectNodeList(aResposta, "//*[local-name()=\"docZip\"]", nos, "", false);
  // The whole answer is inflated before anything of it is filed, so one past
  // its budget files nothing.
  std::vector<TkroDocumentoDFe> documentos;
  // Holds the first failure while the documents before it are handed on. With three docZips and
  // the second damaged, the first reaches aFazer, then the error is raised; the third is not
  // inflated.
  std::exception_ptr danificado;
  std::size_t total = 0;
  for (const std::string& no : nos) {
    std::vector<std::string> schema, payload;
    aUtils.XPathSelectNodeList(no, "/*/@schema", schema, "", true);
    aUtils.XPathSelectNodeList(no, "/*", payload, "", true);
    TkroDocumentoDFe d;
    d.Schema = schema.empty() ? std::string() : Trim(schema[0]);
    try {
      d.Xml = DescompactarDocZip(aUtils, payload.empty() ? std::string() : payload[0]);
    } catch (const std::exception&) {
      danificado = std::current_exception();
      break;
    }
    total += d.Xml.size();
    // Outside the try, so passing the budget leaves the function at once instead of being held
    // back like a damaged payload.
    ConferirOrcamento(total);
    d.Raiz = ElementoRaiz(Primeiro(aUtils, d.Xml, "/*", false));
    // The parentheses make [1] the first match of the whole document; without them it would be the
    // first under each parent.
    d.Chave = TextoDoNo(aUtils, d.Xml, "(//*[local-name()=\"chNFe\"])[1]");
    d.TpEvento = TextoDoNo(aUtils, d.Xml, "(//*[local-name()=\"tpEvento\"])[1]");
    documentos.push_back(std::move(d));
  }
  // When aFazer stops the walk, a held failure is not raised either.
  for (const TkroDocumentoDFe& d : documentos)
    if (!aFazer(d)) return;
  if (danificado) std::rethrow_exception(danificado);
}

std::string ArquivoDocumentoDFe(const std::string& aPasta, const TkroDocumentoDFe& aDocumento) {
  const TkroTipoDocumentoDFe tipo = aDocumento.Tipo();
  if (tipo == TkroTipoDocumentoDFe::Desconhecido) return {};
  // The key and the kind come from outside: they name a file only as digits.
  const std::string& chave = aDocumento.Chave;
  if (!SoDigitos(chave, 44)) return {};
  const std::string pasta = IncludeTrailingPathDelimiter(aPasta);
  switch (tipo) {
    case TkroTipoDocumentoDFe::ResumoNFe:
      return IncludeTrailingPathDelimiter(pasta + "Resumo") + chave + ".xml";
    case TkroTipoDocumentoDFe::NFe:
      return pasta + chave + "-nfe.xml";
    // Only the two event kinds get here, and they share one name: key plus "-cce.xml" for 110110,
    // whether summary or full event. ArquivarDocumentoDFe relies on this when it compares a
    // summary with the file in place.
    default:
      break;
  }
  const std::string& tpEvento = aDocumento.TpEvento;
  if (!SoDigitos(tpEvento, 6)) return {};
  // The same name as the file of the event sent from here.
  return pasta + chave + SufixoArquivoEvento(tpEvento);
}

std::string ArquivarDocumentoDFe(IkroVexaUtils& aUtils, const std::string& aPasta,
                                 const TkroDocumentoDFe& aDocumento) {
  const std::string arquivo = ArquivoDocumentoDFe(aPasta, aDocumento);
  if (arquivo.empty()) return {};
  if (FileExists(arquivo)) {
    const std::string atual = ReadFileBytes(arquivo);
    // Whatever differs is overwritten, except by a summary; an empty file counts as nothing there,
    // so even a summary replaces it.
    if (atual == aDocumento.Xml) return {};
    // An event summary shares its name with the full event: it never
    // replaces what is already there.
    if (Resumo(aDocumento.Tipo()) && !atual.empty()) return {};
  }
  // The folder, which may be the "Resumo" subfolder, has to exist before the save.
  ForceDirectories(ExtractFilePath(arquivo));
  aUtils.SaveToFileUtf8(aDocumento.Xml, arquivo);
  return arquivo;
}

void ArquivarNotasBaixadas(IkroVexaUtils& aUtils, const std::string& aPasta, const std::string& aModelo,
                           const std::string& aResposta, const std::vector<std::string>& aChaves,
                           const std::function<void(const std::string&)>& aAnunciar) {
  std::vector<std::string> nos;
  aUtils.XPathSelectNodeList(aResposta, "//*[local-name()=\"retNFe\"]", nos, "", false);
  // Written only once every note of the answer is inflated within its budget.
  std::vector<std::pair<std::string, std::string>> arquivos;
  std::size_t total = 0;
  for (const std::string& no : nos) {
    // The retNFe is the root here, so this reads its own cStat and not the one inside the
    // protocol.
    if (TextoDoNo(aUtils, no, "/*/*[local-name()=\"cStat\"]") != "140") continue;
    // The key names the file: only one that was asked for.
    const std::string chave = TextoDoNo(aUtils, no, "/*/*[local-name()=\"chNFe\"]");
    if (!SoDigitos(chave, 44) || std::find(aChaves.begin(), aChaves.end(), chave) == aChaves.end()) continue;
    // Each node stands alone: nothing carries over from the one before.
    std::string nota, protocolo;
    const std::string zip = Primeiro(aUtils, no, "//*[local-name()=\"NFeZip\"]", true);
    // A note can come in three forms: note and protocol zipped apart, the whole proc zipped, or
    // plain elements. A failure to inflate leaves the function, and as writing waits for the loop
    // to end, no file of this answer is written.
    if (!zip.empty()) {
      nota = DescompactarDocZip(aUtils, zip);
      protocolo = DescompactarDocZip(aUtils, Primeiro(aUtils, no, "//*[local-name()=\"protNFeZip\"]", true));
    } else {
      // The proc as it stands, or zipped whole.
      const std::string proc = Primeiro(aUtils, no, "//*[local-name()=\"procNFeZip\"]", true);
      const std::string origem = proc.empty() ? no : DescompactarDocZip(aUtils, proc);
      nota = Primeiro(aUtils, origem, "//*[local-name()=\"NFe\"]", false);
      protocolo = Primeiro(aUtils, origem, "//*[local-name()=\"protNFe\"]", false);
    }
    // Inside the proc neither part keeps its declaration.
    nota = TkroEventosXMLUtils::RemoveHeaderXml(nota);
    protocolo = TkroEventosXMLUtils::RemoveHeaderXml(protocolo);
    // Without both parts there is no proc to build; the note is skipped and not announced.
    if (nota.empty() || protocolo.empty()) continue;
    total += nota.size() + protocolo.size();
    ConferirOrcamento(total);
    // aModelo takes the note first and the protocol second. The suffix differs from the "-nfe.xml"
    // of ArquivoDocumentoDFe only in letter case.
    arquivos.emplace_back(IncludeTrailingPathDelimiter(aPasta) + chave + "-NFe.xml",
                          Format(aModelo, {nota, protocolo}));
  }
  for (const auto& [arquivo, texto] : arquivos) {
    aUtils.SaveToFileUtf8(texto, arquivo);
    aAnunciar(arquivo);
  }
}

}  // namespace kro
