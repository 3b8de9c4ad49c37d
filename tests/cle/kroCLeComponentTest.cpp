// What the component hands its services object, certificate operations and
// the servers file.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "kroCLeTestSupport.h"

namespace kro::test {
namespace {

class CleComponentTest : public CleTest {};

// Everything up to the first GetVexa call is stored in the component and handed over when the
// services object is created; later changes have to reach the existing object directly.
TEST_F(CleComponentTest, SettingsReachTheServicesObjectAsConfigured) {
  cle_->SetTipoCertificado(TCertificadoKind::ckMemory);
  cle_->SetConexaoSegura(false);
  cle_->SetProxy("p:1");
  cle_->SetSenha("ps");
  cle_->SetUsuario("pu");
  cle_->SetTimeOut(4321);
  cle_->SetIgnoreInvalidCertificates(true);
  cle_->NomeCertificado()->SetText("EMPRESA A");  // before the object exists: handed over at the next use
  // The cast is valid only as long as the fixture's factory builds a FakeVexaX.
  FakeVexaX& v = *static_cast<FakeVexaX*>(cle_->GetVexa());
  EXPECT_FALSE(v.http.secured);
  EXPECT_EQ(v.http.type, TCertificadoKind::ckMemory);
  EXPECT_EQ(v.signer.type, TCertificadoKind::ckMemory);
  EXPECT_EQ(v.http.proxy, "p:1");
  EXPECT_EQ(v.http.proxyPassword, "ps");
  EXPECT_EQ(v.http.proxyUser, "pu");
  EXPECT_EQ(v.http.timeout, 4321);
  EXPECT_TRUE(v.http.ignoreInvalid);
  // The list's line break is not part of the name.
  EXPECT_EQ(v.http.name, "EMPRESA A");
  EXPECT_EQ(v.signer.name, "EMPRESA A");
  // Handing over the stored name does not check the certificate; only the name change made below,
  // with the object already there, raises the count to 1.
  EXPECT_EQ(v.checks, 0);

  cle_->NomeCertificado()->SetText("EMPRESA B\r\n");  // now at once, and checked
  EXPECT_EQ(v.http.name, "EMPRESA B");
  EXPECT_EQ(v.checks, 1);
  // The PIN has to arrive at both the connection and the signer, as the name and the certificate
  // type do.
  cle_->SetPinCode("1234");
  EXPECT_EQ(v.http.pin, "1234");
  EXPECT_EQ(v.signer.pin, "1234");
}

TEST_F(CleComponentTest, CertificateOperationsWrapTheServersFailure) {
  TStringList nomes;
  // Called for its side effect: the services object must exist before the test prepares it through
  // vexa_.
  cle_->GetVexa();
  vexa_->certificates = {"A", "B"};
  cle_->ListarCertificados(&nomes);
  EXPECT_EQ(nomes.Text(), "A\r\nB\r\n");
  EXPECT_EQ(MessageOf<cle::EkroCheckParams>([&] { cle_->ListarCertificados(nullptr); }),
            "A lista do certificado não foi instanciada. ");
  // A failure while listing changes its exception type but keeps its text, whereas the null list
  // above is refused as a bad parameter.
  vexa_->listFailure = "repositório fechado";
  EXPECT_EQ(MessageOf<cle::EkroCertStoreException>([&] { cle_->ListarCertificados(&nomes); }),
            "repositório fechado");
  EXPECT_TRUE(cle_->RemoverCertificado("A"));
  EXPECT_EQ(vexa_->removed, std::vector<std::string>{"A"});
}

TEST_F(CleComponentTest, ServersFileFollowsEnvironmentAndOrigin) {
  // Each section is a state and each key a service, so an address is found by environment (which
  // file), origin (which section) and service name (which key).
  std::ofstream(Dir() + "h.ini")
      << "[SP]\r\nCleCadastro=https://hom.sp/cle\r\n[MG]\r\nCleCadastro=https://hom.mg/cle\r\n";
  std::ofstream(Dir() + "p.ini") << "[SP]\r\nCleCadastro=https://prod.sp/cle\r\n";
  // The using declaration makes GetWSAddress public in this derived struct so that the test can
  // call it directly.
  struct Chamada : cle::TkroCle {
    using cle::TkroCle::GetWSAddress;
  };
  Chamada c;
  // No servers file has been set yet, which is why the expected message ends without a name.
  EXPECT_EQ(MessageOf<cle::EkroFileNotFoundException>([&] { c.GetWSAddress("CleCadastro"); }),
            "O arquivo de servidores informado não existe: ");
  c.SetArquivoServidoresHom("h.ini");
  c.SetArquivoServidoresProd("p.ini");
  c.SetUFOrigem("SP");
  // SetAmbiente has not been called, so this also pins the default environment to the Hom file.
  EXPECT_EQ(c.GetWSAddress("CleCadastro"), "https://hom.sp/cle");
  c.SetUFOrigem("MG");
  EXPECT_EQ(c.GetWSAddress("CleCadastro"), "https://hom.mg/cle");
  c.SetAmbiente(TAmbienteKind::akProducao);
  // The origin is still MG, which p.ini lacks: the lookup must fail instead of falling back to
  // h.ini. The message carries the full path although only the bare name was set.
  EXPECT_EQ(MessageOf<cle::EkroCLeAddressException>([&] { c.GetWSAddress("CleCadastro"); }),
            "Servidor para CleCadastro não definido no arquivo: " + Dir() + "p.ini");
  c.SetUFOrigem("SP");
  EXPECT_EQ(c.GetWSAddress("CleCadastro"), "https://prod.sp/cle");
}

TEST_F(CleComponentTest, ClearingKeepsOriginAndSettings) {
  Rodoviario();
  // Fills the second transport branch too, since clearing has to reach Outro as well as
  // Rodoviario.
  cle_->Modalidade()->Outro()->SetModalidade("F");
  cle_->LimparDados();
  EXPECT_EQ(cle_->UFOrigem(), "SP");
  EXPECT_EQ(cle_->UFDestino(), "");
  EXPECT_EQ(cle_->Transportador()->CNPJ(), "");
  EXPECT_EQ(cle_->Modalidade()->Rodoviario()->PlacaVeiculo(), "");
  EXPECT_EQ(cle_->Modalidade()->Outro()->Modalidade(), "");
}

}  // namespace
}  // namespace kro::test

