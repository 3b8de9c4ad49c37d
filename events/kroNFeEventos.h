// The NF-e events component. The NF-e component creates it with its
// services object, utilities object, e-mail settings and DANFE object (all
// borrowed) and its error-log folder, and copies its configuration into it
// before every event operation. It builds, signs, sends and files the
// correction letter (CC-e), the cancellation by event and the recipient's
// manifestation.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "events/kroNFeEventosBase.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeUtils.h"

namespace kro {

class TkroNFeDanfe;

// CC-e print settings; plain stores.
class TkroImpressaoCCeSettings {
 public:
  const std::string& ModeloRTM() const { return FModeloRTM; }
  void SetModeloRTM(const std::string& v) { FModeloRTM = v; }
  int QtdeCopias() const { return FQtdeCopias; }
  void SetQtdeCopias(int v) { FQtdeCopias = v; }
  const std::string& Impressora() const { return FImpressora; }
  void SetImpressora(const std::string& v) { FImpressora = v; }
  const std::string& LogotipoEmitente() const { return FLogotipoEmitente; }
  void SetLogotipoEmitente(const std::string& v) { FLogotipoEmitente = v; }
  const std::string& SalvarComo() const { return FSalvarComo; }
  void SetSalvarComo(const std::string& v) { FSalvarComo = v; }
  const std::string& LineDelimiter() const { return FLineDelimiter; }
  void SetLineDelimiter(const std::string& v) { FLineDelimiter = v; }
  // "ModeloRTM=", "LogotipoEmitente=" and "QtdeCopias=" lines, CR LF ended.
  std::string GetParams() const;

 private:
  std::string FModeloRTM, FImpressora, FLogotipoEmitente, FSalvarComo, FLineDelimiter;
  int FQtdeCopias = 1;
};

class TkroNFeEventos : public TkroEventos {
 public:
  TkroNFeEventos(IkroVexaX* aVexa, IkroVexaUtils* aUtils, TkroEmailSettings* aEmailSettings,
                 TkroNFeDanfe* aDanfeNFe, const std::string& aDiretorioLogErro);
  ~TkroNFeEventos() override;

  // ---- configuration -------------------------------------------------------
  TkroImpressaoCCeSettings* ImpressaoCCeSettings() const { return FImpressaoCCeSettings.get(); }
  // The given object replaces (and frees) the one held.
  void SetImpressaoCCeSettings(std::unique_ptr<TkroImpressaoCCeSettings> aValue);
  TkroAdicionaPedidoProrrogacao* ItensQuantidade() const { return FItensQuantidade.get(); }
  void SetItensQuantidade(std::unique_ptr<TkroAdicionaPedidoProrrogacao> aValue);
  bool AnexarDanfePDF() const { return FAnexarDanfe; }
  void SetAnexarDanfePDF(bool aValue) { FAnexarDanfe = aValue; }
  const std::string& DiretorioTemporario() const { return FDirTemp; }
  void SetDiretorioTemporario(const std::string& aValue) { FDirTemp = aValue; }
  const std::string& DiretorioDownloads() const { return FDiretorioDownloads; }
  void SetDiretorioDownloads(const std::string& aValue) { FDiretorioDownloads = aValue; }
  bool SalvarLogsEmDisco() const { return FSalvarLogsEmDisco; }
  void SetSalvarLogsEmDisco(bool aValue) { FSalvarLogsEmDisco = aValue; }
  TkroNFeDanfe* DanfeNFe() const { return FDanfeNFe; }
  TStringList& PrintSettings() { return *FPrintSettings; }
  // Asked for the export target when ExportarCCe gets none; empty (or no
  // hook) cancels the export.
  std::function<std::string()> OnEscolherArquivoExportacao;

