// What the component hands its services object, certificate operations and
// the servers file.
#include <filesystem>
#include <fstream>

#include "kroCLeTestSupport.h"

namespace kro::test {
namespace {

class CleComponentTest : public CleTest {};

TEST_F(CleComponentTest, SettingsReachTheServicesObjectAsConfigured) {
  cle_->SetTipoCertificado(TCertificadoKind::ckMemory);
  cle_->SetConexaoSegura(false);
  cle_->SetProxy("p:1");
  cle_->SetSenha("ps");
  cle_->SetUsuario("pu");
  cle_->SetTimeOut(4321);
  cle_->SetIgnoreInvalidCertificates(true);
  cle_->NomeCertificado()->SetText("EMPRESA A");  // before the object exists: handed over at the next use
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
  EXPECT_EQ(v.checks, 0);

  cle_->NomeCertificado()->SetText("EMPRESA B\r\n");  // now at once, and checked
  EXPECT_EQ(v.http.name, "EMPRESA B");
  EXPECT_EQ(v.checks, 1);
  cle_->SetPinCode("1234");
  EXPECT_EQ(v.http.pin, "1234");
  EXPECT_EQ(v.signer.pin, "1234");
}

TEST_F(CleComponentTest, CertificateOperationsWrapTheServersFailure) {
  TStringList nomes;
  cle_->GetVexa();
  vexa_->certificates = {"A", "B"};
  cle_->ListarCertificados(&nomes);
  EXPECT_EQ(nomes.Text(), "A\r\nB\r\n");
  EXPECT_EQ(MessageOf<cle::EkroCheckParams>([&] { cle_->ListarCertificados(nullptr); }),
            "A lista do certificado não foi instanciada. ");
  vexa_->listFailure = "repositório fechado";
  EXPECT_EQ(MessageOf<cle::EkroCertStoreException>([&] { cle_->ListarCertificados(&nomes); }),
            "repositório fechado");
  EXPECT_TRUE(cle_->RemoverCertificado("A"));
  EXPECT_EQ(vexa_->removed, std::vector<std::string>{"A"});
}

TEST_F(CleComponentTest, ServersFileFollowsEnvironmentAndOrigin) {
  std::ofstream(Dir() + "h.ini")
      << "[SP]\r\nCleCadastro=https://hom.sp/cle\r\n[MG]\r\nCleCadastro=https://hom.mg/cle\r\n";
  std::ofstream(Dir() + "p.ini") << "[SP]\r\nCleCadastro=https://prod.sp/cle\r\n";
  struct Chamada : cle::TkroCle {
    using cle::TkroCle::GetWSAddress;
  };
  Chamada c;
  EXPECT_EQ(MessageOf<cle::EkroFileNotFoundException>([&] { c.GetWSAddress("CleCadastro"); }),
            "O arquivo de servidores informado não existe: ");
  c.SetArquivoServidoresHom("h.ini");
  c.SetArquivoServidoresProd("p.ini");
  c.SetUFOrigem("SP");
  EXPECT_EQ(c.GetWSAddress("CleCadastro"), "https://hom.sp/cle");
  c.SetUFOrigem("MG");
  EXPECT_EQ(c.GetWSAddress("CleCadastro"), "https://hom.mg/cle");
  c.SetAmbiente(TAmbienteKind::akProducao);
  EXPECT_EQ(MessageOf<cle::EkroCLeAddressException>([&] { c.GetWSAddress("CleCadastro"); }),
            "Servidor para CleCadastro não definido no arquivo: " + Dir() + "p.ini");
  c.SetUFOrigem("SP");
  EXPECT_EQ(c.GetWSAddress("CleCadastro"), "https://prod.sp/cle");
}

TEST_F(CleComponentTest, ClearingKeepsOriginAndSettings) {
  Rodoviario();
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
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  cle_->SetValidarEsquemaAntesEnvio(true);
  std::filesystem::create_directories(Dir() + "vazio");
  std::filesystem::create_directories(Dir() + "outro");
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
  EXPECT_EQ(vexa_->checks, 2);  // the certificate is checked first
}

TEST_F(CleEnvioTest, AnAnswerWithoutItsResultIsAFailureNotAnEmptyAnswer) {
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  const std::string msg = MessageOf<cle::EkroCLeAddressException>([&] { cle_->EnviarCLe(lote); });
  EXPECT_EQ(
      msg,
      "Erro ao enviar Cle ao WebService https://hom.sp/cle: Resposta sem o elemento cleCadastroLoteResult");
}

}  // namespace
}  // namespace kro::test
