// Extension requests for goods under a suspension regime, and their
// cancellation.
#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Builds, signs and sends extension requests and their cancellations. Both operations come as two
// overloads: one takes the fields, builds and signs the event and calls the other, which takes the
// finished event, wraps it in a batch and sends it through Postar. The goods of a request are not
// arguments: they are read from FItensQuantidade, which the caller fills beforehand. The event
// type is set on the component before an id is generated, because the id depends on it.
const char* const kFaltaItens = "favor adicione utilizando o método: AdicionarItens.";
// Stands in for a blank time zone, in requests and cancellations alike.
const char* const kFusoPadrao = "-03:00";

}  // namespace

void TkroNFeEventos::ValidarAutorProrrogacao() {
  // The extension services register a company's request only: a CPF author
  // would be refused by the authority after signing and sending.
  ValidarParams(SoDigitos(CNPJ(), 11),
                "O pedido de prorrogação aceita apenas CNPJ como autor: CPF não é aceito por este serviço.");
  // Eleven digits were already refused above with a message of their own; this catches the rest:
  // empty, another length, or characters that aren't digits.
  ValidarParams(!SoDigitos(CNPJ(), 14), "CNPJ deve conter exatamente 14 dígitos.");
}

// Checks every argument, then fills the request template; the result is unsigned. Failures of the
// checks reach the caller as thrown, while those inside the try are wrapped in
// EkroEventosException.
std::string TkroNFeEventos::MontarXmlPedidoProrrogacao(const std::string& aChaveNFe,
                                                       const std::string& aNumProtocolo,
                                                       const std::string& aDataHoraEvento,
                                                       const std::string& aOrgao,
                                                       const std::string& aTpEvento, int aSequenciaEvento,
                                                       const std::string& aFusoHorario) {
  const std::string fuso = Trim(aFusoHorario).empty() ? kFusoPadrao : Trim(aFusoHorario);
  const std::string tipo = Trim(aTpEvento);
  // Two parallel lists: the quantity at position i belongs to the item at position i.
  const TStringList& itens = FItensQuantidade->itens();
  const TStringList& quantidades = FItensQuantidade->quantidade();
  ValidarChaveEOrgao(aChaveNFe, aOrgao);
  ValidarParams(itens.Count() == 0, std::string("Nenhum item encontrado,") + kFaltaItens);
  for (int i = 0; i < itens.Count(); ++i)
    ValidarParams(Trim(itens[i]).empty(), std::string("Item não pode ser vazio, ") + kFaltaItens);
  ValidarParams(quantidades.Count() == 0, std::string("Não foi preenchido a quantidade, ") + kFaltaItens);
  for (int i = 0; i < quantidades.Count(); ++i)
    ValidarParams(Trim(quantidades[i]).empty(), std::string("quantidade não pode ser vazio, ") + kFaltaItens);
  // The sequence number goes into the event's id as well as into the XML, so the range is checked
  // before either is made.
  ValidarParams(aSequenciaEvento > 20 || aSequenciaEvento < 1, "Sequência mínima de 1 e máxima de 20.");
  ValidarParams(!ValidaDataHoraEvento(aDataHoraEvento), "Data/Hora do evento inválida");
  ValidarParams(!ValidaFusoHorario(fuso),
                "Fuso Horario do evento inválido, o valor deve ser no formato -HH:MM");
  ValidarParams(tipo.empty(), "Favor preencher tpEvento.");
  // Any number passes here; which types exist is not checked, unlike in the cancellation.
  ValidarParams(!IsDigits(tipo), "tpEvento deve conter apenas números.");
  ValidarAutorProrrogacao();
  try {
    // The id names this event's own kind, whatever the caller set before.
    SetTpEvento(tipo);
    const std::string id = GerarIdEvento(aChaveNFe, aSequenciaEvento);
    std::string elementos;
    for (int i = 0; i < itens.Count(); ++i) {
      // Both lists were found non-empty, but not equally long. With three items and two
      // quantities, the third item (i = 2) stops here with a message that names it.
      if (i >= quantidades.Count())
        throw EkroEventoCheckParams("O item " + itens[i] + " não tem quantidade.", DiretorioLogErro());
      // Item and quantity are the caller's text, so both are escaped: a quote or an ampersand
      // would otherwise break the attribute or the element.
      elementos += Format("<itemPedido numItem=\"%s\"><qtdeItem>%s</qtdeItem></itemPedido>",
                          {EscapeCaracteres(itens[i]), EscapeCaracteres(quantidades[i])});
    }
    std::string modelo = LoadTemplate("evento_pedidoprorrogacao.xml");
    // Takes modelo itself, which is why modelo isn't const, and must finish before Format reads
    // it. Inside the argument list the order would not be guaranteed.
    const std::string autor = AutorNoModelo(modelo);
    return Format(modelo, {id, aOrgao, GetTipoAmbiente(Ambiente()), autor, aChaveNFe,
                           DataHoraComFuso(aDataHoraEvento, fuso), tipo, IntToStr(aSequenciaEvento),
                           EscapeCaracteres(aNumProtocolo), elementos});
  } catch (const std::exception& e) {
    throw EkroEventosException("Um problema foi encontrado durante a geração do XML de envio: \"%s\"",
                               {e.what()}, DiretorioLogErro());
  }
}

