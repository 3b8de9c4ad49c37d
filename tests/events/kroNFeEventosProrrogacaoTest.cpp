// Extension requests and their cancellation: built from the added items,
// signed, and registered by the loopback authority through the NF-e
// component's doors; the arguments the builders refuse.
#include <gtest/gtest.h>

#include "authority/kroAuthorityPeer.h"
#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosUtils.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFeFakes.h"
#include "nfe/kroNFeRoadSupport.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

using test::authority::kNoteKey;
// Given to the builders as the note's protocol and expected back unchanged in the event's nProt.
const char* const kProtocolo = "135180000000001";

// Fixture for the extension events against a loopback authority. Items are added to the component
// first, then a request or a cancellation is built or sent. Some tests use the doors of TkroNFe,
// others go straight to its event component through Eventos().
class ProrrogacaoTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories() = saved;
    peer.Start("SP");
    test::MontarEsquemas(Dir(), "vm60", {"PL_009_V4"});
    nfe = test::NFeContraAutoridade(peer, Dir(), TVersaoManual::vm60);
  }
  // The component goes before the authority it was built against, and the base fixture last.
  void TearDown() override {
    nfe.reset();
    peer.Stop();
    NFeTest::TearDown();
  }
  std::string Valor(const std::string& aTag, const std::string& aXml) {
    return CreateVexaUtils()->GetValueTag(aTag, aXml, "", 0);
  }
  // Tests that call the event component directly need an author, so an empty CNPJ is filled from
  // the NF-e component. One already set is kept, which lets a test put a CPF there and still go
  // through this method.
  TkroNFeEventos* Eventos() {
    TkroNFeEventos* e = nfe->GetNFeEventos();
    if (e->CNPJ().empty()) e->SeCNPJ(nfe->CNPJ());
    return e;
  }
  // Varies the event kind alone. The items come from the list held by the event component, so they
  // must be added before the call; sequence 1 gives an Id ending in "01".
  std::string Montar(const std::string& aTpEvento) {
    return Eventos()->MontarXmlPedidoProrrogacao(kNoteKey, kProtocolo, "2018-08-20T10:00:00", "35", aTpEvento,
                                                 1, "-03:00");
  }

  // The detEvento of the last request logged under aTipo against its kind's
  // schema, which describes that element alone.
  std::string ConferirDetalhe(const std::string& aTipo, const std::string& aXsd) {
    TStringList logs;
    PercorrerArquivos(Dir() + "Log/", "*-" + aTipo + ".xml", false, logs);
    // Problems come back as text, so a caller comparing with the empty string sees what was
    // absent.
    if (logs.Count() == 0) return "no log " + aTipo;
    const std::string texto = ReadFileBytes(logs[logs.Count() - 1]);
    const std::size_t a = texto.find("<detEvento"), b = texto.find("</detEvento>");
    if (a == std::string::npos || b == std::string::npos) return "no detEvento in " + texto;
    // The 12 is the length of the closing tag, which keeps that tag in the cut.
    std::string det = texto.substr(a, b + 12 - a);
    // Cut out of its event, the element loses the namespace it inherited, and the schema would not
    // match it. Position 10 is just past "<detEvento", ahead of its attributes.
    det.insert(10, " xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    WriteFileBytes(Dir() + "detEvento.xml", det);
    return test::ConferirEsquema(Dir() + "detEvento.xml", aXsd);
  }

  test::authority::AuthorityPeer peer;
  std::unique_ptr<TkroNFe> nfe;
};

TEST_F(ProrrogacaoTest, ARequestAndItsCancellationAreRegistered) {
  // Items pile up in the component and leave with the next request.
  nfe->AdicionarItens("1", "10.0000");
  nfe->AdicionarItens("2", "2.5000");
  const std::string pedido = nfe->EnviarPedidoProrrogacao("5", kNoteKey, kProtocolo, "2018-08-20T10:00:00",
                                                          "35", TTipoPedidoProrrogacao::tEPP2, 1, "-03:00");
  std::vector<std::string> rets = RetEventosDaResposta(pedido);
  ASSERT_EQ(rets.size(), 1u) << pedido << peer.Stderr();
  EXPECT_EQ(Valor("cStat", rets[0]), "135") << pedido << peer.Stderr();
  // The kind follows from the enum value: tEPP2 sends 111501, and tECPP2 further down sends
  // 111503.
  EXPECT_EQ(Valor("tpEvento", rets[0]), "111501");
  EXPECT_EQ(ConferirDetalhe("eppenv-lot", "envPProrrogNFe_v1.0.xsd"), "");
  // A request sent empties the items.
  EXPECT_EQ(Eventos()->ItensQuantidade()->itens().Count(), 0);

  // No items are added again: the list was just emptied, and a cancellation has no need of it. It
  // repeats the second term and sequence 1 of the request above.
  const std::string cancelamento =
      nfe->CancelarPedidoProrrogacao("6", kNoteKey, kProtocolo, "2018-08-20T11:00:00",
                                     TTipoCancelamentoPedidoProrrogacao::tECPP2, 1, "-03:00");
  rets = RetEventosDaResposta(cancelamento);
  ASSERT_EQ(rets.size(), 1u) << cancelamento << peer.Stderr();
  EXPECT_EQ(Valor("cStat", rets[0]), "135") << cancelamento << peer.Stderr();
  EXPECT_EQ(Valor("tpEvento", rets[0]), "111503");
  EXPECT_EQ(ConferirDetalhe("canepp-env", "envCancelPProrrogNFe_v1.0.xsd"), "");
}

