/*
 * Reads event XML and logs, pairs each event sent with the answer it got, and builds the
 * recipient's file from the two. TkroEventosXmlDestinatario drives the main path: it finds the
 * signed event in the send log, asks MotivoNaoRegistrado whether the answer log registers it, and
 * only then fills the template and saves. The pairing functions all rest on IdentidadeEvento,
 * which reduces an evento or retEvento to the fields that are compared. The readers work on
 * strings and parse again on each call, so nothing is cached between them.
 */
#include "events/kroNFeEventosUtils.h"

#include <cctype>

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

const char* const kInfEvento = "//*[local-name()=\"infEvento\"]";

std::vector<std::string> Nos(const std::string& aXml, const std::string& aXPath) {
  std::vector<std::string> nos;
  // A failed query may leave something in the list; clearing it makes failure look like "no nodes"
  // to the callers.
  if (!CreateVexaUtils()->XPathSelectNodeList(aXml, aXPath, nos, NFeXPathNamespace, false)) nos.clear();
  return nos;
}

// Unlike Nos, it works with the caller's utilities object, so IdentidadeEvento makes one for its
// six readings.
std::string Texto(IkroVexaUtils& aUtils, const std::string& aXml, const std::string& aXPath) {
  std::string valor;
  if (!aUtils.XPathSelectSingleNode(aXml, aXPath, valor, NFeXPathNamespace, true)) return {};
  return Trim(valor);
}

}  // namespace

// ---- TkroEventosXMLUtils ----------------------------------------------------------

std::string TkroEventosXMLUtils::getNotaXPath(int Index, const std::string& aElemento,
                                              const std::string& aLote) {
  // The vlx prefix ties the search to the NF-e namespace; an element outside it is not found,
  // unlike in the local-name() queries of this file.
  std::vector<std::string> nos = Nos(aLote, ".//vlx:" + aElemento);
  // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
  return Index >= 0 && static_cast<std::size_t>(Index) < nos.size() ? nos[Index] : std::string();
}

int TkroEventosXMLUtils::ObterNumEventos(const std::string& aLote) {
  return static_cast<int>(Nos(aLote, kInfEvento).size());
}

std::string TkroEventosXMLUtils::ObterEvento(int aIndex, const std::string& aLote) {
  // The log is parsed again for every index, so a loop over all events of a large batch pays for
  // it each time.
  std::vector<std::string> nos = Nos(aLote, kInfEvento);
  return aIndex >= 0 && static_cast<std::size_t>(aIndex) < nos.size() ? nos[aIndex] : std::string();
}

std::string TkroEventosXMLUtils::GetValueTag(const std::string& aTag, const std::string& aTxt) {
  const std::string abre = "<" + aTag + ">";
  const std::string fecha = "</" + aTag + ">";
  std::size_t a = aTxt.find(abre);
  std::size_t b = aTxt.find(fecha);
  // This is a plain text search. In "<a>12</a>" the tags are at 0 and 5, so 5 - 0 - 3 = 2
  // characters are taken from position 3. A closing tag found before the end of the opening one
  // gives empty, which also keeps that subtraction from wrapping around.
  if (a == std::string::npos || b == std::string::npos || b < a + abre.size()) return {};
  return aTxt.substr(a + abre.size(), b - a - abre.size());
}

std::string TkroEventosXMLUtils::GetValueTagFilho(const std::string& aTagPai, const std::string& aTagFilho,
                                                  const std::string& aXML) {
  // The child is sought only inside the parent's text, so the same tag elsewhere is not picked up;
  // a missing parent gives empty.
  return GetValueTag(aTagFilho, GetValueTag(aTagPai, aXML));
}

std::string TkroEventosXMLUtils::RemoveHeaderXml(const std::string& aXml) {
  std::string no;
  // Text whose root cannot be selected gives empty, and ArquivarNotasBaixadas treats that as a
  // missing part.
  if (!CreateVexaUtils()->XPathSelectSingleNode(aXml, "*", no, "", false)) return {};
  return no;
}

std::string TkroEventosXMLUtils::Eventos_DesenveloparSOAP(const std::string& aXML) {
  try {
    auto utils = CreateVexaUtils();
    // The soap prefix is bound to whatever namespace the root has, so SOAP 1.1 and 1.2 envelopes
    // both match.
    std::string declaracao = Format("xmlns:soap=\"%s\"", {utils->GetNodeNamespaceURI(aXML)});
    // The answer document itself, also when the service wraps it in a result
    // element of its own (nfeResultMsg).
    for (const char* consulta :
         {"./soap:Envelope/soap:Body//*[local-name()=\"retEnvEvento\"]", "./soap:Envelope/soap:Body/*"}) {
      // The specific query runs first: retEnvEvento at any depth of the Body. Only without one
      // does the Body's own child serve.
      std::string no;
      if (utils->XPathSelectSingleNode(aXML, consulta, no, declaracao, false)) return no;
    }
  } catch (const std::exception&) {
    // What cannot be read goes back as it came.
  }
  return aXML;
}

