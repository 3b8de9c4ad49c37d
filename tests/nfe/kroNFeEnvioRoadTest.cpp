// The main road against the loopback authority: sign, send, query the
// receipt, and the recipient's file checked by xmllint and xmlsec1.
#include <gtest/gtest.h>

#include <filesystem>

#include "authority/kroAuthorityPeer.h"
#include "foundation/kroNFeUtils.h"
#include "kroNFeFakes.h"
#include "kroNFeRoadSupport.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro {
namespace {

using test::Quote;
using test::RunCommand;

// Drives the real component end to end against a loopback peer. InfNFe cuts a note out of a
// fixture, and Percorrer signs it, sends it and queries its receipt. The tests then judge the file
// left in XmlDestinatario with xmllint and xmlsec1. Configurar has to run first in each test,
// since it lays out the schemas and builds the component that the rest uses. A row of this struct
// ties a manual version to the note, schema package and folder that belong together.
struct Road {
  TVersaoManual versao;
  const char* nota;     // fixture holding the note
  const char* pacote;   // schema package of its layout
  const char* procNFe;  // schema of the distribution file
  const char* pasta;    // manual folder of the schemas
};

// Whatever surrounds the element in the fixture is dropped, an earlier signature included, so
// AssinarNota starts from an unsigned note. The 9 is the length of the closing tag, which keeps
// that tag in the result. The fixture must contain both tags.
std::string InfNFe(const std::string& aFixture) {
  std::string xml = ReadFileBytes(test::SharedFile(aFixture));
  std::size_t a = xml.find("<infNFe");
  std::size_t b = xml.find("</infNFe>") + 9;
  return xml.substr(a, b - a);
}

class RoadTest : public test::NFeTest, public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    // Has to follow the base SetUp, so that the saved factories have the last word before
    // Configurar builds the component.
    NFeFactories() = saved;  // the real objects throughout
    peer.Start();
  }
  void TearDown() override {
    // The component goes first, while the peer it talks to is still running.
    nfe.reset();
    peer.Stop();
    NFeTest::TearDown();
  }
  void Configurar(const Road& aRoad) {
    // The schemas go into the same directory that the component is then built on. The nota field
    // is not read here, which lets the vm60 tests pass an empty one.
    test::MontarEsquemas(Dir(), aRoad.pasta, {aRoad.pacote});
    nfe = test::NFeContraAutoridade(peer, Dir(), aRoad.versao);
  }
  // Sign, send and query; the answer of the receipt query.
  std::string Percorrer(const std::string& aInfNFe) {
    const std::string assinadas = nfe->AssinarNota(aInfNFe);
    const std::string envio = nfe->EnviarNF("1", assinadas, false);
    // These checks are EXPECT because the ASSERT macros need a function returning void. After a
    // failure the walk therefore goes on to the query.
    EXPECT_EQ(GetValueTag("cStat", envio), "103") << envio;
    const std::string recibo = GetValueTag("nRec", envio);
    EXPECT_EQ(recibo.size(), 15u);
    // The file named after the receipt lives only between send and query: the send creates it and
    // the query below removes it.
    EXPECT_TRUE(FileExists(Dir() + "XmlDestinatario/" + recibo));
    const std::string retorno = nfe->ConsultarRecibo(recibo);
    EXPECT_EQ(GetValueTag("cStat", retorno), "104") << retorno;
    EXPECT_FALSE(FileExists(Dir() + "XmlDestinatario/" + recibo));
    return retorno;
  }

  test::authority::AuthorityPeer peer;
  std::unique_ptr<TkroNFe> nfe;
};

TEST_P(RoadTest, AnAuthorisedNoteEndsInAValidSignedDistributionFile) {
  const Road& road = GetParam();
  Configurar(road);
  const std::string nota = InfNFe(road.nota);
  const std::string chave = ObterNotaID(nota);
  std::string retorno = Percorrer(nota);
  // Percorrer has already matched 104, the status of the batch. The status of the note itself is a
  // second cStat in the same answer, hence the plain text search.
  EXPECT_NE(retorno.find("<cStat>100</cStat>"), std::string::npos) << retorno << peer.Stderr();

  const std::string arquivo = Dir() + "XmlDestinatario/" + chave + "-nfe.xml";
  ASSERT_TRUE(FileExists(arquivo)) << retorno;
  // The index file of the key has no suffix and must be gone once the distribution file exists.
  EXPECT_FALSE(FileExists(Dir() + "XmlDestinatario/" + chave));
  auto schema =
      RunCommand("xmllint --noout --nonet --schema " +
                 Quote(test::SharedFile(std::string("schemas/") + road.pacote + "/" + road.procNFe)) + " " +
                 Quote(arquivo));
  EXPECT_EQ(schema.Exit, 0) << schema.Output;
  // Without a DTD, xmlsec1 does not know that Id on infNFe is an identifier and could not resolve
  // the signature's reference, so the option names it. The signer's certificate must chain to the
  // peer's own authority.
  auto assinatura = RunCommand("xmlsec1 --verify --trusted-pem " + Quote(peer.Ca()) +
                               " --id-attr:Id infNFe " + Quote(arquivo));
  EXPECT_EQ(assinatura.Exit, 0) << assinatura.Output;
  TStringList erros;
  EXPECT_TRUE(nfe->ValidarArquivoXmlDestinatario(ReadFileBytes(arquivo), &erros)) << erros.Text();
}

