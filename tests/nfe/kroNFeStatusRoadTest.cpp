// Road test of the queries and the voiding against the loopback authority,
// over HTTPS with a client certificate, for manuals vm60 and vm50a: the real
// services object, utilities, strategies and signatures.
#include <gtest/gtest.h>

#include "authority/kroAuthorityPeer.h"
#include "kroNFeStatusTest.h"

namespace kro {
namespace {

using test::authority::AuthorityPeer;

const std::string kCNPJ = "58716523000119";  // the client certificate's
// The issuer inside the key, after 352401, is kCNPJ, matching the certificate the component
// presents.
const std::string kChave = "35240158716523000119550010000000101000000108";

// One authority serves the whole suite and each test starts by resetting it. SetUp replaces the
// capturing services object and the invented addresses of the base fixture with the real ones, and
// ConfigureRoad then gives a component the certificate and the authority's CA. From there the
// operations travel the network, and tests steer the authority's behaviour through Control.
class StatusRoadTest : public test::OperacoesTest {
 protected:
  static void SetUpTestSuite() {
    peer_ = new AuthorityPeer;
    try {
      peer_->Start();
      // The component takes its certificate from a PKCS#12 file.
      test::authority::Run("openssl pkcs12 -export -in " + peer_->Dir() + "client.pem -inkey " +
                               peer_->Dir() + "client.key -out " + peer_->Dir() +
                               "client.p12 -passout pass:senha123",
                           peer_->Dir() + "openssl.log");
    } catch (const std::exception& e) {
      // Kept instead of thrown, so that SetUp can fail each test with the cause.
      startError_ = e.what();
    }
  }
  // This runs after a failed start as well, so Stop must cope with an authority that did not come
  // up.
  static void TearDownTestSuite() {
    peer_->Stop();
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    OperacoesTest::SetUp();
    // A fatal failure here ends SetUp and keeps the test body from running.
    ASSERT_TRUE(startError_.empty()) << startError_;
    peer_->Control(R"({"reset": true})");
    // Must follow the base SetUp, which installs the capturing factory. As that one is replaced,
    // cap stays null in these tests.
    NFeFactories().Vexa = [] { return CreateVexaX(); };
    // The base SetUp has already written h.ini, and without overwrite_existing the copy would
    // throw.
    std::filesystem::copy_file(peer_->Dir() + "servers.ini", Dir() + "h.ini",
                               std::filesystem::copy_options::overwrite_existing);
  }
  void ConfigureRoad(TkroNFe& nfe, TVersaoManual aVersao) {
    Configure(nfe, aVersao);
    // Replaces the CNPJ given by Configure with the one of the client certificate.
    nfe.SetCNPJ(kCNPJ);
    nfe.SetTipoCertificado(TCertificadoKind::ckFile);
    nfe.SetCaminhoCertificado(peer_->Dir() + "client.p12");
    nfe.SetSenhaCertificado("senha123");
    nfe.SetTimeOut(5000);
    nfe.GetVexa()->HttpSettings().SetCABundle(peer_->Ca());
  }
  // Matching by local name finds cStat at any depth and in any namespace, so it works on a bare
  // answer and on a distribution file alike.
  static std::string CStat(const std::string& aXml) {
    std::string v;
    CreateVexaUtils()->XPathSelectSingleNode(aXml, "//*[local-name()='cStat']", v, "", true);
    return v;
  }