std::string TkroEventosXMLUtils::EscapeXml(const std::string& aXML) {
  // "&" goes first: done later, it would escape the "&" of the entities just made and turn "&lt;"
  // into "&amp;lt;".
  std::string r = StringReplace(aXML, "&", "&amp;");
  r = StringReplace(r, "<", "&lt;");
  r = StringReplace(r, ">", "&gt;");
  r = StringReplace(r, "\"", "&quot;");
  return StringReplace(r, "'", "&apos;");
}

std::string TkroEventosXMLUtils::UnEscapeXml(const std::string& aXML) {
  std::string r = StringReplace(aXML, "&apos;", "'");
  r = StringReplace(r, "&quot;", "\"");
  r = StringReplace(r, "&gt;", ">");
  r = StringReplace(r, "&lt;", "<");
  // "&amp;" goes last, in mirror of EscapeXml: "&amp;lt;" must come back as "&lt;", not as "<".
  return StringReplace(r, "&amp;", "&");
}

std::string TkroEventosXMLUtils::ExtractEscapedContent(const std::string& aXML) {
  if (std::size_t a = aXML.find("<![CDATA["); a != std::string::npos) {
    // 9 is the length of "<![CDATA[". A section that is not closed runs to the end of the text.
    a += 9;
    std::size_t b = aXML.find("]]>", a);
    return aXML.substr(a, b == std::string::npos ? std::string::npos : b - a);
  }
  if (std::size_t a = aXML.find("&lt;"); a != std::string::npos) {
    // The escaped text ends at the next real "<", the tag that closes its wrapper:
    // "<r>&lt;a/&gt;</r>" gives "<a/>".
    std::size_t b = aXML.find('<', a);
    return UnEscapeXml(aXML.substr(a, b == std::string::npos ? std::string::npos : b - a));
  }
  return aXML;
}

bool TkroEventosXMLUtils::IsSignedXml(const std::string& aXml) {
  // Tells only that a Signature with content is found; no signature is verified here.
  return !CreateVexaUtils()->GetValueTag("Signature", aXml, "", 0).empty();
}

std::string TkroEventosXMLUtils::LoadTemplate(const std::string& aXMLFileName) {
  auto utils = CreateVexaUtils();
  std::string arquivo = utils->ExpandPath(aXMLFileName);
  if (!FileExists(arquivo))
    throw EkroTemplateNotFoundException("Arquivo de template não encontrado: %s", {arquivo}, "");
  return utils->RemoveAccents(utils->LoadFromFile(arquivo));
}

bool TkroEventosXMLUtils::SeguePadrao(const std::string& aStr, const std::string& aPadrao) {
  // The equal lengths also let one index walk both strings. As an example, "##-@" accepts "12-A"
  // but not "12-a" or "1-A".
  if (aStr.size() != aPadrao.size()) return false;
  for (std::size_t i = 0; i < aStr.size(); ++i) {
    const char c = aStr[i];
    switch (aPadrao[i]) {
      case '#':
        if (c < '0' || c > '9') return false;
        break;
      case '&':
        if (c < 'a' || c > 'z') return false;
        break;
      case '@':
        if (c < 'A' || c > 'Z') return false;
        break;
      default:
        if (c != aPadrao[i]) return false;
    }
  }
  return true;
}

// ---- TkroEventosXMLLogs ------------------------------------------------------------

std::string TkroEventosXMLLogs::LoadLog(const std::string& aLog, const std::string& aLogDir) {
  // The reading is the NF-e logs' one; only a missing file is reported in
  // the events' own family.
  const std::string caminho = NativePath(aLog);
  // True for a path that starts with "/" or a drive such as "C:". XML text starts with neither, so
  // it goes on to the common reader, as does a bare file name. The cast is needed because isalpha
  // is undefined for negative char values.
  const bool unidade =
      (!caminho.empty() && caminho[0] == '/') ||
      (caminho.size() >= 2 && caminho[1] == ':' && std::isalpha(static_cast<unsigned char>(caminho[0])));
  if (unidade && !FileExists(caminho))
    throw EkroEventoLogNotFoundException("Arquivo de Log %s não existe.", {aLog}, "");
  return TkroNFeXMLLogs::LoadLog(aLog, aLogDir);
}