namespace kro::test {
namespace {

// Prepares a component that is ready to send: a servers file with an address for SP, and the road
// transport data. The base SetUp must run first, since it provides the folder and the component
// used here.
class CleEnvioTest : public CleTest {
 protected:
  void SetUp() override {
    CleTest::SetUp();
    std::ofstream(Dir() + "h.ini") << "[SP]\r\nCleCadastro=https://hom.sp/cle\r\n";
    cle_->SetArquivoServidoresHom("h.ini");
    Rodoviario();
  }
};

TEST_F(CleEnvioTest, SchemaMappingFailuresAreSchemaFailures) {
  // Built while schema validation is still off, so the failures below come from EnviarCLe and not
  // from composing the XML.
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  cle_->SetValidarEsquemaAntesEnvio(true);
  std::filesystem::create_directories(Dir() + "vazio");
  std::filesystem::create_directories(Dir() + "outro");
  // This mapping file exists but has an entry for STATUS only, so looking up ENVIO fails; the
  // folder "vazio" has no mapping file at all. The two cases must give different messages.
  std::ofstream(Dir() + "outro/Mapping.txt") << "[ValidarXML]\r\nSTATUS=x.xsd\r\n";
  struct {
    const char* pasta;
    std::string mensagem;
  } casos[] = {
      {"vazio/",
       "Arquivo " + Dir() + "vazio/Mapping.txt utilizado na validação de esquema, não foi encontrado"},
      {"outro/", "Não foi encontrado mapeamento de XSD para o comando ENVIO "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.pasta);
    cle_->SetDiretorioEsquemas(Dir() + c.pasta);
    EXPECT_EQ(MessageOf<cle::EkroSchemaValidationException>([&] { cle_->EnviarCLe(lote); }), c.mensagem);
  }
  // Two sends, each checking the certificate once before its schema failure, give 2.
  EXPECT_EQ(vexa_->checks, 2);  // the certificate is checked first
}

// Every form of answer is read by the XML reader: only a retCadCLe carried
// once (as the element, in CDATA or escaped once) passes, and nothing an
// answer holds takes the host down.
TEST_F(CleEnvioTest, OnlyARetCadCLeCarriedOnceIsTheAnswer) {
  struct RespostaVexa : FakeVexaX {
    std::string resposta;
    std::string PostSOAP(const std::string&, const std::string&, const std::string&) override {
      return resposta;
    }
  };
  // Points to the first object the factory builds, without owning it; the component does. The
  // factory captures this variable by reference, and later objects leave it unchanged.
  RespostaVexa* vexa = nullptr;
  // A fresh component replaces the fixture's, so the factory, templates, servers file and
  // transport data must all be set again. The factory has to be in place before anything asks for
  // the services object.
  cle_ = std::make_unique<cle::TkroCle>();
  cle_->FabricaVexa = [&vexa]() -> std::unique_ptr<IkroVexaX> {
    auto v = std::make_unique<RespostaVexa>();
    if (!vexa) vexa = v.get();
    return v;
  };
  cle_->SetDiretorioTemplates(SourceDir() + "Templates/Cle/");
  cle_->SetArquivoServidoresHom("h.ini");
  Rodoviario();
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  // The ampersand must be replaced first. Done last, it would escape the new entities again and
  // turn "<" into "&amp;lt;".
  auto escapar = [](const std::string& s) {
    return StringReplace(StringReplace(StringReplace(s, "&", "&amp;", TReplaceFlag::ReplaceAll), "<", "&lt;",
                                       TReplaceFlag::ReplaceAll),
                         ">", "&gt;", TReplaceFlag::ReplaceAll);
  };
  // Contains escaped text on purpose: a reader that unescapes once too often would turn &lt;b&gt;
  // into a tag and the answer would no longer match.
  const std::string ret =
      "<retCadCLe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><cStat>129</cStat>"
      "<xMotivo>a &lt;b&gt; c</xMotivo></retCadCLe>";
  // The XML declaration at the front is 21 characters long. The entity case below removes it with
  // substr(21), because nothing but a declaration may precede it and that case puts a DOCTYPE
  // before the envelope. Changing this prefix means changing that number.
  auto envelope = [](const std::string& aAtributos, const std::string& aConteudo) {
    return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap:Body><cleCadastroLoteResponse "
           "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/CleCadastro\">"
           "<cleCadastroLoteResult" +
           aAtributos + ">" + aConteudo +
           "</cleCadastroLoteResult></cleCadastroLoteResponse></soap:Body></soap:Envelope>";
  };
  // Starts with a space so that it can be appended directly to an element name; the value is 65536
  // characters long.
  const std::string grande = " a=\"" + std::string(64 * 1024, 'x') + "\"";
  struct {
    const char* caso;
    std::string resposta;
    bool aceita;
  } casos[] = {
      {"plain", envelope("", ret), true},
      {"cdata", envelope("", "<![CDATA[" + ret + "]]>"), true},
      {"escaped once", envelope("", escapar(ret)), true},
      {"64 KB attribute on the result", envelope(grande, ret), true},
      {"64 KB attribute, escaped", envelope(grande, escapar(ret)), true},
      {"escaped twice", envelope("", escapar(escapar(ret))), false},
      {"cdata inside escaped text", envelope("", escapar("<![CDATA[" + ret + "]]>")), false},
      {"wrapped in another element", envelope("", "<x>" + ret + "</x>"), false},
      {"escaped inside another element", envelope("", escapar("<x>" + ret + "</x>")), false},
      {"another document", envelope("", "<retConsStatServ/>"), false},
      {"two documents", envelope("", ret + ret), false},
      {"text beside the document", envelope("", "lixo" + ret), false},
      {"plain text", envelope("", "129"), false},
      {"empty", envelope("", ""), false},
      {"an entity for the document",
       "<!DOCTYPE soap:Envelope [<!ENTITY r \"" + StringReplace(ret, "\"", "'", TReplaceFlag::ReplaceAll) +
           "\">]>" + envelope("", "&r;").substr(21),
       false},
      {"not XML", "<soap:Envelope><cleCadastroLoteResult " + grande + ">", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // Makes sure the services object exists, so that the factory has filled vexa before the answer
    // is stored in it.
    cle_->GetVexa();
    ASSERT_NE(vexa, nullptr);
    vexa->resposta = c.resposta;
    const auto inicio = std::chrono::steady_clock::now();
    if (c.aceita) {
      const std::string got = cle_->EnviarCLe(lote);
      // The answer comes back character for character, with its inner escapes intact, whichever of
      // the accepted forms carried it.
      EXPECT_EQ(got, ret);
    } else {
      const std::string msg = MessageOf<cle::EkroCLeAddressException>([&] { cle_->EnviarCLe(lote); });
      // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
      // reason after it free to differ between cases.
      EXPECT_EQ(msg.rfind("Erro ao enviar Cle ao WebService https://hom.sp/cle: ", 0), 0u) << msg;
    }
    // Bounds each case, including those with the large attribute, so that reading time cannot grow
    // out of hand with the size of an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1));
  }
}

TEST_F(CleEnvioTest, AnAnswerWithoutItsResultIsAFailureNotAnEmptyAnswer) {
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  // The fixture's own fake is used here, and its answer lacks the result element. The caller must
  // get an error naming that element, since an empty string could be taken for a real reply.
  const std::string msg = MessageOf<cle::EkroCLeAddressException>([&] { cle_->EnviarCLe(lote); });
  EXPECT_EQ(
      msg,
      "Erro ao enviar Cle ao WebService https://hom.sp/cle: Resposta sem o elemento cleCadastroLoteResult");
}

}  // namespace
}  // namespace kro::test