  static AuthorityPeer* peer_;
  static std::string startError_;
};

AuthorityPeer* StatusRoadTest::peer_ = nullptr;
std::string StatusRoadTest::startError_;

TEST_F(StatusRoadTest, QueriesAndVoidingOfBothNewerManualsAreAnswered) {
  for (TVersaoManual v : {TVersaoManual::vm60, TVersaoManual::vm50a}) {
    SCOPED_TRACE(v == TVersaoManual::vm60 ? "vm60" : "vm50a");
    TkroNFe nfe;
    ConfigureRoad(nfe, v);
    EXPECT_EQ(CStat(nfe.StatusDoServico()), "107");
    EXPECT_EQ(CStat(nfe.ConsultarNF(kChave)), "217");
    // The component is set to SP, so MG in the answer shows that the UF argument was used.
    std::string cad = nfe.ConsultarCadastro(kCNPJ, "CNPJ", "MG");
    EXPECT_EQ(CStat(cad), "111");
    EXPECT_NE(cad.find("<UF>MG</UF>"), std::string::npos) << cad;

    std::string inut = nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "10", "20", "Falha no sistema emissor");
    EXPECT_EQ(CStat(inut), "102") << inut;
    // The id is built from the arguments of the call: UF 35, year 24, the CNPJ, model 55, then
    // series 1 as 001, and 10 and 20 as 000000010 and 000000020.
    std::string id = "3524" + kCNPJ + "55001000000010000000020";
    std::string arquivo = nfe.DiretorioXmlDestinatario() + id + "-inut.xml";
    ASSERT_TRUE(FileExists(arquivo));
    // The distribution file holds the request as signed and the authority's answer.
    std::string proc = ReadFileBytes(arquivo);
    EXPECT_NE(proc.find("<Signature"), std::string::npos);
    EXPECT_EQ(CStat(proc), "102");
  }
  // Both manuals log to the same folder, so two files of each kind also show that the second turn
  // did not overwrite the first.
  EXPECT_TRUE(Logs("sta").size() == 2 && Logs("sit").size() == 2 && Logs("cad").size() == 2 &&
              Logs("inu").size() == 2);
}

// The transport's failures, as the authority and the network produce them.
TEST_F(StatusRoadTest, FailuresOfTheRoadRaiseWithThePrefixAndAreReported) {
  // Each row pairs the order given to the authority with a piece of the message the host must see.
  struct {
    const char* nome;
    std::string controle;
    std::string causa;
  } falhas[] = {
      {"timeout", R"({"fault": {"mode": "none", "delay_ms": 2500}})", "Tempo limite"},
      {"fault", R"({"fault": {"mode": "soap_fault"}})", "SOAP Fault"},
      {"http500", R"({"fault": {"mode": "http500"}})", "Erro HTTP 500"},
      {"malformed", R"({"fault": {"mode": "malformed"}})", "não é um XML válido"},
      {"drop", R"({"fault": {"mode": "drop"}})", "Falha na comunicação"},
  };
  for (const auto& f : falhas) {
    SCOPED_TRACE(f.nome);
    // Clears the previous row's fault before the next one is set.
    peer_->Control(R"({"reset": true})");
    peer_->Control(f.controle);
    TkroNFe nfe;
    ConfigureRoad(nfe, TVersaoManual::vm60);
    // Shorter than the 2500 ms delay of the timeout row, which the 5000 ms of ConfigureRoad would
    // outlast.
    nfe.SetTimeOut(800);
    telemetria.events.clear();
    try {
      nfe.StatusDoServico();
      ADD_FAILURE() << "no failure";
    } catch (const EkroNFeException& e) {
      // Position 0 means that the message begins with the prefix.
      EXPECT_EQ(e.Message().rfind("Erro ao consultar status do serviço: ", 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find(f.causa), std::string::npos) << e.Message();
    }
    EXPECT_EQ(telemetria.events.back(), "StatusDoServico.EkroNFeException");
  }

  // A refused connection: the servers file points at a port nobody listens on.
  peer_->Control(R"({"reset": true})");
  std::string ini = ReadFileBytes(Dir() + "h.ini");
  // Takes the port after the last colon of the base address, so the replacement touches the
  // authority's own entries.
  std::string porta = peer_->Base().substr(peer_->Base().rfind(':') + 1);
  WriteFileBytes(Dir() + "h.ini", StringReplace(ini, "127.0.0.1:" + porta, "127.0.0.1:1"));
  for (TVersaoManual v : {TVersaoManual::vm60, TVersaoManual::vm50a}) {
    TkroNFe nfe;
    ConfigureRoad(nfe, v);
    telemetria.events.clear();
    try {
      nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "10", "20", "Falha no sistema emissor");
      ADD_FAILURE() << "no failure";
    } catch (const EkroNFeException& e) {
      // Here the cause must follow the prefix directly, not just occur somewhere in the message.
      EXPECT_EQ(e.Message().rfind("Erro ao inutilizar NF-e: Falha na comunicação", 0), 0u) << e.Message();
    }
    EXPECT_EQ(telemetria.events.back(), "InutilizarNF.EkroNFeException");
    EXPECT_THROW(nfe.ConsultarCadastro(kCNPJ, "CNPJ", "SP"), EkroNFeException);
    EXPECT_EQ(telemetria.events.back(), "ConsultarCadastro.EkroNFeException");
  }
  // Neither manual leaves an answer log; Logs does not count request logs of the kind ped-inu.
  EXPECT_TRUE(Logs("inu").empty());
}

}  // namespace
}  // namespace kro
