// Lookups in the request logs, and the builders of the distribution files
// that the parties of a note receive: nfeProc (the signed note and its
// protocol), procCancNFe and procEventoNFe (cancellation, manifestation).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"

namespace kro {

class IkroVexaUtils;

// Class methods only. A log argument is a full path, a file name in aLogDir,
// or the XML text itself (see LoadLog).
class TkroNFeXMLLogs {
 public:
  // An absolute path must name an existing file (else
  // EkroNFeLogNotFoundException); otherwise the file-name part is looked up
  // in aLogDir; otherwise aLog is the text. The BOM is dropped.
  static std::string LoadLog(const std::string& aLog, const std::string& aLogDir);
  // The signed NFe of the send log whose infNFe has the Id "NFe" + aIdNFe,
  // as XML; empty when there is none.
  static std::string AchaNFeAssinadaLogEnvio(const std::string& aIdNFe, const std::string& aLogEnvLote,
                                             const std::string& aLogDir);
  // The infProt of the key in a receipt-query answer; empty when none.
  static std::string AchaInfProtLogConsRec(const std::string& aIdNFe, const std::string& aLogConsRecibo,
                                           const std::string& aLogDir);
  // The infProt of an answer's text whose chNFe is the key exactly; empty when none.
  static std::string InfProtDaChave(const std::string& aTexto, const std::string& aChave);
  // The first infProt of a key-query or synchronous answer; empty when none.
  static std::string AchaInfProtLogConsNF(const std::string& aIdNFe, const std::string& aLogConsNF,
                                          const std::string& aLogDir);
  // Every infProt of a receipt-query answer with its chNFe and cStat, in
  // document order, read in one pass.
  struct TProtocolo {
    std::string Chave, CStat, InfProt;
  };
  static std::vector<TProtocolo> ProtocolosLogRecibo(const std::string& aLogConsRecibo,
                                                     const std::string& aLogDir);
  // Appends the keys of the protocols with status cStat, in document order.
  static void ListaChavesLogRecibo(const std::string& aLogConsRecibo, int cStat, TStringList* aListOut,
                                   const std::string& aLogDir);
  // Appends the key of every note of a send log.
  static void ListaChavesLogEnv(const std::string& aLogEnv, TStringList* aListOut,
                                const std::string& aLogDir);
};

// Builds the nfeProc files of a receipt or of one key from the send log (found
// through the index file in the recipient folder) and the authority's answer.
// One builder per call; not shared between threads.
class TkroNFeXmlDestinatario {
 public:
  TkroNFeXmlDestinatario();
  ~TkroNFeXmlDestinatario();
  TkroNFeXmlDestinatario(const TkroNFeXmlDestinatario&) = delete;
  TkroNFeXmlDestinatario& operator=(const TkroNFeXmlDestinatario&) = delete;

  // Two "%s": the signed note, then the protocol ("envioxml_dest.xml").
  const std::string& Template() const { return fTemplate; }
  void SetTemplate(const std::string& a) { fTemplate = a; }
  const std::string& LogEnvio() const { return fLogEnvio; }
  void SetLogEnvio(const std::string& a) { fLogEnvio = a; }
  const std::string& LogConsRec() const { return fLogConsRec; }
  void SetLogConsRec(const std::string& a) { fLogConsRec = a; }
  const std::string& LogConsChave() const { return fLogConsChave; }
  void SetLogConsChave(const std::string& a) { fLogConsChave = a; }
  const std::string& SalvarComo() const { return fSalvarComo; }
  void SetSalvarComo(const std::string& a) { fSalvarComo = a; }
  const std::string& ChaveNFe() const { return fChaveNFe; }
  void SetChaveNFe(const std::string& a) { fChaveNFe = a; }
  // Both with their trailing separator.
  const std::string& DiretorioXmlDestinatario() const { return fDiretorioXmlDestinatario; }
  void SetDiretorioXmlDestinatario(const std::string& a) { fDiretorioXmlDestinatario = a; }
  const std::string& DiretorioLog() const { return fDiretorioLog; }
  void SetDiretorioLog(const std::string& a) { fDiretorioLog = a; }
  bool SalvarLogsEmDisco() const { return FSalvarLogsEmDisco; }
  void SetSalvarLogsEmDisco(bool a) { FSalvarLogsEmDisco = a; }

  // Called with the path of every distribution file written; never for an
  // "Erro-" file.
  TOnXmlDestinatarioEvent OnXmlDestinatario;

  // aNumDoc: a receipt (15 digits) or a key (44 digits). Writes the files of
  // its notes; the result is empty. A receipt's protocol whose key is no key
  // is skipped and its message added to Ignorados.
  std::string GerarXmlDestinatario(const std::string& aNumDoc);
  const std::vector<std::string>& Ignorados() const { return FIgnorados; }
  // The file of ChaveNFe: the nfeProc text, or the failure text of an
  // unauthorised status or a digest mismatch (saved as "Erro-" + key), or empty.
  std::string GerarXmlDestinatario();

 private:
  std::string MontarXmlDestinatario(const std::string& aChave);
  std::string GetXmlLogEnvio(const std::string& aChave);
  std::string GetXmlInfProtocolo(const std::string& aChave);
  // The signed note with Id before versao and nothing after its "</NFe>".
  static std::string TrataXmlAssinado(const std::string& s);
  std::string GetTempNameLogEnv(const std::string& aNumDoc);
  void SalvarEmArquivo(const std::string& aTexto);
  void DeleteTempFile(const std::string& aName);
  void DoOnXmlDestinatario(const std::string& aFileName);

