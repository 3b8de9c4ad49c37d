// The event doors: every one copies the configuration into the events
// component and hands the call on.
#include "events/kroNFeEventos.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFe.h"
#include "nfe/kroNFe_Internal.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

// Serves the event operations: correction letter, cancellation, recipient's manifestation, EPEC
// and extension requests. Calls that need the events component's work first run
// AtualizaDadosNFeEventos, which writes the current settings into the component and returns it, so
// a setting changed between two calls counts from the next one. UF and UFWS are rewritten each
// time too, which lets a door override them afterwards for its own call. GerarIdCCe builds its
// text without the component, and AdicionarItens only fills the item list that the parameter form
// of EnviarPedidoProrrogacao empties after a send.
TkroNFeEventos* TkroNFe::AtualizaDadosNFeEventos() {
  TkroNFeEventos* e = GetNFeEventos();
  e->SeCNPJ(CNPJ());
  e->SetUF(UF());
  // UF and UFWS start out equal. A door that needs "AN" must overwrite both after this method has
  // run, because these two lines put the configured UF back.
  e->SetUFWS(UF());
  e->SetVersaoProduto(Versao());
  e->SetArquivoServidoresHom(ArquivoServidoresHom());
  e->SetArquivoServidoresProd(ArquivoServidoresProd());
  e->SetDiretorioEsquemas(DiretorioEsquemas());
  e->SetDiretorioTemplates(DiretorioTemplates());
  e->SetDiretorioLog(DiretorioLog());
  e->SetVersaoManual(VersaoManual());
  e->SetAmbiente(Ambiente());
  e->SetValidarEsquemaAntesEnvio(ValidarEsquemaAntesEnvio());
  e->SetDiretorioXmlDestinatario(DiretorioXmlDestinatario());
  e->SetDiretorioDownloads(DiretorioDownloads());
  e->OnXmlCanDestinatario = OnXmlCanDestinatario;
  e->SetOnXmlManDestinatario(OnXmlManDestinatario);
  // The letter borrows the DANFE's copies, logo and line delimiter, so a change to those settings
  // affects both documents. Only the model has a setting of its own, ModeloRTMCCe.
  TkroImpressaoCCeSettings* cce = e->ImpressaoCCeSettings();
  cce->SetQtdeCopias(DanfeSettings()->QtdeCopias());
  cce->SetLogotipoEmitente(DanfeSettings()->LogotipoEmitente());
  cce->SetModeloRTM(DanfeSettings()->ModeloRTMCCe());
  cce->SetLineDelimiter(DanfeSettings()->LineDelimiter());
  e->OnEscolherArquivoExportacao = OnEscolherArquivoExportacao;
  e->SetAnexarDanfePDF(AnexarDanfePDF());
  e->SetDiretorioLogErro(DiretorioLogErro());
  e->SetDiretorioTemporario(DiretorioTemporario());
  e->OnDownloadNFe = OnDownloadNFe;
  e->OnLog = OnLog;
  e->SetModoOperacao(ModoOperacao());
  return e;
}

std::string TkroNFe::EnviarCCe(const std::string& aIdLote, const std::string& aXmlCCe) {
  // The ping names the door; a failure is reported under the operation.
  SendTelemetryPing("EnviarCCe_xml");
  return RelatarPadraoB("EnviarCCe", "Erro ao enviar CCe: ", [&] {
    return AtualizaDadosNFeEventos()->EnviarCCe(aIdLote, aXmlCCe);
  });
}

std::string TkroNFe::EnviarCCe(const std::string& aNotaID, const std::string& aTextoCorrecao,
                               const std::string& aDataHoraEvento, const std::string& aOrgao,
                               const std::string& aIdLote, int aSequenciaEvento,
                               const std::string& aFusoHorario) {
  return ExecutarPadraoB("EnviarCCe_param", "Erro ao enviar CCe: ", [&] {
    TkroNFeEventos* e = AtualizaDadosNFeEventos();
    // Only the accents listed in CaracteresRemoverAcentos are taken out, and only from the
    // correction text. The XML form of EnviarCCe and MontarXmlCCe hand their text to the component
    // as they received it.
    const std::string texto =
        GetVexaUtils()->DynamicRemoveAccents(aTextoCorrecao, CaracteresRemoverAcentos());
    return e->EnviarCCe(aNotaID, texto, aDataHoraEvento, aOrgao, aIdLote, aSequenciaEvento, aFusoHorario);
  });
}

