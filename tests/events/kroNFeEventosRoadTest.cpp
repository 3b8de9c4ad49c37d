// Events against the loopback authority: each kind built, signed, sent and
// filed for the recipient, the files checked by xmllint and xmlsec1.
#include <gtest/gtest.h>

#include <filesystem>

#include "authority/kroAuthorityPeer.h"
#include "events/kroNFeEventos.h"
#include "foundation/kroNFeUtils.h"
#include "nfe/kroNFeFakes.h"
#include "nfe/kroNFeRoadSupport.h"
#include "platform/vexa/kroVexaUtils.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro {
namespace {

using test::Quote;
using test::RunCommand;

// One run of the suite: the layout handed to the component, plus the two names from which schema
// paths are built. The folder also becomes the suffix of the test name, so it may hold only
// letters, digits and underscores.
struct Manual {
  TVersaoManual versao;
  const char* pacote;  // schema package of the layout
  const char* pasta;   // manual folder of the schemas
};

// Reads as 35, 2102, 58716523000119, 55, series 000, number 000057366, 1, 34631784 and check digit
// 7. The modulus 11 sum is 730, its remainder is 4, and 11 - 4 gives the 7.
const std::string kChave = "35210258716523000119550000000573661346317847";
// The same fourteen digits stand inside kChave from offset 6, so the manifestations are signed in
// the name of the CNPJ that issued the note.
const std::string kDestinatario = "58716523000119";

// Each test runs a full exchange: the component builds and sends to the peer, then the test reads
// what was left under Dir(). The helpers that check files return an empty string on success and
// the tool's output otherwise, so comparing with "" prints the reason for a failure.
class EventosRoadTest : public test::NFeTest, public ::testing::WithParamInterface<Manual> {
 protected:
  // The order matters: the peer must be running before NFeContraAutoridade ties the component to
  // it, and the schema folder is laid out before any event is built.
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories() = saved;  // the real objects throughout
    peer.Start();
    const Manual& m = GetParam();
    // The layout's package, and the event schemas (layout 1.00 of every
    // manual) beside it.
    test::MontarEsquemas(Dir(), m.pasta, {m.pacote, "PL_009_V4"});
    nfe = test::NFeContraAutoridade(peer, Dir(), m.versao);
  }
  // Undoes SetUp backwards: the component goes first, while the peer it was set up against still
  // exists.
  void TearDown() override {
    nfe.reset();
    peer.Stop();
    NFeTest::TearDown();
  }

  std::string Destinatario(const std::string& aArquivo) { return Dir() + "XmlDestinatario/" + aArquivo; }
  // Empty when the file is a signed procEventoNFe, valid against the generic
  // schema and its kind's own.
  std::string Conferir(const std::string& aArquivo) {
    return test::ConferirArquivoEvento(aArquivo, peer.Ca());
  }
  // The request the component logged under that kind, checked against the
  // event's own schema.
  std::string ConferirPedido(const std::string& aTipo, const std::string& aXsd) {
    // Takes the last log the directory walk lists, as a test that sends several events leaves
    // several logs of the same kind. A missing log gives a text of its own, so it can't be
    // mistaken for a valid request.
    TStringList logs;
    PercorrerArquivos(Dir() + "Log/", "*-" + aTipo + ".xml", false, logs);
    if (logs.Count() == 0) return "no log " + aTipo;
    auto schema = RunCommand("xmllint --noout --nonet --schema " +
                             Quote(Dir() + "Esquemas/" + GetParam().pasta + "/" + aXsd) + " " +
                             Quote(logs[logs.Count() - 1]));
    return schema.Exit == 0 ? std::string() : schema.Output;
  }

  test::authority::AuthorityPeer peer;
  std::unique_ptr<TkroNFe> nfe;
};

// Gives one status per retEvento, in the order of the answer. The search starts at infEvento
// inside each piece, so the batch's own status never enters the list. An answer with no events
// gives an empty list, which fails a comparison instead of reading out of range.
std::vector<std::string> StatusDosEventos(const std::string& aResposta) {
  std::vector<std::string> r;
  for (const std::string& ret : RetEventosDaResposta(aResposta))
    r.push_back(CreateVexaUtils()->GetValueTag("cStat", ret, "infEvento", 0));
  return r;
}

TEST_P(EventosRoadTest, ACorrectionLetterIsSignedSentAndFiled) {
  std::string resposta =
      nfe->EnviarCCe(kChave, "Corrige o endereço: Rua das Flores & Cia, nº 10", "", "35", "1", 1, "");
  // The first cStat of the whole answer is that of the batch: 128 only says the batch was
  // processed. Whether the letter was registered is told by the event's own 135, checked next.
  EXPECT_EQ(GetValueTag("cStat", resposta), "128") << resposta << peer.Stderr();
  EXPECT_EQ(StatusDosEventos(resposta), std::vector<std::string>{"135"}) << resposta;
  EXPECT_EQ(ConferirPedido("env-lot", "envCCe_v1.00.xsd"), "");
  const std::string arquivo = Destinatario(kChave + "-cce.xml");
  ASSERT_TRUE(FileExists(arquivo)) << resposta;
  EXPECT_EQ(Conferir(arquivo), "");
  // The door takes the accents away; the ampersand arrives escaped once.
  EXPECT_NE(ReadFileBytes(arquivo).find("Corrige o endereco: Rua das Flores &amp; Cia, no 10"),
            std::string::npos);
}