  TOnDownloadNFeEvent OnDownloadNFe;
  TOnXmlCanDestinatarioEvent OnXmlCanDestinatario;
  // Fired with the name of each manifestation file written.
  void SetOnXmlManDestinatario(TOnXmlManDestinatarioEvent aValue) {
    fOnXmlManDestinatario = std::move(aValue);
  }

  // ---- correction letter (110110) ------------------------------------------
  // The unsigned event (infEvento).
  virtual std::string MontarXmlCCe(const std::string& aChaveNFe, const std::string& aTextoCorrecao,
                                   const std::string& aDataHoraEvento, const std::string& aOrgao,
                                   int aSequenciaEvento, const std::string& aFusoHorario);
  virtual std::string AssinarCCe(const std::string& aXmlCCe);
  // Builds, signs and sends one letter.
  virtual std::string EnviarCCe(const std::string& aChaveNFe, const std::string& aTextoCorrecao,
                                const std::string& aDataHoraEvento, const std::string& aOrgao,
                                const std::string& aIdLote, int aSequenciaEvento,
                                const std::string& aFusoHorario);
  // Sends signed letters as one batch; each registered one gets its file.
  virtual std::string EnviarCCe(const std::string& aIdLote, const std::string& aXmlCCe);
  virtual std::string GerarXMLCCeDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                              const std::string& aLogRetEvento,
                                              const std::string& aSalvarComo);
  std::string LoadTemplateCCe(const std::string& aNome);

  // ---- printing of an authorised CC-e (procEventoNFe, or a file holding it) --
  virtual void LoadImpressaoCCeSettings();
  virtual void ImprimirCCe(const std::string& aXmlCCe, const std::string& aImpressora);
  virtual void VisualizarCCe(const std::string& aXmlCCe);
  virtual void EditarModeloCCe(const std::string& aXmlCCe);
  // ".htm" or ".html" (any case) exports HTML, any other target PDF.
  virtual void ExportarCCe(const std::string& aXmlCCe, const std::string& aSalvarComo);
  // Mails the CC-e file aFileName (with its PDF when AnexarDanfePDF is on) to
  // EmailSettings' recipient; every failure becomes EkroNFeException.
  void EnviarCCeDestinatario(const std::string& aFileName);

  // ---- cancellation (110111) -------------------------------------------------
  virtual std::string CancelarNFeEvento(const std::string& aIdLote, const std::string& aNotaID,
                                        const std::string& aNumProtocolo, const std::string& aJustificativa,
                                        const std::string& aDataHoraEvento, int aSequenciaEvento,
                                        const std::string& aFusoHorario);

  // ---- recipient's manifestation (1 to 4: 210200, 210210, 210220, 210240) ----
  virtual std::string ManifestacaoDestinatario(int aTpEvento, const std::string& aChaveNFe,
                                               const std::string& aCNPJCPF, const std::string& aJustificativa,
                                               const std::string& aDHEvento, const std::string& aFusoHorario,
                                               int aSequenciaEvento);
  virtual std::string GerarXMLManifestoDestinatario(const std::string& aIDEvento,
                                                    const std::string& aLogEvento,
                                                    const std::string& aLogRetEvento,
                                                    const std::string& aSalvarComo);

  // ---- EPEC (110140) -----------------------------------------------------------
  // One unsigned EPEC event per infNFe of aXmlEnvio, in one batch.
  virtual std::string MontarXmlEPEC(const std::string& aIdLote, const std::string& aXmlEnvio,
                                    const std::string& aDHEvento, const std::string& aFusoHorario);
  // The events signed, in the batch again.
  virtual std::string AssinarEPEC(const std::string& aXmlEPEC);
  // The answer as posted.
  // Sends the batch; each registered EPEC gets its "-epec.xml" file.
  virtual std::string EnviarEPEC(const std::string& aXmlEPECAssinado);
  virtual std::string GerarXMLEPECDestinatario(const std::string& aIDEvento, const std::string& aLogEvento,
                                               const std::string& aLogRetEvento,
                                               const std::string& aSalvarComo);
  std::string GetTemplateEPEC(const std::string& aNome);
  std::string GetEsquemaEPEC(const std::string& aNome);