std::string TkroNFeEventos::AssinarPedidoProrrogacao(const std::string& aXml) { return AssinarEvento(aXml); }

// Goes the whole way from fields to answer: builds the event, signs it and hands it to the
// overload below. FItensQuantidade must already hold the goods.
std::string TkroNFeEventos::EnviarPedidoProrrogacao(const std::string& aIdLote, const std::string& aChaveNFe,
                                                    const std::string& aNumProtocolo,
                                                    const std::string& aDataHoraEvento,
                                                    const std::string& aOrgao, const std::string& aTpEvento,
                                                    int aSequenciaEvento, const std::string& aFusoHorario) {
  SetTpEvento(aTpEvento);
  const std::string evento = MontarXmlPedidoProrrogacao(aChaveNFe, aNumProtocolo, aDataHoraEvento, aOrgao,
                                                        aTpEvento, aSequenciaEvento, aFusoHorario);
  return EnviarPedidoProrrogacao(aIdLote, AssinarPedidoProrrogacao(evento));
}

// Expects an event that is already signed, since nothing is signed here. The batch is made by
// putting the event as it is into the envelope template, so the signed content isn't altered.
std::string TkroNFeEventos::EnviarPedidoProrrogacao(const std::string& aIdLote,
                                                    const std::string& aXmlPedProrrogacao) {
  ValidarTamanhoArquivoEnvio(aXmlPedProrrogacao, 500);
  // RemoveAccents serves as a test: if it changes the text, there was an accent. The number goes
  // into the batch and into the log names.
  if (Utils()->RemoveAccents(aIdLote) != aIdLote)
    throw EkroEventoCheckParams("Numero do Lote não pode conter acentos: %s", {aIdLote}, DiretorioLogErro());
  const std::string lote = TkroEventosXMLUtils::RemoveHeaderXml(
      Format(LoadTemplate("evento_envio.xml"), {aIdLote, aXmlPedProrrogacao}));
  // Signature and schema, as every batch the authority signs for.
  return Postar(lote, "ENVIAPEDIDOPRORROGACAO", "eppenv-lot", "epprec", aIdLote,
                Utils()->GetLogFileName("epprec", aIdLote));
}

