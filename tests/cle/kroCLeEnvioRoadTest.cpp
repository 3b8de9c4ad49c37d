// Road test of the send: batches of both modes, checked against our schema,
// posted over HTTPS with a client certificate to the loopback authority, and
// its answer in each of the forms authorities use.
#include <filesystem>

#include "authority/kroAuthorityPeer.h"
#include "kroCLeTestSupport.h"

namespace kro::test {
namespace {

using test::authority::AuthorityPeer;

// One authority serves the whole suite, so its state passes from test to test until SetUp resets
// it. Each test still gets its own component and its own list of log names.
class CleEnvioRoadTest : public CleTest {
 protected:
  // An exception here is kept as text instead of escaping, and SetUp then fails each test with
  // that cause. The loop packs the certificate and key of both identities as PKCS#12 files, the
  // form that Certificado hands over.
  static void SetUpTestSuite() {
    peer_ = new AuthorityPeer;
    try {
      peer_->Start();
      for (const char* who : {"client", "stranger"})
        test::authority::Run("openssl pkcs12 -export -in " + peer_->Dir() + who + ".pem -inkey " +
                                 peer_->Dir() + who + ".key -out " + peer_->Dir() + who +
                                 ".p12 -passout pass:senha123",
                             peer_->Dir() + "openssl.log");
    } catch (const std::exception& e) {
      startError_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    peer_->Stop();
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    CleTest::SetUp();
    ASSERT_TRUE(startError_.empty()) << startError_;
    // Clears what an earlier test asked of the shared authority, such as an answer form or a
    // fault.
    peer_->Control(R"({"reset": true})");
    // The factory comes before Certificado, which calls GetVexa and so needs the services object
    // these tests are meant to use instead of the fake.
    cle_->FabricaVexa = CreateVexaX;
    cle_->SetArquivoServidoresHom(peer_->Dir() + "servers.ini");
    cle_->SetDiretorioLog(Dir() + "Log/");
    cle_->SetTimeOut(5000);
    Certificado("client");
    // Just the first argument is recorded, which is enough to check which messages were logged and
    // in what order.
    cle_->OnLog = [this](const std::string& aNome, const std::string&, const std::string&,
                         const std::string&) { logs_.push_back(aNome); };
  }
  // Transport and signature have separate settings, and both get the same identity. A test can
  // call this again to change the certificate in the middle of its run.
  void Certificado(const std::string& aQuem) {
    IkroVexaX* v = cle_->GetVexa();
    // The two settings have different types, so the casts give the list one common pointer type to
    // loop over.
    for (ICertificateSettings* s : {static_cast<ICertificateSettings*>(&v->HttpSettings()),
                                    static_cast<ICertificateSettings*>(&v->SignerSettings())}) {
      s->SetCertificatePath(peer_->Dir() + aQuem + ".p12");
      s->SetCertificatePassword("senha123");
    }
    // Without this authority certificate the client could not verify the server of the test.
    v->HttpSettings().SetCABundle(peer_->Ca());
  }
  // The address for SP, so the expected messages built from it hold for batches sent from that
  // state.
  std::string Url() const { return peer_->Url("CleCadastro", "SP"); }

  static AuthorityPeer* peer_;
  static std::string startError_;
  std::vector<std::string> logs_;
};

AuthorityPeer* CleEnvioRoadTest::peer_ = nullptr;
std::string CleEnvioRoadTest::startError_;

TEST_F(CleEnvioRoadTest, BothModesAreRegisteredInEveryAnswerForm) {
  cle_->SetValidarEsquemaAntesEnvio(true);
  for (const char* forma : {"plain", "cdata", "escaped"}) {
    for (bool outro : {false, true}) {
      SCOPED_TRACE(std::string(forma) + (outro ? " other mode" : " road"));
      // Builds a small JSON command, for example {"cle_answer_form": "cdata"}.
      peer_->Control(std::string(R"({"cle_answer_form": ")") + forma + "\"}");
      // The same component sends all the batches, so the data of the previous one is cleared
      // before the next is filled in.
      cle_->LimparDados();
      outro ? Outro() : Rodoviario();
      // Set after the batch data so that this state is the one in force for the send. It selects
      // the server address and is checked again in the key.
      cle_->SetUFOrigem(outro ? "MG" : "SP");
      const std::string ret = cle_->EnviarCLe(cle_->MontarXmlCLe(kChave1 + " " + kChave2));
      // The result starts at the answer element in all three forms, so the envelope and the CDATA
      // or escaping around it have been taken off.
      ASSERT_EQ(ret.rfind("<retCadCLe", 0), 0u) << ret;
      EXPECT_EQ(cle::TkroCLeXMLUtils::GetValueTag("cStat", ret), "129") << ret;
      const std::string chave = cle::TkroCLeXMLUtils::GetValueTag("chvCLe", ret);
      EXPECT_EQ(chave.size(), 44u) << ret;
      EXPECT_TRUE(IsDigits(chave)) << ret;
      // The key starts with the numeric code of the state: 31 for MG and 35 for SP.
      EXPECT_EQ(chave.substr(0, 2), outro ? "31" : "35");
      EXPECT_EQ(ErrosDeEsquema(ret), "");
    }
  }
  // Three forms by two modes make six sends, and each logs a request and an answer, so 12 names.
  EXPECT_EQ(logs_.size(), 12u);
  EXPECT_EQ(logs_.front(), "env-cle");
  EXPECT_EQ(logs_.back(), "rec");
  // The authority got SOAP 1.2 with the registration action on the UF's path.
  const std::string pedido = test::authority::ReadText(peer_->Dir() + "log/0001.http");
  EXPECT_NE(pedido.find("POST /ws/SP/cle/CleCadastro "), std::string::npos) << pedido;
  EXPECT_NE(pedido.find("action=\"http://www.portalfiscal.inf.br/nfe/wsdl/CleCadastro/cleCadastroLote\""),
            std::string::npos)
      << pedido;
}

TEST_F(CleEnvioRoadTest, TheAuthorityRejectsWhatOurSchemaRefuses) {
  Rodoviario();
  std::string xml = cle_->MontarXmlCLe(kChave1);
  // Takes a single element out of an otherwise complete batch, so a refusal can be traced to
  // cUFDestino.
  xml = StringReplace(xml, "<cUFDestino>MG</cUFDestino>", "", TReplaceFlag::None);
  // Checked here first when asked...
  cle_->SetValidarEsquemaAntesEnvio(true);
  EXPECT_FALSE(MessageOf<cle::EkroSchemaValidationException>([&] { cle_->EnviarCLe(xml); }).empty());
  EXPECT_NE(cle_->ErrosValidador().Text().find("cUFDestino"), std::string::npos)
      << cle_->ErrosValidador().Text();
  // Validation comes before the request is logged, so a batch refused here leaves no entry.
  EXPECT_TRUE(logs_.empty());
  // ...and by the authority otherwise.
  cle_->SetValidarEsquemaAntesEnvio(false);
  // A rejection by the authority is an answer and not a failure: it is returned with its status,
  // here 215, and without a key.
  const std::string ret = cle_->EnviarCLe(xml);
  EXPECT_EQ(cle::TkroCLeXMLUtils::GetValueTag("cStat", ret), "215") << ret;
  EXPECT_EQ(cle::TkroCLeXMLUtils::GetValueTag("chvCLe", ret), "");
}

TEST_F(CleEnvioRoadTest, FailedPostsKeepTheAddressAndTheCause) {
  Rodoviario();
  const std::string xml = cle_->MontarXmlCLe(kChave1);
  cle_->SetSalvarLogsEmDisco(true);
  // Just the start of the message is fixed. The cause after it depends on the fault, so the loop
  // checks only that there is some text there.
  const std::string prefixo = "Erro ao enviar Cle ao WebService " + Url() + ": ";
  for (const char* modo : {"drop", "soap_fault", "http500", "malformed"}) {
    SCOPED_TRACE(modo);
    // With "times" at 1 the fault is meant for a single post, so each round sets its own.
    peer_->Control(std::string(R"({"fault": {"mode": ")") + modo + "\", \"times\": 1}}");
    const std::string msg = MessageOf<cle::EkroCLeAddressException>([&] { cle_->EnviarCLe(xml); });
    EXPECT_EQ(msg.rfind(prefixo, 0), 0u) << msg;
    EXPECT_GT(msg.size(), prefixo.size()) << msg;
  }
  // The request was logged before each post; no answer was.
  int pedidos = 0, respostas = 0;
  // Adding a comparison to an int counts the names that match: the request files carry "env-cle"
  // and the answer files "-rec".
  for (const auto& f : std::filesystem::directory_iterator(Dir() + "Log")) {
    const std::string nome = f.path().filename().string();
    pedidos += nome.find("env-cle") != std::string::npos;
    respostas += nome.find("-rec") != std::string::npos;
  }
  EXPECT_EQ(pedidos, 4);
  EXPECT_EQ(respostas, 0);
  // A certificate of another chain is refused in the handshake.
  Certificado("stranger");
  // Runs after the count, which covers the four posts of the loop and would otherwise include this
  // request.
  const std::string msg = MessageOf<cle::EkroCLeAddressException>([&] { cle_->EnviarCLe(xml); });
  EXPECT_EQ(msg.rfind(prefixo, 0), 0u) << msg;
}

TEST_F(CleEnvioRoadTest, NothingIsSentWithoutBatchAddressOrLogsOnDiskUnlessAsked) {
  EXPECT_EQ(MessageOf<cle::EkroCLeException>([&] { cle_->EnviarCLe(""); }),
            "Falha ao enviar CL-e, Xml vazio.");
  Rodoviario();
  const std::string xml = cle_->MontarXmlCLe(kChave1);
  // The address is looked up by state, so a state without a section makes the send fail before any
  // connection.
  cle_->SetUFOrigem("RS");  // no section of the servers file
  EXPECT_EQ(MessageOf<cle::EkroCLeAddressException>([&] { cle_->EnviarCLe(xml); }),
            "Servidor para CleCadastro não definido no arquivo: " + peer_->Dir() + "servers.ini");
  cle_->SetUFOrigem("SP");
  cle_->EnviarCLe(xml);
  EXPECT_FALSE(std::filesystem::exists(Dir() + "Log"));
  // The first "env-cle" belongs to the batch from RS, logged before its address was found to be
  // undefined; the pair after it is the successful send. The empty batch was refused before
  // logging.
  EXPECT_EQ(logs_, (std::vector<std::string>{"env-cle", "env-cle", "rec"}));
}

}  // namespace
}  // namespace kro::test