  // ---- extension requests (111500, 111501) and their cancellation (111502, 111503)
  // The unsigned request of the items in ItensQuantidade; the id carries aTpEvento.
  virtual std::string MontarXmlPedidoProrrogacao(const std::string& aChaveNFe,
                                                 const std::string& aNumProtocolo,
                                                 const std::string& aDataHoraEvento,
                                                 const std::string& aOrgao, const std::string& aTpEvento,
                                                 int aSequenciaEvento, const std::string& aFusoHorario);
  virtual std::string AssinarPedidoProrrogacao(const std::string& aXml);
  virtual std::string EnviarPedidoProrrogacao(const std::string& aIdLote, const std::string& aChaveNFe,
                                              const std::string& aNumProtocolo,
                                              const std::string& aDataHoraEvento, const std::string& aOrgao,
                                              const std::string& aTpEvento, int aSequenciaEvento,
                                              const std::string& aFusoHorario);
  // Signed requests as one batch; the unwrapped answer.
  virtual std::string EnviarPedidoProrrogacao(const std::string& aIdLote,
                                              const std::string& aXmlPedProrrogacao);
  // Cancels the request of sequence aSequenciaEvento (111500 for 111502, 111501
  // for 111503); the cancellation carries the same sequence.
  virtual std::string CancelarPedidoProrrogacao(const std::string& aIdLote, const std::string& aChaveNFe,
                                                const std::string& aNumProtocolo,
                                                const std::string& aDataHoraEvento,
                                                const std::string& aTpEvento, int aSequenciaEvento,
                                                const std::string& aFusoHorario);
  // A signed cancellation as one batch; the unwrapped answer.
  virtual std::string CancelarPedidoProrrogacao(const std::string& aIdLote,
                                                const std::string& aXmlCancelamentoPedProrrogacao);
  // The authority's own answer to a request: never sent by a taxpayer, so
  // always refused.
  std::string EnviarEventoFisco();

  // ---- DF-e distribution -----------------------------------------------------
  // By last NSU, by one NSU or by key (aChaveConsultada); the answer as
  // posted. A query by key files what the answer holds for that key under
  // DiretorioDownloads: the note as key + "-nfe.xml", a summary as a summary.
  virtual std::string ConsultarDistribuicaoDFe(const std::string& aCodigoUF, const std::string& aCNPJCPF,
                                               const std::string& aNSU, TNSUKind aTipoNSU,
                                               const std::string& aChaveConsultada);

  // ---- destined NF-e and download (the CNPJ of the recipient) ----------------
  // The answer as posted.
  virtual std::string ConsultarNFeDestinadas(int aIndNFe, int aIndEmi, const std::string& aUltNSU);
  // Up to ten keys, separated by commas; on 139 every note found (140) is
  // written to DiretorioDownloads as key + "-NFe.xml" and announced by
  // OnDownloadNFe. The answer as posted.
  virtual std::string DownloadNFe(const std::string& aChavesNFe);

