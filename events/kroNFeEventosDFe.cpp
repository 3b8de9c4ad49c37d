#include "events/kroNFeEventosDFe.h"

#include <vector>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Local name of the document element.
std::string ElementoRaiz(const std::string& aXml) {
  std::size_t p = 0;
  while ((p = aXml.find('<', p)) != std::string::npos) {
    if (p + 1 < aXml.size() && aXml[p + 1] != '?' && aXml[p + 1] != '!') break;
    ++p;
  }
  if (p == std::string::npos) return {};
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
  if (!Schema.empty()) {
    for (const auto& t : kTipos)
      if (Schema.rfind(t.schema, 0) == 0) return t.tipo;
    return TkroTipoDocumentoDFe::Desconhecido;
  }
  const std::string raiz = ElementoRaiz(Xml);
  for (const auto& t : kTipos)
    if (raiz == t.raiz) return t.tipo;
  return TkroTipoDocumentoDFe::Desconhecido;
}

std::string DescompactarDocZip(IkroVexaUtils& aUtils, const std::string& aPayload) {
  std::string xml;
  try {
    xml = aUtils.DecompressBase64Gz(Trim(aPayload), true, "");
    if (xml.empty())
      throw EkroNFeDescompactarXMLException("Verifique se o conteúdo informado é um xml compactado válido");
  } catch (const std::exception& e) {
    throw EkroNFeDescompactarXMLException(std::string("Ocorreu um erro ao descompactar o XML: ") + e.what());
  }
  return xml;
}

void PercorrerDocumentosDFe(IkroVexaUtils& aUtils, const std::string& aResposta,
                            const std::function<bool(const TkroDocumentoDFe&)>& aFazer) {
  std::vector<std::string> nos;
  aUtils.XPathSelectNodeList(aResposta, "//*[local-name()=\"docZip\"]", nos, "", false);
  for (const std::string& no : nos) {
    std::vector<std::string> schema, payload;
    aUtils.XPathSelectNodeList(no, "/*/@schema", schema, "", true);
    aUtils.XPathSelectNodeList(no, "/*", payload, "", true);
    const TkroDocumentoDFe d{schema.empty() ? std::string() : Trim(schema[0]),
                             DescompactarDocZip(aUtils, payload.empty() ? std::string() : payload[0])};
    if (!aFazer(d)) return;
  }
}

std::string ArquivoDocumentoDFe(const std::string& aPasta, const TkroDocumentoDFe& aDocumento) {
  const TkroTipoDocumentoDFe tipo = aDocumento.Tipo();
  if (tipo == TkroTipoDocumentoDFe::Desconhecido) return {};
  // The key and the kind come from outside: they name a file only as digits.
  const std::string chave = Trim(GetValueTag("chNFe", aDocumento.Xml));
  if (!SoDigitos(chave, 44)) return {};
  const std::string pasta = IncludeTrailingPathDelimiter(aPasta);
  switch (tipo) {
    case TkroTipoDocumentoDFe::ResumoNFe:
      return IncludeTrailingPathDelimiter(pasta + "Resumo") + chave + ".xml";
    case TkroTipoDocumentoDFe::NFe:
      return pasta + chave + "-nfe.xml";
    default:
      break;
  }
  const std::string tpEvento = Trim(GetValueTag("tpEvento", aDocumento.Xml));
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
    if (atual == aDocumento.Xml) return {};
    // An event summary shares its name with the full event: it never
    // replaces what is already there.
    if (Resumo(aDocumento.Tipo()) && !atual.empty()) return {};
  }
  ForceDirectories(ExtractFilePath(arquivo));
  aUtils.SaveToFileUtf8(aDocumento.Xml, arquivo);
  return arquivo;
}

}  // namespace kro