std::string TkroNFe::AssinarCCe(const std::string& aXmlCCe) {
  return ExecutarPadraoC("AssinarCCe", [&] { return AtualizaDadosNFeEventos()->AssinarCCe(aXmlCCe); });
}

std::string TkroNFe::MontarXmlCCe(const std::string& aChaveNFe, const std::string& aTextoCorrecao,
                                  const std::string& aDataHoraEvento, const std::string& aOrgao,
                                  int aSequenciaEvento, const std::string& aFusoHorario) {
  return ExecutarPadraoC("MontarXmlCCe", [&] {
    return AtualizaDadosNFeEventos()->MontarXmlCCe(aChaveNFe, aTextoCorrecao, aDataHoraEvento, aOrgao,
                                                   aSequenciaEvento, aFusoHorario);
  });
}

// Joins "ID", the event code 110110, the 44-digit key and the sequence padded to two digits.
// Sequence 3 ends the Id in "03", and a sequence below 100 gives 2 + 6 + 44 + 2 = 54 characters. A
// bad key is reported before a bad sequence, and zero or a negative sequence is refused.
std::string TkroNFe::GerarIdCCe(const std::string& aChaveNFe, int aSeqEvento) {
  return ExecutarPadraoC("GerarIdCCe", [&] {
    // The key goes into the Id whole: digits only.
    if (!internal::SoDigitos(aChaveNFe, 44))
      throw EkroNFeGerarIdCCeException("Chave inválida para Gerar ID da CCe.", DiretorioLogErro());
    if (aSeqEvento <= 0)
      throw EkroNFeGerarIdCCeException("Sequência Evento inválida para Gerar ID da CCe.", DiretorioLogErro());
    return Format("ID%s%s%2.2d", {"110110", aChaveNFe, aSeqEvento});
  });
}

namespace {
// The justification as the events component gets it: without the listed
// accents and escaped as text (the document escaping would keep anything
// that looks like a tag).
std::string Justificativa(TkroNFe& aNFe, const std::string& aTexto) {
  // Accents go first and escaping last, so the removal sees the caller's own characters and not
  // the escape sequences.
  return EscapeCaracteres(aNFe.GetVexaUtils()->DynamicRemoveAccents(aTexto, aNFe.CaracteresRemoverAcentos()));
}
}  // namespace

std::string TkroNFe::CancelarNFeEvento(const std::string& aNotaID, const std::string& aNumProtocolo,
                                       const std::string& aJustificativa, const std::string& aDataHoraEvento,
                                       int aSequenciaEvento, const std::string& aFusoHorario,
                                       const std::string& aIdLote) {
  return ExecutarPadraoC("CancelarNFeEvento", [&] {
    TkroNFeEventos* e = AtualizaDadosNFeEventos();
    // The component takes the batch id first, while this door takes it last. They are all strings,
    // so the compiler would not notice two of them swapped.
    return e->CancelarNFeEvento(aIdLote, aNotaID, aNumProtocolo, Justificativa(*this, aJustificativa),
                                aDataHoraEvento, aSequenciaEvento, aFusoHorario);
  });
}

std::string TkroNFe::EnviarManifestacaoDestinatario(int aTpEvento, const std::string& aNotaID,
                                                    const std::string& aCNPJCPF,
                                                    const std::string& aJustificativa,
                                                    const std::string& aDataHoraEvento, int aSequenciaEvento,
                                                    const std::string& aFusoHorario,
                                                    const std::string& aCOrgao) {
  return ExecutarPadraoC("EnviarManifestacaoDestinatario", [&] {
    TkroNFeEventos* e = AtualizaDadosNFeEventos();
    // Only the exact text "91" sends the manifestation as "AN"; an empty or different aCOrgao
    // keeps the configured UF. The override has to follow AtualizaDadosNFeEventos, which would
    // otherwise undo it.
    if (aCOrgao == "91") {
      e->SetUF("AN");
      e->SetUFWS("AN");
    }
    return e->ManifestacaoDestinatario(aTpEvento, aNotaID, aCNPJCPF, Justificativa(*this, aJustificativa),
                                       aDataHoraEvento, aFusoHorario, aSequenciaEvento);
  });
}