  // ---- shared checks ---------------------------------------------------------
  // Every character 0 to 9 (an empty text too).
  static bool SomenteNumero(const std::string& aTexto);
  // A UTC offset the event schema takes: "-" or "+", 00 to 11 hours and
  // ":00", or "+12:00".
  static bool ValidaFusoHorario(const std::string& aTexto);
  // Empty, "YYYY-MM-DDThh:mm:ss", or "DD/MM/YYYY[ hh:mm[:ss]]".
  static bool ValidaDataHoraEvento(const std::string& aTexto);
  static bool IsXsdDateTime(const std::string& aTexto);
  // "YYYY-MM-DDThh:mm:ss"; empty is now of the library's clock.
  static std::string FormataDataHoraEvento(const std::string& aTexto);
  // The dhEvento of a date-time and a time zone: an empty date-time is now
  // at the given zone, or at the clock's own offset when none is given; an
  // empty zone with a given date-time is "-03:00".
  static std::string DataHoraComFuso(const std::string& aDataHora, const std::string& aFusoHorario);
  void ValidarParams(bool aCondicao, const std::string& aMensagem);
  void CheckParamsEventos(const std::string& aUF, const std::string& aDataHora,
                          const std::string& aFusoHorario, const std::string& aChave);
  static bool ValidaCodigoOrgao(int aCodigo);
  // The key and órgão checks of the builders that take an órgão.
  void ValidarChaveEOrgao(const std::string& aChaveNFe, const std::string& aOrgao);
  // The answer (a file or the text) registers its events: in an event file
  // each evento by the retEvento that answers it (key, kind and sequence),
  // in a bare answer every retEvento; 135, 136, or 155 for a cancellation.
  bool CheckXmlAutorizado(const std::string& aTexto);
  // A registered CC-e (110110) and nothing else.
  void CheckXmlImpressao(const std::string& aTexto);
  // The author of an extension request or its cancellation is a CNPJ.
  void ValidarAutorProrrogacao();
  // The author's value for an event template: its CNPJ or CPF element, or
  // the digits alone where the template names the element (layout 3.10,
  // whose "<CNPJ>" becomes "<CPF>" for an author with a CPF).
  std::string AutorNoModelo(std::string& aModelo) const;

  void DoOnDownloadNFe(const std::string& aFileName);
  void DoOnXmlCanDestinatario(const std::string& aFileName);
  void DoOnXmlManDestinatario(const std::string& aFileName);

 protected:
  std::string ObterTpEvento() override { return FTpEvento; }
  void SetTpEvento(const std::string& aValue) { FTpEvento = aValue; }

 private:
  // The notes of a download answer whose keys were asked for (aChaves).
  void ArquivarDownload(const std::string& aResposta, const std::vector<std::string>& aChaves);
  // A recipient door's file: only from an event of the door's kind and its
  // own registered answer; otherwise aRecusa and what is wrong, naming the key.
  std::string GerarArquivoDaPorta(const std::string& aIDEvento, const std::string& aLogEvento,
                                  const std::string& aLogRetEvento, const std::string& aSalvarComo,
                                  const std::string& aTemplate, bool (*aTipoDaPorta)(const std::string&),
                                  const std::string& aRecusa);
  // Files the answer of every registered event of the batch (cStat in
  // aAceitos) paired with its own event; a failure is logged, never raised.
  void ArquivarEventos(const std::string& aLote, const std::string& aResposta,
                       std::initializer_list<const char*> aAceitos);
  std::string ArquivoDoEvento(const std::string& aChave, const std::string& aTpEvento) const;
  std::string MontarArquivoEvento(const std::string& aEvento, const std::string& aRetEvento,
                                  const TkroEventoIdentidade& aId);
  void AnunciarArquivo(const std::string& aTpEvento, const std::string& aArquivo);
  enum class TVerboCCe { Imprimir, Visualizar, Editar, Exportar };
  void ExecutarCCe(TVerboCCe aVerbo, const std::string& aXmlCCe);
  void EnviarEmailCCe(const std::string& aFileName);
  void AtualizaEmailSettings();

  std::string FTpEvento;
  std::unique_ptr<TkroImpressaoCCeSettings> FImpressaoCCeSettings;
  std::unique_ptr<TkroAdicionaPedidoProrrogacao> FItensQuantidade;
  std::unique_ptr<TStringList> FPrintSettings;
  bool FAnexarDanfe = false;
  std::string FDirTemp, FDiretorioDownloads;
  bool FSalvarLogsEmDisco = true;
  TkroNFeDanfe* FDanfeNFe;
  TOnXmlManDestinatarioEvent fOnXmlManDestinatario;
};

}  // namespace kro