// The folder name becomes the test suffix, as in
// Manuais/RoadTest.AnAuthorisedNoteEndsInAValidSignedDistributionFile/vm60. It must therefore stay
// unique among the rows and hold only characters allowed in a test name.
INSTANTIATE_TEST_SUITE_P(
    Manuais, RoadTest,
    ::testing::Values(Road{TVersaoManual::vm60,
                           "fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml", "PL_009_V4",
                           "procNFe_v4.00.xsd", "vm60"},
                      Road{TVersaoManual::vm50a, "fixtures/answers/2017signed.xml", "PL_008i2",
                           "procNFe_v3.10.xsd", "vm50a"}),
    [](const auto& info) { return std::string(info.param.pasta); });

// Reuses the fixture for tests without parameters. GetParam has no value here, so each test hands
// its own Road to Configurar.
class RoadVm60Test : public RoadTest {};

TEST_F(RoadVm60Test, ASynchronousSendBuildsTheFileAtOnce) {
  Configurar(Road{TVersaoManual::vm60, "", "PL_009_V4", "procNFe_v4.00.xsd", "vm60"});
  const std::string nota = InfNFe("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml");
  // This note writes versao before Id.
  const std::string chave = "26180875335849000115550010000016871192213331";
  // With this attribute order ObterNotaID yields no key, which is why chave is written out above.
  // The send must still name its file by that key.
  ASSERT_EQ(ObterNotaID(nota), "");
  // There is no receipt and no query on this path: the one answer already carries 104, and the
  // distribution file must exist when the call returns.
  std::string retorno = nfe->EnviarNFSincrono("1", nfe->AssinarNota(nota), false);
  EXPECT_EQ(GetValueTag("cStat", retorno), "104") << retorno;
  const std::string arquivo = Dir() + "XmlDestinatario/" + chave + "-nfe.xml";
  ASSERT_TRUE(FileExists(arquivo)) << retorno;
  auto schema =
      RunCommand("xmllint --noout --nonet --schema " +
                 Quote(test::SharedFile("schemas/PL_009_V4/procNFe_v4.00.xsd")) + " " + Quote(arquivo));
  EXPECT_EQ(schema.Exit, 0) << schema.Output;
  auto assinatura = RunCommand("xmlsec1 --verify --trusted-pem " + Quote(peer.Ca()) +
                               " --id-attr:Id infNFe " + Quote(arquivo));
  EXPECT_EQ(assinatura.Exit, 0) << assinatura.Output;
}

TEST_F(RoadVm60Test, ADeniedNoteEndsInADenialFile) {
  Configurar(Road{TVersaoManual::vm60, "", "PL_009_V4", "procNFe_v4.00.xsd", "vm60"});
  const std::string nota = InfNFe("fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml");
  const std::string chave = ObterNotaID(nota);
  // Tells the peer to answer 302 for this key alone. It must come before the send, and the batch
  // as a whole still ends in 104 inside Percorrer.
  peer.Control("{\"note_status\": {\"" + chave + "\": 302}}");
  std::string retorno = Percorrer(nota);
  EXPECT_NE(retorno.find("<cStat>302</cStat>"), std::string::npos) << retorno;
  // The same protocol handling picks the suffix from the note's status: 302 gives -den.xml and no
  // -nfe.xml. The denial file is still checked against the procNFe schema.
  EXPECT_TRUE(FileExists(Dir() + "XmlDestinatario/" + chave + "-den.xml"));
  EXPECT_FALSE(FileExists(Dir() + "XmlDestinatario/" + chave + "-nfe.xml"));
  auto schema = RunCommand("xmllint --noout --nonet --schema " +
                           Quote(test::SharedFile("schemas/PL_009_V4/procNFe_v4.00.xsd")) + " " +
                           Quote(Dir() + "XmlDestinatario/" + chave + "-den.xml"));
  EXPECT_EQ(schema.Exit, 0) << schema.Output;
}

}  // namespace
}  // namespace kro