TEST_P(EventosRoadTest, ACancellationIsFiledAndAnnounced) {
  std::vector<std::string> anunciados;
  // The callback keeps a reference to a local of the test body while nfe lives until TearDown, so
  // no event may be sent after the body ends.
  nfe->SetOnXmlCanDestinatario([&](const std::string& f) { anunciados.push_back(f); });
  // The angle brackets in the justification would break the XML if they went in raw; the schema
  // check of the logged request shows they were escaped.
  std::string resposta = nfe->CancelarNFeEvento(kChave, "135210000000001",
                                                "Pedido cancelado: cliente <desistiu>", "", 1, "", "");
  EXPECT_EQ(StatusDosEventos(resposta), std::vector<std::string>{"135"}) << resposta << peer.Stderr();
  EXPECT_EQ(ConferirPedido("caneve-env", "envEventoCancNFe_v1.00.xsd"), "");
  const std::string arquivo = Destinatario(kChave + "-caneve.xml");
  // Comparing the whole list proves one announcement exactly, with the full path of the file.
  EXPECT_EQ(anunciados, std::vector<std::string>{arquivo});
  ASSERT_TRUE(FileExists(arquivo));
  EXPECT_EQ(Conferir(arquivo), "");
}

TEST_P(EventosRoadTest, ACancellationOutOfTimeIsFiledToo) {
  // Tells the peer which status to give to one event, addressed by its Id: "ID", the kind 110111,
  // the 44-digit key and the sequence in two digits, 01. Events with another Id are not named by
  // this order.
  peer.Control("{\"event_status\": {\"ID110111" + kChave + "01\": 155}}");
  std::string resposta = nfe->CancelarNFeEvento(kChave, "135210000000001", "Pedido cancelado fora do prazo",
                                                "", 1, "-02:00", "9");
  EXPECT_EQ(StatusDosEventos(resposta), std::vector<std::string>{"155"}) << resposta;
  // A 155 leads to the same file name as a 135, so the recipient gets the cancellation either way.
  EXPECT_EQ(Conferir(Destinatario(kChave + "-caneve.xml")), "");
}

TEST_P(EventosRoadTest, EveryManifestationKindIsFiledAndAnnounced) {
  struct Caso {
    int tipo;
    const char* sufixo;
  };
  std::vector<std::string> anunciados;
  nfe->OnXmlManDestinatario = [&](const std::string& f) { anunciados.push_back(f); };
  // All four kinds use the same key and the same sequence 7. They don't collide as duplicates
  // because the kind is part of an event's identity.
  for (const Caso& c :
       {Caso{1, "-co-mde.xml"}, Caso{2, "-ci-mde.xml"}, Caso{3, "-do-mde.xml"}, Caso{4, "-or-mde.xml"}}) {
    SCOPED_TRACE(c.sufixo);
    // Only kind 4 is sent with a justification; the others pass an empty one and must still
    // satisfy the schema.
    std::string resposta = nfe->EnviarManifestacaoDestinatario(
        c.tipo, kChave, kDestinatario, c.tipo == 4 ? "Mercadoria não foi entregue ao destinatário" : "", "",
        7, "", "35");
    // The note was never authorised here: registered without a link.
    EXPECT_EQ(StatusDosEventos(resposta), std::vector<std::string>{"136"}) << resposta << peer.Stderr();
    EXPECT_EQ(ConferirPedido("mandest-env", "envConfRecebto_v1.00.xsd"), "");
    const std::string arquivo = Destinatario(kChave + c.sufixo);
    ASSERT_TRUE(FileExists(arquivo));
    // The list grows from one kind to the next, so the newest entry is the one to compare.
    EXPECT_EQ(anunciados.back(), arquivo);
    EXPECT_EQ(Conferir(arquivo), "");
  }
}