std::string TkroEventosXMLLogs::AchaEventosAssinadaLogEnvio(const std::string& aLogEnvio,
                                                            const std::string& aLogDir) {
  // A log is taken as the text itself when it contains this tag; otherwise LoadLog resolves it.
  const std::string log = ContainsText(aLogEnvio, "<infEvento ID=") ? aLogEnvio : LoadLog(aLogEnvio, aLogDir);
  return TkroEventosXMLUtils::getNotaXPath(0, "evento", log);
}

std::string TkroEventosXMLLogs::AchaInfChaveLogConsRec(const std::string& aIdEvento,
                                                       const std::string& aLogConsRecibo,
                                                       const std::string& aLogDir) {
  // The id is matched as text anywhere in the node, not against a given attribute.
  for (const std::string& no : Nos(LoadLog(aLogConsRecibo, aLogDir), ".//vlx:retEnvEvento"))
    if (ContainsText(no, aIdEvento)) return no;
  return {};
}

std::string TkroEventosXMLLogs::getIDNotaXPath(const std::string& aXmlNota, bool aLiteralNFE) {
  return TkroNFeXmlUtils::getIDNotaXPath(aXmlNota, aLiteralNFE);
}

void TkroEventosXMLLogs::ListaChavesLogEnv(const std::string& aLogEnv, TStringList* aListOut,
                                           const std::string& aLogDir) {
  // Only an existing file will do here, checked before LoadLog, so the text of a log raises.
  if (!FileExists(NativePath(aLogEnv)))
    throw EkroEventoFileNotFoundException("Arquivo de Log:  %s não encontrado.", {aLogEnv}, "");
  if (!aListOut) throw EkroEventoCheckParams("Lista não foi instanciada.", "");
  for (const std::string& no : Nos(LoadLog(aLogEnv, aLogDir), kInfEvento))
    aListOut->Add(getIDNotaXPath(no, false));
}

// ---- pairing answers with events --------------------------------------------------------

TkroEventoIdentidade IdentidadeEvento(const std::string& aXml) {
  auto utils = CreateVexaUtils();
  const std::string inf = "//*[local-name()=\"infEvento\"]";
  auto filho = [&](const char* aNome) {
    return Texto(*utils, aXml, inf + "/*[local-name()=\"" + aNome + "\"]");
  };
  // The values fill TkroEventoIdentidade by position, so their order must follow its fields. Pass
  // one evento or retEvento at a time: the paths match every infEvento in the text and could not
  // tell several apart.
  return {Texto(*utils, aXml, inf + "/@Id"),
          filho("chNFe"),
          filho("tpEvento"),
          filho("nSeqEvento"),
          filho("cStat"),
          filho("xMotivo")};
}

std::vector<std::string> EventosDoLote(const std::string& aXml) {
  return Nos(aXml, "//*[local-name()=\"evento\"]");
}

std::vector<std::string> RetEventosDaResposta(const std::string& aXml) {
  return Nos(aXml, "//*[local-name()=\"retEvento\"]");
}

std::string EventoDaResposta(const std::vector<std::string>& aEventos, const std::string& aRetEvento) {
  const TkroEventoIdentidade ret = IdentidadeEvento(aRetEvento);
  // An answer without key or kind answers nothing; otherwise two empty fields would compare as
  // equal.
  if (ret.chNFe.empty() || ret.tpEvento.empty()) return {};
  for (const std::string& evento : aEventos) {
    const TkroEventoIdentidade e = IdentidadeEvento(evento);
    // Sequences compare as numbers, so "01" equals "1". The defaults differ (-1 and -2) so that
    // two unreadable sequences do not match.
    if (e.chNFe == ret.chNFe && e.tpEvento == ret.tpEvento &&
        StrToIntDef(e.nSeqEvento, -1) == StrToIntDef(ret.nSeqEvento, -2))
      return evento;
  }
  return {};
}

std::string RetEventoDoEvento(const std::string& aResposta, const std::string& aEvento) {
  // Asks the same question with a list of one event, which keeps a single pairing rule for both
  // directions.
  for (const std::string& ret : RetEventosDaResposta(aResposta))
    if (!EventoDaResposta({aEvento}, ret).empty()) return ret;
  return {};
}