TEST_F(ProrrogacaoTest, TheRequestNamesItsItemsAndItsOwnKind) {
  // The quantity is text and must reach the event as written, 1.5, without padding to four
  // decimals.
  Eventos()->ItensQuantidade()->AdicionarItens("3", "1.5");
  // The CC-e leaves its kind behind; the request's id must not take it.
  Eventos()->MontarXmlCCe(kNoteKey, "Texto de correcao valido", "", "35", 1, "-03:00");
  // Built on the same component right after the CC-e, so a kind left over from it would show in
  // the Id checked next.
  const std::string evento = Montar("111500");
  EXPECT_EQ(IdentidadeEvento(evento).Id, "ID111500" + kNoteKey + "01");
  EXPECT_NE(evento.find("<itemPedido numItem=\"3\"><qtdeItem>1.5</qtdeItem></itemPedido>"), std::string::npos)
      << evento;
  EXPECT_EQ(Valor("nProt", evento), kProtocolo);
}

TEST_F(ProrrogacaoTest, TheCancellationNamesTheRequestOfItsTermAndSequence) {
  nfe->AdicionarItens("1", "1.0000");
  // Sequence 2 of the first term, so that both values can be missed by the cancellations below.
  // Date and zone are left empty, which these doors accept although MontarEPEC refuses an empty
  // zone.
  const std::string pedido =
      nfe->EnviarPedidoProrrogacao("1", kNoteKey, kProtocolo, "", "35", TTipoPedidoProrrogacao::tEPP1, 2, "");
  // Fatal, because a 594 below says nothing unless there is a registered request to miss.
  ASSERT_EQ(Valor("cStat", RetEventosDaResposta(pedido).at(0)), "135") << pedido << peer.Stderr();
  struct Caso {
    const char* nome;
    TTipoCancelamentoPedidoProrrogacao tipo;
    int sequencia;
    std::string cStat;
  };
  // The authority takes only a cancellation that names the registered request.
  const Caso casos[] = {{"other term", TTipoCancelamentoPedidoProrrogacao::tECPP2, 2, "594"},
                        {"other sequence", TTipoCancelamentoPedidoProrrogacao::tECPP1, 3, "594"},
                        {"the request", TTipoCancelamentoPedidoProrrogacao::tECPP1, 2, "135"}};
  // The matching cancellation is last, so both mismatches are judged while the request still
  // stands.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string r =
        nfe->CancelarPedidoProrrogacao("1", kNoteKey, kProtocolo, "", c.tipo, c.sequencia, "");
    EXPECT_EQ(Valor("cStat", RetEventosDaResposta(r).at(0)), c.cStat) << r << peer.Stderr();
  }
}

TEST_F(ProrrogacaoTest, BadArgumentsAreRefusedWithTheirMessage) {
  // The space before this ending belongs to the rows, since the message for an empty list has none
  // after its comma.
  const std::string tail = "favor adicione utilizando o método: AdicionarItens.";
  struct Caso {
    std::vector<std::pair<std::string, std::string>> itens;
    std::string cnpj, tipo, mensagem;
  };
  // Valid author for the rows that must fail on something else; the last row puts an 11-digit CPF
  // in its place.
  const std::string cnpj = "75335849000115";
  const Caso casos[] = {
      {{}, cnpj, "111500", "Nenhum item encontrado," + tail},
      {{{" ", "1"}}, cnpj, "111500", "Item não pode ser vazio, " + tail},
      {{{"1", ""}}, cnpj, "111500", "quantidade não pode ser vazio, " + tail},
      {{{"1", "1"}}, cnpj, " ", "Favor preencher tpEvento."},
      {{{"1", "1"}}, cnpj, "11150a", "tpEvento deve conter apenas números."},
      {{{"1", "1"}},
       "12345678909",
       "111500",
       "O pedido de prorrogação aceita apenas CNPJ como autor: CPF não é aceito por este serviço."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mensagem);
    // A refused build leaves its items behind, so they would leak into the next row.
    Eventos()->ItensQuantidade()->LimparLista();
    // Blank items and quantities are accepted here, outside the check; the refusal comes from the
    // builder.
    for (const auto& [item, qtde] : c.itens) Eventos()->ItensQuantidade()->AdicionarItens(item, qtde);
    // Set in each row, because Eventos() keeps a CNPJ that is not empty.
    Eventos()->SeCNPJ(c.cnpj);
    EXPECT_EQ(test::MessageOf<EkroEventoCheckParams>([&] { Montar(c.tipo); }), c.mensagem);
  }
  // Here the message only has to contain "Fisco"; its full wording is left open.
  EXPECT_NE(test::MessageOf<EkroEventoCheckParams>([&] { Eventos()->EnviarEventoFisco(); }).find("Fisco"),
            std::string::npos);
}

TEST_F(ProrrogacaoTest, AnUnsignedCancellationIsNotSent) {
  // A cancellation with the right kind of Id, 111502, but no Signature element.
  const std::string sem =
      "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><infEvento Id=\"ID111502" +
      kNoteKey + "01\"/></evento>";
  // Only the opening of the message is fixed; the reason that follows it may vary.
  EXPECT_NE(test::MessageOf<EkroNFeException>([&] {
              Eventos()->CancelarPedidoProrrogacao("1", sem);
            }).find("Erro ao cancelar Pedido de prorrogação: "),
            std::string::npos);
}

}  // namespace
}  // namespace kro