  std::unique_ptr<IkroVexaUtils> FUtils;
  std::string fLogConsRec, fLogEnvio, fSalvarComo, fLogConsChave, fDiretorioXmlDestinatario, fDiretorioLog,
      fChaveNFe, fTemplate;
  bool FSalvarLogsEmDisco = true;
  bool FFalhou = false;  // the last build gave a failure text, not a file
  std::vector<std::string> FIgnorados;
  std::vector<TkroNFeXMLLogs::TProtocolo> FProtocolos;  // of the receipt being built
};

// procCancNFe: the cancellation request of the old service and its answer.
class TkroNFeXmlCancelamentoDestinatario {
 public:
  // "ID" + key, with or without the "ID".
  const std::string& IdNFe() const { return fIdNFe; }
  void SetIdNFe(const std::string& a) { fIdNFe = a; }
  // Must hold "infCanc", else EkroNFeNotaCanceladaDestinatario.
  const std::string& LogPedCanc() const { return fLogPedCanc; }
  void SetLogPedCanc(const std::string& a);
  // Must hold "retCancNFe", else EkroNFeNotaCanceladaDestinatario.
  const std::string& LogRetCanc() const { return fLogRetCanc; }
  void SetLogRetCanc(const std::string& a);
  const std::string& Template() const { return fTemplate; }
  void SetTemplate(const std::string& a) { fTemplate = a; }

  std::string GerarXmlCancelamentoDestinatario();

 private:
  std::string AchaIdLogPedCanc();
  std::string MontarXmlCancelamentoDestinatario();

  std::string fIdNFe, fLogPedCanc, fLogRetCanc, fTemplate;
};

// procEventoNFe of a cancellation event (110111).
class TkroNFeEventoXmlCancelamentoDestinatario {
 public:
  TkroNFeEventoXmlCancelamentoDestinatario();
  ~TkroNFeEventoXmlCancelamentoDestinatario();
  TkroNFeEventoXmlCancelamentoDestinatario(const TkroNFeEventoXmlCancelamentoDestinatario&) = delete;
  TkroNFeEventoXmlCancelamentoDestinatario& operator=(const TkroNFeEventoXmlCancelamentoDestinatario&) =
      delete;

  // "110111" + key + sequence, with or without "ID".
  const std::string& IdNFe() const { return fIdNFe; }
  void SetIdNFe(const std::string& a) { fIdNFe = a; }
  // The evento element: infEvento of type 110111.
  const std::string& LogPedCanc() const { return fLogPedCanc; }
  void SetLogPedCanc(const std::string& a);
  // Must hold "retEvento".
  const std::string& LogRetCanc() const { return fLogRetCanc; }
  void SetLogRetCanc(const std::string& a);
  const std::string& Template() const { return fTemplate; }
  void SetTemplate(const std::string& a) { fTemplate = a; }

  std::string GerarXmlCancelamentoDestinatario();
  // cStat of the first retEvento; empty when none.
  std::string GetStatus(const std::string& aLog);

 private:
  std::string AchaIdLogPedCanc();
  std::string MontarXmlCancelamentoDestinatario();

  std::unique_ptr<IkroVexaUtils> FUtils;
  std::string fIdNFe, fLogPedCanc, fLogRetCanc, fTemplate;
};

// procEventoNFe of a recipient's manifestation (210200, 210210, 210220, 210240).
class TkroNFeEventoXmlManifestacaoDestinatario {
 public:
  TkroNFeEventoXmlManifestacaoDestinatario();
  ~TkroNFeEventoXmlManifestacaoDestinatario();
  TkroNFeEventoXmlManifestacaoDestinatario(const TkroNFeEventoXmlManifestacaoDestinatario&) = delete;
  TkroNFeEventoXmlManifestacaoDestinatario& operator=(const TkroNFeEventoXmlManifestacaoDestinatario&) =
      delete;

  const std::string& IdNFe() const { return fIdNFe; }
  void SetIdNFe(const std::string& a) { fIdNFe = a; }
  // Set before LogPedMan.
  const std::string& TipoEvento() const { return fTipoEvento; }
  void SetTipoEvento(const std::string& a) { fTipoEvento = a; }
  // Must hold infEvento of type TipoEvento (letter case ignored).
  const std::string& LogPedMan() const { return fLogPedMan; }
  void SetLogPedMan(const std::string& a);
  // Must hold retEvento (letter case ignored).
  const std::string& LogRetMan() const { return fLogRetMan; }
  void SetLogRetMan(const std::string& a);
  const std::string& Template() const { return fTemplate; }
  void SetTemplate(const std::string& a) { fTemplate = a; }

  std::string GerarXmlManifestacaoDestinatario();
  std::string GetStatus(const std::string& aLog);

 private:
  std::string AchaIdLogPedMan();
  std::string MontarXmlManifestacaoDestinatario();

  std::unique_ptr<IkroVexaUtils> FUtils;
  std::string fIdNFe, fLogPedMan, fLogRetMan, fTemplate, fTipoEvento;
};

// The cancellation file of a note: procEventoNFe when the request holds an
// evento element, else procCancNFe. aLogPedCanc and aLogRetCanc are file
// paths or texts. Written to aSalvarComo when given; the text is the result.
std::string GerarXMLCancelamentoDestinatario(const std::string& aChave, const std::string& aLogPedCanc,
                                             const std::string& aLogRetCanc, const std::string& aDiretorioLog,
                                             const std::string& aDiretorioTemplates, const std::string& aUF,
                                             const std::string& aDiretorioXmlDestinatario,
                                             const std::string& aSalvarComo, TVersaoManual aVersaoManual);

}  // namespace kro
