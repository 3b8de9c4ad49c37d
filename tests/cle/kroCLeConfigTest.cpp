// cleConfig.ini: defaults, a round trip of every key with the secrets never
// in the clear, and the failures of a load.
#include <fstream>

#include "kroCLeTestSupport.h"

namespace kro::test {
namespace {

using cle::EkroCLeConfigException;

const std::string kFalha = "Um problema foi encontrado durante o carregamento do arquivo de configuração: ";

class CleConfigTest : public CleTest {
 protected:
  void Escrever(const std::string& aTexto) {
    std::ofstream(Dir() + "cleConfig.ini", std::ios::binary) << aTexto;
  }
  std::string Arquivo() { return ReadFileBytes(Dir() + "cleConfig.ini"); }
};

TEST_F(CleConfigTest, NewComponentAndEmptyFileDefaults) {
  EXPECT_EQ(cle_->UFOrigem(), "AM");
  EXPECT_EQ(cle_->Ambiente(), TAmbienteKind::akHomologacao);
  EXPECT_TRUE(cle_->ConexaoSegura());
  EXPECT_EQ(cle_->Versao(), "11.1.65.6282");
  EXPECT_EQ(vexa_, nullptr);  // nothing made before it is needed

  Escrever("[CLE]\r\n");
  cle_->LoadConfig("");
  EXPECT_EQ(cle_->UFOrigem(), "SP");
  EXPECT_EQ(cle_->Ambiente(), TAmbienteKind::akHomologacao);
  EXPECT_TRUE(cle_->ConexaoSegura());
  EXPECT_FALSE(cle_->ValidarEsquemaAntesEnvio());
  EXPECT_EQ(cle_->TimeOut(), 0);
  EXPECT_EQ(cle_->EmailSettings()->TimeOut(), 30000);
  EXPECT_EQ(cle_->ArquivoServidoresHom(), Dir() + "cleServidoresHom.ini");
  EXPECT_EQ(cle_->ArquivoServidoresProd(), Dir() + "cleServidoresProd.ini");
  EXPECT_EQ(cle_->DiretorioLog(), Dir() + "Log");
}

TEST_F(CleConfigTest, EveryKeySurvivesSaveAndLoadWithSecretsEncrypted) {
  cle_->SetTipoCertificado(TCertificadoKind::ckSmartCard);
  cle_->SetUFOrigem("MG");
  cle_->SetCNPJ("58716523000119");
  cle_->SetArquivoServidoresHom("h.ini");
  cle_->SetArquivoServidoresProd("p.ini");
  cle_->SetAmbiente(TAmbienteKind::akProducao);
  cle_->SetDiretorioLog("logs");
  cle_->SetValidarEsquemaAntesEnvio(true);
  cle_->NomeCertificado()->SetText("EMPRESA DE TESTE:58716523000119");
  cle_->SetPinCode("pin-secreto-1");
  cle_->SetConexaoSegura(false);
  cle_->SetProxy("proxy:3128");
  cle_->SetSenha("senha-proxy-2");
  cle_->SetUsuario("joao");
  cle_->SetTimeOut(7000);
  auto* m = cle_->EmailSettings();
  m->SetServidorSmtp("smtp.teste");
  m->SetEmailRemetente("a@teste");
  m->SetEmailDestinatario("b@teste");
  m->SetAssunto("CL-e");
  m->SetMensagem("Segue");
  m->SetUsuario("u");
  m->SetSenha("senha-smtp-3");
  m->SetPorta(587);
  m->SetAutenticacao(true);
  m->SetTimeOut(1234);
  m->SetCCo("c@teste");
  m->SetCC("d@teste");
  cle_->SaveConfig(Dir());

  const std::string texto = Arquivo();
  for (const char* segredo : {"pin-secreto-1", "senha-proxy-2", "senha-smtp-3"})
    EXPECT_EQ(texto.find(segredo), std::string::npos) << segredo;
  for (const char* linha : {"Repositorio=SMART_CARD_USER_STORE", "TipoCertificado=SMARTCARD", "Ambiente=1",
                            "NomeCertificado=EMPRESA DE TESTE:58716523000119\r\n"})
    EXPECT_NE(texto.find(linha), std::string::npos) << linha << "\n" << texto;

  cle::TkroCle outro;
  FakeVexaX* v = nullptr;
  outro.FabricaVexa = [&] {
    auto f = std::make_unique<FakeVexaX>();
    if (!v) v = f.get();  // the component's; the e-mail settings make their own
    return f;
  };
  outro.LoadConfig(Dir() + "cleConfig.ini");
  EXPECT_EQ(outro.TipoCertificado(), TCertificadoKind::ckSmartCard);
  EXPECT_EQ(outro.UFOrigem(), "MG");
  EXPECT_EQ(outro.CNPJ(), "58716523000119");
  EXPECT_EQ(outro.ArquivoServidoresHom(), Dir() + "h.ini");
  EXPECT_EQ(outro.ArquivoServidoresProd(), Dir() + "p.ini");
  EXPECT_EQ(outro.Ambiente(), TAmbienteKind::akProducao);
  EXPECT_EQ(outro.DiretorioLog(), Dir() + "logs");
  EXPECT_TRUE(outro.ValidarEsquemaAntesEnvio());
  EXPECT_EQ(outro.NomeCertificado()->Text(), "EMPRESA DE TESTE:58716523000119\r\n");
  EXPECT_EQ(outro.PinCode(), "pin-secreto-1");
  EXPECT_FALSE(outro.ConexaoSegura());
  EXPECT_EQ(outro.Proxy(), "proxy:3128");
  EXPECT_EQ(outro.Senha(), "senha-proxy-2");
  EXPECT_EQ(outro.Usuario(), "joao");
  EXPECT_EQ(outro.TimeOut(), 7000);
  auto* n = outro.EmailSettings();
  EXPECT_EQ(n->ServidorSmtp(), "smtp.teste");
  EXPECT_EQ(n->EmailRemetente(), "a@teste");
  EXPECT_EQ(n->EmailDestinatario(), "b@teste");
  EXPECT_EQ(n->Assunto(), "CL-e");
  EXPECT_EQ(n->Mensagem(), "Segue");
  EXPECT_EQ(n->Usuario(), "u");
  EXPECT_EQ(n->Senha(), "senha-smtp-3");
  EXPECT_EQ(n->Porta(), 587);
  EXPECT_TRUE(n->Autenticacao());
  EXPECT_EQ(n->TimeOut(), 1234);
  EXPECT_EQ(n->CCo(), "c@teste");
  EXPECT_EQ(n->CC(), "d@teste");
  // The load hands the PIN and the bare name to the services object.
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->http.pin, "pin-secreto-1");
  EXPECT_EQ(v->signer.name, "EMPRESA DE TESTE:58716523000119");
}

TEST_F(CleConfigTest, LoadFailuresAreWrappedAndKeepThePreviousFile) {
  TCustomIniFile* antes = cle_->ConfigINI();
  const std::string faltando = Dir() + "nao/existe.ini";
  EXPECT_EQ(MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(faltando); }),
            kFalha + "\"Arquivo ini de configuração não foi encontrado em " + faltando + "\"");
  EXPECT_EQ(cle_->ConfigINI(), antes);
  EXPECT_EQ(
      MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(static_cast<TCustomIniFile*>(nullptr)); }),
      kFalha + "\"O parâmetro não pode ser nil para realizar LoadConfig\"");
  EXPECT_EQ(
      MessageOf<EkroCLeConfigException>([&] { cle_->SaveConfig(static_cast<TCustomIniFile*>(nullptr)); }),
      "O parâmetro não pode ser nil para realizar SaveConfig");

  const std::string log = ReadFileBytes(Dir() + "cle_exception.log");
  EXPECT_NE(log.find("EkroCLeConfigException : Arquivo ini"), std::string::npos) << log;
  EXPECT_NE(log.find("EkroCLeConfigException : Um problema"), std::string::npos) << log;
}

