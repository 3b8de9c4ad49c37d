#include "events/kroNFeEventosDFe.h"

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

void ArquivarNotasBaixadas(IkroVexaUtils& aUtils, const std::string& aPasta, const std::string& aModelo,
                           const std::string& aResposta, const std::function<void(const std::string&)>& aAnunciar) {
  std::vector<std::string> nos;
  aUtils.XPathSelectNodeList(aResposta, "//*[local-name()=\"retNFe\"]", nos, "", false);
  for (const std::string& no : nos) {
    if (Trim(GetValueTag("cStat", no)) != "140") continue;
    // The key comes from the answer: it names a file only as 44 digits.
    const std::string chave = Trim(GetValueTag("chNFe", no));
    if (!SoDigitos(chave, 44)) continue;
    // Each node stands alone: nothing carries over from the one before.
    std::string nota, protocolo;
    const std::string zip = Primeiro(aUtils, no, "//*[local-name()=\"NFeZip\"]", true);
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
    if (nota.empty() || protocolo.empty()) continue;
    const std::string arquivo = IncludeTrailingPathDelimiter(aPasta) + chave + "-NFe.xml";
    aUtils.SaveToFileUtf8(Format(aModelo, {nota, protocolo}), arquivo);
    aAnunciar(arquivo);
  }
}

}  // namespace kro