bool EventoRegistrado(const TkroEventoIdentidade& aRetEvento) {
  // 155 counts only together with kind 110111; with 110110, for example, the event is not
  // registered.
  return aRetEvento.cStat == "135" || aRetEvento.cStat == "136" ||
         (aRetEvento.cStat == "155" && aRetEvento.tpEvento == "110111");
}

std::string MotivoNaoRegistrado(const std::string& aEvento, const std::string& aResposta) {
  const TkroEventoIdentidade evento = IdentidadeEvento(aEvento);
  const std::string ret = RetEventoDoEvento(aResposta, aEvento);
  // No answer and a refusal get different messages; an empty result is the one sign of success, so
  // callers test for that.
  if (ret.empty())
    return Format("A resposta não traz o retEvento do evento %s da chave %s (sequência %s).",
                  {evento.tpEvento, evento.chNFe, evento.nSeqEvento});
  const TkroEventoIdentidade resposta = IdentidadeEvento(ret);
  if (EventoRegistrado(resposta)) return {};
  return Format("O evento %s da chave %s não foi registrado: %s - %s",
                {evento.tpEvento, evento.chNFe, resposta.cStat, resposta.xMotivo});
}

std::string EventoDoLog(const std::string& aLog, const std::string& aIdEvento) {
  const std::string id = StringReplace(aIdEvento, "#", "");
  const std::vector<std::string> eventos = EventosDoLote(aLog);
  // An id of "#" alone is empty by now and also selects the first event.
  if (id.empty()) return eventos.empty() ? std::string() : eventos.front();
  // The EPEC of a note is also named by the note's key alone.
  const bool chave = SoDigitos(id, 44);
  for (const std::string& e : eventos) {
    const TkroEventoIdentidade i = IdentidadeEvento(e);
    if (chave ? i.chNFe == id : SameText(i.Id, id)) return e;
  }
  return {};
}

// ---- TkroEventosXmlDestinatario ------------------------------------------------------

std::string TkroEventosXmlDestinatario::GerarXmlDestinatario() {
  // A missing or refused event raises while the text is built, before any file is touched.
  std::string xml = MontarXmlDestinatario(GetIdEvento());
  SalvarEmArquivo(xml);
  return xml;
}

std::string TkroEventosXmlDestinatario::MontarXmlDestinatario(const std::string& aIdEvento) {
  std::string evento;
  // Without an id the first event of the log is used. In both branches LogEnvio may be text or
  // something LoadLog resolves, while LogConsRec is read below as text only.
  if (StringReplace(aIdEvento, "#", "").empty()) {
    evento = TkroEventosXMLLogs::AchaEventosAssinadaLogEnvio(GetLogEnvio(), GetDiretorioLog());
  } else {
    const std::string log = ContainsText(GetLogEnvio(), "<infEvento ID=")
                                ? GetLogEnvio()
                                : TkroEventosXMLLogs::LoadLog(GetLogEnvio(), GetDiretorioLog());
    evento = EventoDoLog(log, aIdEvento);
  }
  if (evento.empty())
    throw EkroEventoXmlDestinatario("Evento Id: %s não encontrada no Log : %s ", {aIdEvento, GetLogEnvio()},
                                    "");
  // A file stands for a registered event: never one without its own answer,
  // nor one whose answer is a refusal.
  if (const std::string motivo = MotivoNaoRegistrado(evento, GetLogConsRec()); !motivo.empty())
    throw EkroEventoXmlDestinatario(motivo, "");
  // RetEventoDoEvento cannot come back empty here: MotivoNaoRegistrado has just found the same
  // answer.
  return Format(GetTemplate(), {evento, RetEventoDoEvento(GetLogConsRec(), evento)});
}

void SalvarArquivoDestinatario(const std::string& aArquivo, const std::string& aXml) {
  // CR LF is first folded to LF, so line ends that are already right do not become CR CR LF:
  // "a\r\nb\nc" ends as "a\r\nb\r\nc".
  WriteFileBytes(NativePath(aArquivo), StringReplace(StringReplace(aXml, "\r\n", "\n"), "\n", "\r\n"));
}

void TkroEventosXmlDestinatario::SalvarEmArquivo(const std::string& aXml) {
  // Without a file name nothing is written and the event does not fire.
  if (GetSalvarComo().empty()) return;
  SalvarArquivoDestinatario(GetSalvarComo(), aXml);
  // Runs after the write, so the handler finds the file in place. It gets the text as built,
  // before the line ends were changed.
  if (fOnGenerateXMLDestinatario) fOnGenerateXMLDestinatario(GetSalvarComo(), aXml);
}

}  // namespace kro
