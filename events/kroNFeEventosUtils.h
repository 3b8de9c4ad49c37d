// Helpers of the events component that need no configuration: readers of
// event XML, the request and answer logs, and the builder of a recipient
// event file (procEventoNFe) from a send log and an answer log.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/kroVclClasses.h"

namespace kro {

// Class methods only; each one that reads XML uses a utilities object of its
// own, made for the call. "vlx" binds the NF-e namespace in the expressions.
class TkroEventosXMLUtils {
 public:
  // The Index-th (from 0) node ".//vlx:" + aElemento; empty when none.
  static std::string getNotaXPath(int Index, const std::string& aElemento, const std::string& aLote);
  // infEvento elements of any namespace.
  static int ObterNumEventos(const std::string& aLote);
  static std::string ObterEvento(int aIndex, const std::string& aLote);
  // Text between the first "<aTag>" (no attributes) and the first "</aTag>".
  static std::string GetValueTag(const std::string& aTag, const std::string& aTxt);
  static std::string GetValueTagFilho(const std::string& aTagPai, const std::string& aTagFilho,
                                      const std::string& aXML);
  // The document element's XML: the text without its declaration.
  static std::string RemoveHeaderXml(const std::string& aXml);
  // The answer document inside a SOAP envelope; the input when there is none.
  static std::string Eventos_DesenveloparSOAP(const std::string& aXML);
  static std::string EscapeXml(const std::string& aXML);
  static std::string UnEscapeXml(const std::string& aXML);
  // Content carried in CDATA or escaped inside another document.
  static std::string ExtractEscapedContent(const std::string& aXML);
  static bool IsSignedXml(const std::string& aXml);
  // A template file (path expanded against the host folder), accents removed.
  static std::string LoadTemplate(const std::string& aXMLFileName);
  // "#" a digit, "&" a lower-case letter, "@" an upper-case one, anything
  // else itself; the lengths must match.
  static bool SeguePadrao(const std::string& aStr, const std::string& aPadrao);
};

// A log argument is a path, a file name in the log folder, or the text itself.
class TkroEventosXMLLogs {
 public:
  static std::string LoadLog(const std::string& aLog, const std::string& aLogDir);
  // The first evento element of a send log; empty when none.
  static std::string AchaEventosAssinadaLogEnvio(const std::string& aLogEnvio, const std::string& aLogDir);
  // The first retEnvEvento that contains aIdEvento (letter case ignored).
  static std::string AchaInfChaveLogConsRec(const std::string& aIdEvento, const std::string& aLogConsRecibo,
                                            const std::string& aLogDir);
  static std::string getIDNotaXPath(const std::string& aXmlNota, bool aLiteralNFE);
  // Appends the key named by the infNFe of each infEvento of the log file.
  static void ListaChavesLogEnv(const std::string& aLogEnv, TStringList* aListOut,
                                const std::string& aLogDir);
};

// The parts of an event that pair an answer with its request.
struct TkroEventoIdentidade {
  std::string Id;  // "ID" + kind + key + sequence; empty in an answer
  std::string chNFe;
  std::string tpEvento;
  std::string nSeqEvento;
  std::string cStat;  // the answer's; empty in a request
  std::string xMotivo;
};
// Of an evento or retEvento element (its infEvento).
TkroEventoIdentidade IdentidadeEvento(const std::string& aXml);
// The evento elements of a request and the retEvento elements of an answer.
std::vector<std::string> EventosDoLote(const std::string& aXml);
std::vector<std::string> RetEventosDaResposta(const std::string& aXml);
// The evento of aEventos that a retEvento answers: same key, kind and
// sequence; empty when none.
std::string EventoDaResposta(const std::vector<std::string>& aEventos, const std::string& aRetEvento);
// The retEvento of aResposta that answers aEvento; empty when none.
std::string RetEventoDoEvento(const std::string& aResposta, const std::string& aEvento);
// 135 and 136 register an event, 155 a cancellation out of time.
bool EventoRegistrado(const TkroEventoIdentidade& aRetEvento);
// Empty when aResposta holds the registered answer of aEvento itself;
// otherwise what the answer says of it, naming its key.
std::string MotivoNaoRegistrado(const std::string& aEvento, const std::string& aResposta);
// The evento of a send log (its text) with Id aIdEvento ("#" and letter case
// ignored), or the first one of the key when aIdEvento is an access key;
// the first event when aIdEvento is empty; empty when none.
std::string EventoDoLog(const std::string& aLog, const std::string& aIdEvento);

// A recipient file: UTF-8 without byte-order mark, each line ended by CR LF.
void SalvarArquivoDestinatario(const std::string& aArquivo, const std::string& aXml);

using TOnGenerateXMLDestinatario = std::function<void(const std::string& aFileName, const std::string& aXML)>;

// procEventoNFe: the signed event of a send log and the retEvento that
// answers it.
class TkroEventosXmlDestinatario {
 public:
  virtual ~TkroEventosXmlDestinatario() = default;

  // Two "%s": the signed event, then the answer.
  virtual void SetTemplate(const std::string& a) { fTemplate = a; }
  virtual std::string GetTemplate() const { return fTemplate; }
  virtual void SetIdEvento(const std::string& a) { fIdEvento = a; }
  virtual std::string GetIdEvento() const { return fIdEvento; }
  virtual void SetDiretorioLog(const std::string& a) { fDiretorioLog = a; }
  virtual std::string GetDiretorioLog() const { return fDiretorioLog; }
  virtual void SetDiretorioXmlDestinatario(const std::string& a) { fDiretorioXmlDestinatario = a; }
  virtual std::string GetDiretorioXmlDestinatario() const { return fDiretorioXmlDestinatario; }
  virtual void SetLogConsChave(const std::string& a) { fLogConsChave = a; }
  virtual std::string GetLogConsChave() const { return fLogConsChave; }
  // Texts, not file names.
  virtual void SetLogConsRec(const std::string& a) { fLogConsRec = a; }
  virtual std::string GetLogConsRec() const { return fLogConsRec; }
  virtual void SetLogEnvio(const std::string& a) { fLogEnvio = a; }
  virtual std::string GetLogEnvio() const { return fLogEnvio; }
  virtual void SetSalvarComo(const std::string& a) { fSalvarComo = a; }
  virtual std::string GetSalvarComo() const { return fSalvarComo; }
  virtual void SetOnGenerateXMLDestinatario(TOnGenerateXMLDestinatario a) {
    fOnGenerateXMLDestinatario = std::move(a);
  }
  const TOnGenerateXMLDestinatario& OnGenerateXMLDestinatario() const { return fOnGenerateXMLDestinatario; }

  // MontarXmlDestinatario(IdEvento), saved by SalvarEmArquivo; the text.
  std::string GerarXmlDestinatario();
  // The event of the send log named by aIdEvento (EventoDoLog) and the
  // retEvento of LogConsRec that answers it (key, kind and sequence); raises
  // EkroEventoXmlDestinatario when that answer is missing or no registration.
  std::string MontarXmlDestinatario(const std::string& aIdEvento);
  // Written only when SalvarComo is set: UTF-8, CR LF line ends.
  void SalvarEmArquivo(const std::string& aXml);

 private:
  std::string fTemplate, fIdEvento, fDiretorioLog, fDiretorioXmlDestinatario, fLogConsChave, fLogConsRec,
      fLogEnvio, fSalvarComo;
  TOnGenerateXMLDestinatario fOnGenerateXMLDestinatario;
};

}  // namespace kro