TEST_P(EventosRoadTest, ABatchOfThreeLettersGivesEachItsOwnFile) {
  // Consecutive notes 57366, 57367 and 57368 of one issuer; the differing keys give the three
  // letters separate file names.
  const std::vector<std::string> chaves = {kChave, "35210258716523000119550000000573671346317841",
                                           "35210258716523000119550000000573681346317846"};
  std::string eventos;
  for (std::size_t i = 0; i < chaves.size(); ++i)
    eventos += nfe->MontarXmlCCe(chaves[i], "Correção número " + std::to_string(i + 1) + " do pedido", "",
                                 "35", static_cast<int>(i + 1), "");
  // The three events are siblings without a root, which is not well-formed XML, so a wrapper
  // element is put around them before signing.
  const std::string assinados = nfe->AssinarCCe("<lote>" + eventos + "</lote>");
  std::string resposta = nfe->EnviarCCe("42", assinados);
  EXPECT_EQ(StatusDosEventos(resposta), (std::vector<std::string>{"135", "135", "135"})) << resposta;
  for (std::size_t i = 0; i < chaves.size(); ++i) {
    const std::string arquivo = Destinatario(chaves[i] + "-cce.xml");
    ASSERT_TRUE(FileExists(arquivo)) << chaves[i];
    EXPECT_EQ(Conferir(arquivo), "");
    // Each file holds its own letter and its own answer.
    const std::string texto = ReadFileBytes(arquivo);
    // The accents are still there, unlike in the first test: text given to MontarXmlCCe does not
    // lose them as text given to the long EnviarCCe does.
    EXPECT_NE(texto.find("Correção número " + std::to_string(i + 1)), std::string::npos);
    // The sequences 1, 2 and 3 tell the answers apart, so a file paired with its neighbour's
    // answer would fail here.
    EXPECT_EQ(IdentidadeEvento(RetEventosDaResposta(texto).at(0)).nSeqEvento, std::to_string(i + 1));
  }
}

TEST_P(EventosRoadTest, RefusedEventsWriteNothing) {
  // A duplicate: the second letter with the same key, kind and sequence.
  nfe->EnviarCCe(kChave, "Primeira carta de correção do pedido", "", "35", "1", 1, "");
  const std::string arquivo = Destinatario(kChave + "-cce.xml");
  ASSERT_TRUE(FileExists(arquivo));
  // Removed so that the later checks can tell a file written by a refused letter from the one left
  // by the accepted letter.
  DeleteFile(arquivo);
  std::string resposta = nfe->EnviarCCe(kChave, "Outra carta com a mesma sequência", "", "35", "2", 1, "");
  EXPECT_EQ(StatusDosEventos(resposta), std::vector<std::string>{"573"}) << resposta;
  EXPECT_NE(resposta.find("Duplicidade de Evento"), std::string::npos);
  EXPECT_FALSE(FileExists(arquivo));

  // A letter changed after it was signed.
  std::string assinado =
      nfe->AssinarCCe(nfe->MontarXmlCCe(kChave, "Texto assinado pelo emitente", "", "35", 2, ""));
  // The signed text no longer matches its digest. Sequence 2 was used so that the letter is
  // refused for its signature and not as a duplicate of sequence 1.
  assinado = StringReplace(assinado, "Texto assinado pelo emitente", "Texto trocado depois da assinatura");
  resposta = nfe->EnviarCCe("3", assinado);
  EXPECT_EQ(StatusDosEventos(resposta), std::vector<std::string>{"297"}) << resposta;
  EXPECT_NE(resposta.find("Assinatura difere do calculado"), std::string::npos);
  EXPECT_FALSE(FileExists(arquivo));
}

// The file name holds the key but no sequence, so all letters of a note share one file. Sequence 2
// is sent first, 1 must leave it alone, and 3 must replace it.
TEST_P(EventosRoadTest, ALowerSequenceNeverReplacesAHigherOne) {
  nfe->EnviarCCe(kChave, "Segunda correcao, enviada primeiro", "", "35", "1", 2, "");
  nfe->EnviarCCe(kChave, "Primeira correcao, enviada depois", "", "35", "2", 1, "");
  const std::string texto = ReadFileBytes(Destinatario(kChave + "-cce.xml"));
  EXPECT_NE(texto.find("Segunda correcao"), std::string::npos);
  nfe->EnviarCCe(kChave, "Terceira correcao do mesmo pedido", "", "35", "3", 3, "");
  EXPECT_NE(ReadFileBytes(Destinatario(kChave + "-cce.xml")).find("Terceira correcao"), std::string::npos);
}

TEST_P(EventosRoadTest, AnAuthorWithACpfIsWrittenAsCpf) {
  // Eleven digits instead of fourteen are what turn the author's element into CPF; the note key
  // keeps its CNPJ.
  nfe->SetCNPJ("11144477735");
  std::string resposta =
      nfe->CancelarNFeEvento(kChave, "135210000000001", "Cancelado a pedido do emitente", "", 1, "", "");
  EXPECT_EQ(StatusDosEventos(resposta), std::vector<std::string>{"135"}) << resposta << peer.Stderr();
  const std::string texto = ReadFileBytes(Destinatario(kChave + "-caneve.xml"));
  EXPECT_NE(texto.find("<CPF>11144477735</CPF>"), std::string::npos) << texto;
  EXPECT_EQ(Conferir(Destinatario(kChave + "-caneve.xml")), "");
}

// Every test above runs once per manual.
INSTANTIATE_TEST_SUITE_P(Manuais, EventosRoadTest,
                         ::testing::Values(Manual{TVersaoManual::vm60, "PL_009_V4", "vm60"},
                                           Manual{TVersaoManual::vm50a, "PL_008i2", "vm50a"}),
                         [](const auto& info) { return std::string(info.param.pasta); });

}  // namespace
}  // namespace kro