// Cancels an earlier extension request: checks the fields, builds and signs the cancellation, then
// passes it to the overload that sends it. The goods in FItensQuantidade play no part here.
std::string TkroNFeEventos::CancelarPedidoProrrogacao(const std::string& aIdLote,
                                                      const std::string& aChaveNFe,
                                                      const std::string& aNumProtocolo,
                                                      const std::string& aDataHoraEvento,
                                                      const std::string& aTpEvento, int aSequenciaEvento,
                                                      const std::string& aFusoHorario) {
  // An empty batch number becomes "1" here; the overload that takes finished XML has no such
  // default.
  const std::string lote = aIdLote.empty() ? "1" : aIdLote;
  const std::string fuso = Trim(aFusoHorario).empty() ? kFusoPadrao : Trim(aFusoHorario);
  CheckParamsEventos(GetUF(), aDataHoraEvento, fuso, aChaveNFe);
  if (aNumProtocolo.empty())
    throw EkroNFeEventosNumeroProtException("Código do Protocolo não pode ser vazio.", DiretorioLogErro());
  // Only these two types are accepted because the type decides below which request is cancelled;
  // any other would silently count as the second term's.
  ValidarParams(aTpEvento != "111502" && aTpEvento != "111503",
                "tpEvento do cancelamento deve ser 111502 ou 111503.");
  // The same number serves the cancellation's own id and the id of the request it cancels. There
  // it takes two digits: type 111502 with sequence 3 gives ID111500, the 44 digits of the key,
  // then 03. The upper limit keeps it within those two digits.
  ValidarParams(aSequenciaEvento > 20 || aSequenciaEvento < 1, "Sequência mínima de 1 e máxima de 20.");
  ValidarAutorProrrogacao();
  if (!DirectoryExists(DiretorioLogErro())) ForceDirectories(DiretorioLogErro());
  // Set only after all checks have passed, and before GerarIdEvento and the signing.
  SetTpEvento(aTpEvento);
  // The request cancelled: the first term's for 111502, the second's for 111503.
  const std::string cancelado =
      Format("ID%s%s%2.2d", {aTpEvento == "111502" ? "111500" : "111501", aChaveNFe, aSequenciaEvento});
  std::string modelo = LoadTemplate("evento_cancelarpedidoprorrogacao.xml");
  const std::string autor = AutorNoModelo(modelo);
  // The authority's code comes from the component's own UF, whereas a request takes it as the
  // argument aOrgao.
  const std::string evento =
      Format(modelo, {GerarIdEvento(aChaveNFe, aSequenciaEvento), CodigoUF(), GetTipoAmbiente(Ambiente()),
                      autor, aChaveNFe, DataHoraComFuso(aDataHoraEvento, fuso), aTpEvento,
                      IntToStr(aSequenciaEvento), cancelado, EscapeCaracteres(aNumProtocolo)});
  // The order matters: spaces are removed from the signature that AssinarEvento has just produced,
  // and the batch is formed only afterwards.
  return CancelarPedidoProrrogacao(lote, RemoveEspacosAssinatura(AssinarEvento(evento)));
}

// Expects a signed cancellation. The batch number is checked outside the try, so that error keeps
// its type, while a failure in wrapping or posting becomes EkroNFeException.
std::string TkroNFeEventos::CancelarPedidoProrrogacao(const std::string& aIdLote,
                                                      const std::string& aXmlCancelamentoPedProrrogacao) {
  if (Utils()->RemoveAccents(aIdLote) != aIdLote)
    throw EkroEventoCheckParams("Numero do Lote não pode conter acento: %s", {aIdLote}, DiretorioLogErro());
  try {
    // The envelope template is the cancellation's own, though the batch is then posted under the
    // same service name as a request; the log names tell the two apart.
    const std::string lote = TkroEventosXMLUtils::RemoveHeaderXml(
        Format(LoadTemplate("evento_enviocancelar.xml"), {aIdLote, aXmlCancelamentoPedProrrogacao}));
    // The same batch schema as the request.
    return Postar(lote, "ENVIAPEDIDOPRORROGACAO", "canepp-env", "canepp-ret", aIdLote, "");
  } catch (const std::exception& e) {
    throw EkroNFeException(std::string("Erro ao cancelar Pedido de prorrogação: ") + e.what(),
                           DiretorioLogErro());
  }
}

std::string TkroNFeEventos::EnviarEventoFisco() {
  // Nothing is built or sent: each call ends in this exception, whatever the component's state.
  throw EkroEventoCheckParams(
      "EnviarEventoFisco não é suportado: este evento é a resposta do Fisco ao pedido de prorrogação e só o "
      "Fisco o emite.",
      DiretorioLogErro());
}

}  // namespace kro