TEST_F(CleConfigTest, DamagedFileGivesAClearError) {
  cle_->SetPinCode("pin");
  cle_->SaveConfig(Dir());
  std::string texto = Arquivo();
  const std::size_t p = texto.find("PinCode=") + 20;
  texto[p] = texto[p] == 'A' ? 'B' : 'A';  // an altered secret
  struct {
    const char* caso;
    std::string conteudo;
  } casos[] = {{"altered secret", texto},
               {"environment 3", "[CLE]\r\nAmbiente=3\r\n"},
               {"environment 0", "[CLE]\r\nAmbiente=0\r\n"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Escrever(c.conteudo);
    const std::string msg = MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(Dir()); });
    EXPECT_EQ(msg.rfind(kFalha + "\"", 0), 0u) << msg;
  }
}

TEST_F(CleConfigTest, IniObjectsAreReadAndWrittenButNotKept) {
  TMemIniFile dados;
  dados.WriteString("CLE", "UFOrigem", "RS");
  dados.WriteString("CLE", "Ambiente", "1");
  cle_->LoadConfig(&dados);
  EXPECT_EQ(cle_->UFOrigem(), "RS");
  EXPECT_EQ(cle_->Ambiente(), TAmbienteKind::akProducao);
  EXPECT_NE(cle_->ConfigINI(), &dados);
  TMemIniFile saida;
  cle_->SaveConfig(&saida);
  EXPECT_EQ(saida.ReadString("CLE", "UFOrigem", ""), "RS");
  EXPECT_EQ(saida.ReadString("CLE", "Ambiente", ""), "1");
  EXPECT_NE(cle_->ConfigINI(), &saida);
}

}  // namespace
}  // namespace kro::test