std::string TkroNFe::MontarEPEC(const std::string& aIdLote, const std::string& aXmlEnvio,
                                const std::string& aDHEvento, const std::string& aFusoHorario) {
  return ExecutarPadraoC("MontarEPEC", [&] {
    return AtualizaDadosNFeEventos()->MontarXmlEPEC(aIdLote, aXmlEnvio, aDHEvento, aFusoHorario);
  });
}

std::string TkroNFe::AssinarEPEC(const std::string& aXMLEpec) {
  return ExecutarPadraoC("AssinarEPEC", [&] { return AtualizaDadosNFeEventos()->AssinarEPEC(aXMLEpec); });
}

std::string TkroNFe::EnviarEPEC(const std::string& aXMLEpecAssinado) {
  return ExecutarPadraoB("EnviarEPEC", "Erro ao enviar EPEC: ", [&] {
    TkroNFeEventos* e = AtualizaDadosNFeEventos();
    // Sending an EPEC uses "AN" whatever UF is configured, while MontarEPEC and AssinarEPEC work
    // with the configured one. The next AtualizaDadosNFeEventos writes that one back.
    e->SetUF("AN");
    e->SetUFWS("AN");
    return e->EnviarEPEC(aXMLEpecAssinado);
  });
}

std::string TkroNFe::EnviarPedidoProrrogacao(const std::string& aIdLote,
                                             const std::string& aXmlPedProrrogacao) {
  return ExecutarPadraoB("EnviarPedidoProrrogacao", "Erro ao enviar o Pedido de Prorrogação: ", [&] {
    // The finished XML goes out as it is, and the list filled by AdicionarItens is neither needed
    // nor emptied in this form.
    return AtualizaDadosNFeEventos()->EnviarPedidoProrrogacao(aIdLote, aXmlPedProrrogacao);
  });
}

std::string TkroNFe::EnviarPedidoProrrogacao(const std::string& aIdLote, const std::string& aChaveNFe,
                                             const std::string& aNumProtocolo,
                                             const std::string& aDataHoraEvento, const std::string& aOrgao,
                                             TTipoPedidoProrrogacao aTpEvento, int aSequenciaEvento,
                                             const std::string& aFusoHorario) {
  return ExecutarPadraoB("EnviarPedidoProrrogacao", "Erro ao enviar o Pedido de Prorrogação: ", [&] {
    TkroNFeEventos* e = AtualizaDadosNFeEventos();
    // The answer is held in a local so that the list can be emptied between the send and the
    // return. An exception skips the clearing; a normal return empties the list whatever the
    // answer says, so a new request needs its items added again.
    const std::string resposta =
        e->EnviarPedidoProrrogacao(aIdLote, aChaveNFe, aNumProtocolo, aDataHoraEvento, aOrgao,
                                   tpEvePedProrrogacaoToStr(aTpEvento), aSequenciaEvento, aFusoHorario);
    // A failed send keeps the items for a retry.
    e->ItensQuantidade()->LimparLista();
    return resposta;
  });
}

std::string TkroNFe::CancelarPedidoProrrogacao(const std::string& aIdLote, const std::string& aChaveNFe,
                                               const std::string& aNumProtocolo,
                                               const std::string& aDataHoraEvento,
                                               TTipoCancelamentoPedidoProrrogacao aTpEvento,
                                               int aSequenciaEvento, const std::string& aFusoHorario) {
  return ExecutarPadraoB("CancelarPedidoProrrogacao",
                         "Erro ao enviar o cancelamento do Pedido de Prorrogação: ", [&] {
                           // Unlike the request it cancels, this call leaves the item list alone.
                           return AtualizaDadosNFeEventos()->CancelarPedidoProrrogacao(
                               aIdLote, aChaveNFe, aNumProtocolo, aDataHoraEvento,
                               tpEveCanPedProrrogacaoToStr(aTpEvento), aSequenciaEvento, aFusoHorario);
                         });
}

void TkroNFe::AdicionarItens(const std::string& aNumItens, const std::string& aQtdeItens) {
  SendTelemetryPing("AdicionarItens");
  // Works on the component directly, without copying the configuration, since nothing is sent yet.
  // Items must be added before the parameter form of EnviarPedidoProrrogacao is called, as it
  // takes no items among its arguments.
  GetNFeEventos()->ItensQuantidade()->AdicionarItens(aNumItens, aQtdeItens);
}

}  // namespace kro
