// cleConfig.ini: defaults, a round trip of every key with the secrets never
// in the clear, and the failures of a load.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "kroCLeTestSupport.h"

namespace kro::test {
namespace {

using cle::EkroCLeConfigException;

// A failed load puts this text in front of the inner message and sets that message in double
// quotes, so the tests either compare kFalha + "\"...\"" whole or check that the message starts
// with it.
const std::string kFalha = "Um problema foi encontrado durante o carregamento do arquivo de configuração: ";

class CleConfigTest : public CleTest {
 protected:
  // Binary mode keeps the "\r\n" of the test texts as they are. The stream is a temporary, closed
  // at the end of the statement, so the file is complete before the next load, and opening it
  // discards what an earlier case wrote.
  void Escrever(const std::string& aTexto) {
    std::ofstream(Dir() + "cleConfig.ini", std::ios::binary) << aTexto;
  }
  // Raw bytes, so that line ends count when a test searches the file or compares two saves.
  std::string Arquivo() { return ReadFileBytes(Dir() + "cleConfig.ini"); }
};

// There are two sets of defaults. A new component starts with "AM", while loading a file that
// lacks the UFOrigem key gives "SP", so a load also changes values the file does not mention.
TEST_F(CleConfigTest, NewComponentAndEmptyFileDefaults) {
  EXPECT_EQ(cle_->UFOrigem(), "AM");
  EXPECT_EQ(cle_->Ambiente(), TAmbienteKind::akHomologacao);
  EXPECT_TRUE(cle_->ConexaoSegura());
  EXPECT_EQ(cle_->Versao(), "11.1.65.6282");
  EXPECT_EQ(vexa_, nullptr);  // nothing made before it is needed

  // A section without keys: what is asserted after the load comes from the defaults of the load,
  // not from the file.
  Escrever("[CLE]\r\n");
  cle_->LoadConfig("");
  EXPECT_EQ(cle_->UFOrigem(), "SP");
  EXPECT_EQ(cle_->Ambiente(), TAmbienteKind::akHomologacao);
  EXPECT_TRUE(cle_->ConexaoSegura());
  EXPECT_FALSE(cle_->ValidarEsquemaAntesEnvio());
  // The two timeouts have separate defaults: 0 for the component and 30000 for the e-mail
  // settings.
  EXPECT_EQ(cle_->TimeOut(), 0);
  EXPECT_EQ(cle_->EmailSettings()->TimeOut(), 30000);
  EXPECT_EQ(cle_->ArquivoServidoresHom(), Dir() + "cleServidoresHom.ini");
  EXPECT_EQ(cle_->ArquivoServidoresProd(), Dir() + "cleServidoresProd.ini");
  EXPECT_EQ(cle_->DiretorioLog(), Dir() + "Log");
}

// Where the test above shows a default, the value set here differs from it (7000 against 0, 1234
// against 30000, false against true), so a key lost on the way would come back as its default and
// fail.
TEST_F(CleConfigTest, EveryKeySurvivesSaveAndLoadWithSecretsEncrypted) {
  cle_->SetTipoCertificado(TCertificadoKind::ckSmartCard);
  cle_->SetUFOrigem("MG");
  cle_->SetCNPJ("58716523000119");
  // Relative names on purpose: they come back from the load with the folder in front, "h.ini" as
  // Dir() + "h.ini", and the log folder likewise.
  cle_->SetArquivoServidoresHom("h.ini");
  cle_->SetArquivoServidoresProd("p.ini");
  cle_->SetAmbiente(TAmbienteKind::akProducao);
  cle_->SetDiretorioLog("logs");
  cle_->SetValidarEsquemaAntesEnvio(true);
  // This property is a list of lines, so its Text() ends with a line break when read back,
  // although the text set here has none.
  cle_->NomeCertificado()->SetText("EMPRESA DE TESTE:58716523000119");
  // The three secrets have different texts, so a failure tells which one leaked, and two swapped
  // keys would show after the load.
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
  // Given a folder, the save writes cleConfig.ini inside it; the load below gets the full file
  // name instead.
  cle_->SaveConfig(Dir());

  const std::string texto = Arquivo();
  for (const char* segredo : {"pin-secreto-1", "senha-proxy-2", "senha-smtp-3"})
    EXPECT_EQ(texto.find(segredo), std::string::npos) << segredo;
  // These pin the stored spelling, which reading back through the same code would not prove:
  // akProducao is written as 1. The "\r\n" right after the certificate name shows that nothing
  // else follows it on its line.
  for (const char* linha : {"Repositorio=SMART_CARD_USER_STORE", "TipoCertificado=SMARTCARD", "Ambiente=1",
                            "NomeCertificado=EMPRESA DE TESTE:58716523000119\r\n"})
    EXPECT_NE(texto.find(linha), std::string::npos) << linha << "\n" << texto;

  // A second component has none of the values set above, so what it returns was read from the
  // file.
  cle::TkroCle outro;
  std::vector<FakeVexaX*> feitos;  // the component's, and the e-mail settings' own
  // The factory has to be in place before LoadConfig, because the load itself already hands values
  // to a services object.
  outro.FabricaVexa = [&] {
    auto f = std::make_unique<FakeVexaX>();
    // The plain pointer is noted before ownership leaves with the return. It stays usable while
    // outro keeps the object, and feitos itself owns nothing.
    feitos.push_back(f.get());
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
  // The load hands the PIN and the bare name to the services object (read
  // before GetVexa hands them over again).
  std::vector<std::pair<std::string, std::string>> entregues;
  // Copies, in the same order as feitos, so that one index serves both vectors and a later
  // hand-over cannot change what is compared.
  for (FakeVexaX* f : feitos) entregues.emplace_back(f->http.pin, f->signer.name);
  const auto v = std::find(feitos.begin(), feitos.end(), outro.GetVexa());
  // An assertion that stops the test, since end() would give an index past the last element of
  // entregues.
  ASSERT_NE(v, feitos.end());
  EXPECT_EQ(entregues[v - feitos.begin()].first, "pin-secreto-1");
  // The signer gets the name without the line break that Text() adds.
  EXPECT_EQ(entregues[v - feitos.begin()].second, "EMPRESA DE TESTE:58716523000119");
}

TEST_F(CleConfigTest, LoadFailuresAreWrappedAndKeepThePreviousFile) {
  // Kept to compare identity: a failed load must leave the very same object in place, not an equal
  // one.
  TCustomIniFile* antes = cle_->ConfigINI();
  // Neither the folder nor the file exists, and the message must quote the path just as it was
  // passed.
  const std::string faltando = Dir() + "nao/existe.ini";
  EXPECT_EQ(MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(faltando); }),
            kFalha + "\"Arquivo ini de configuração não foi encontrado em " + faltando + "\"");
  EXPECT_EQ(cle_->ConfigINI(), antes);
  // The cast picks the overload that takes an ini object rather than the one that takes a path.
  EXPECT_EQ(
      MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(static_cast<TCustomIniFile*>(nullptr)); }),
      kFalha + "\"O parâmetro não pode ser nil para realizar LoadConfig\"");
  // A refused save gives its message bare, without the prefix and quotes that a failed load adds.
  EXPECT_EQ(
      MessageOf<EkroCLeConfigException>([&] { cle_->SaveConfig(static_cast<TCustomIniFile*>(nullptr)); }),
      "O parâmetro não pode ser nil para realizar SaveConfig");

  // Both exceptions of a wrapped failure are in the log, the inner one and the one that quotes it,
  // so the cause can be found there too.
  const std::string log = ReadFileBytes(Dir() + "cle_exception.log");
  EXPECT_NE(log.find("EkroCLeConfigException : Arquivo ini"), std::string::npos) << log;
  EXPECT_NE(log.find("EkroCLeConfigException : Um problema"), std::string::npos) << log;
}

// A secret that cannot be decrypted and a number out of range must fail the load with the wrapped
// message, not come through as some value.
TEST_F(CleConfigTest, DamagedFileGivesAClearError) {
  cle_->SetPinCode("pin");
  cle_->SaveConfig(Dir());
  std::string texto = Arquivo();
  // "PinCode=" has 8 characters, so adding 20 to its position lands 12 characters past the start
  // of the value, inside the encrypted text.
  const std::size_t p = texto.find("PinCode=") + 20;
  // Writing a fixed letter could leave the text as it was; with this choice the character is sure
  // to differ.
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
    // rfind with position 0 finds the text at the very start or not at all. The inner message
    // differs by case, so the check stops at its opening quote.
    EXPECT_EQ(msg.rfind(kFalha + "\"", 0), 0u) << msg;
  }
}

// Values the class library would read as 0 or accept out of range are
// refused, naming the key; the component keeps what it had.
TEST_F(CleConfigTest, UnreadableAndOutOfRangeValuesAreRefusedNamingTheKey) {
  // The last column is the part of the message that must quote the value, the section and the key.
  // Two rows also pin the range given to the user; 3 for Ambiente lies just above its upper limit
  // of 2.
  struct {
    const char* secao;
    const char* linha;
    const char* citado;
  } casos[] = {
      {"CLE", "TimeOut=abc", "\"abc\" inválido para [CLE] TimeOut"},
      {"CLE", "TimeOut=-5", "\"-5\" inválido para [CLE] TimeOut"},
      {"CLE", "Ambiente=3", "\"3\" inválido para [CLE] Ambiente: use um inteiro de 1 a 2"},
      {"CLE", "ValidarEsquema=sim", "\"sim\" inválido para [CLE] ValidarEsquema"},
      {"CLE", "ConexaoSegura=talvez", "\"talvez\" inválido para [CLE] ConexaoSegura"},
      {"MAIL", "Porta=99999", "\"99999\" inválido para [MAIL] Porta: use um inteiro de 0 a 65535"},
      {"MAIL", "Porta=-1", "\"-1\" inválido para [MAIL] Porta"},
      {"MAIL", "TimeOut=x", "\"x\" inválido para [MAIL] TimeOut"},
      {"MAIL", "Autenticacao=yes", "\"yes\" inválido para [MAIL] Autenticacao"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.linha);
    // Good values come before the bad one. For Porta the file reads [CLE] UFOrigem=MG, CNPJ=...,
    // [MAIL] Porta=99999, so a load that applied values as it read them would already have changed
    // the component when it failed.
    Escrever(std::string("[CLE]\r\nUFOrigem=MG\r\nCNPJ=58716523000119\r\n[") + c.secao + "]\r\n" + c.linha +
             "\r\n");
    // "PR" is neither the value in the file (MG) nor a default (AM or SP), so finding it after the
    // failure proves that the load did not touch it.
    cle_->SetUFOrigem("PR");
    cle_->SetTimeOut(900);
    const std::string msg = MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(""); });
    EXPECT_EQ(msg.rfind(kFalha + "\"", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.citado), std::string::npos) << msg;
    EXPECT_EQ(cle_->UFOrigem(), "PR");
    // The host did not set the CNPJ in this test, so it must still be empty although the file
    // holds a valid one.
    EXPECT_EQ(cle_->CNPJ(), "");
    EXPECT_EQ(cle_->TimeOut(), 900);
  }
  // What the class library writes, and any integer as a Boolean, still read.
  Escrever("[CLE]\r\nValidarEsquema=2\r\nConexaoSegura=0\r\nTimeOut=\r\n[MAIL]\r\nPorta=587\r\n");
  // The 2 counts as true because it is not zero, the 0 overrides the default of true, and the
  // empty TimeOut reads as 0, replacing the 900 left by the loop.
  cle_->LoadConfig("");
  EXPECT_TRUE(cle_->ValidarEsquemaAntesEnvio());
  EXPECT_FALSE(cle_->ConexaoSegura());
  EXPECT_EQ(cle_->TimeOut(), 0);
  EXPECT_EQ(cle_->EmailSettings()->Porta(), 587);
}

// The key file gone: the load fails as a whole, and a save after it keeps
// every value of the file the host did not change, secrets included, so that
// the file loads whole once the key is back.
TEST_F(CleConfigTest, ASaveAfterAFailedLoadKeepsWhatTheFileHolds) {
  // The key file is set by a free function, not on a component, so it applies to cle_ and to both
  // components named outro below.
  SetSecretKeyFile(Dir() + "chave/secret.key");
  cle_->SetUFOrigem("MG");
  cle_->SetPinCode("pin-secreto-1");
  cle_->SetSenha("senha-proxy-2");
  cle_->SetUsuario("joao");
  cle_->SetTimeOut(7000);
  cle_->EmailSettings()->SetServidorSmtp("smtp.teste");
  cle_->EmailSettings()->SetSenha("senha-smtp-3");
  cle_->EmailSettings()->SetTimeOut(30000);
  cle_->EmailSettings()->SetPorta(587);
  cle_->SaveConfig("");
  // The bytes of the complete save, against which the save after the failed load is compared.
  const std::string antes = Arquivo();

  // Another key path makes the stored secrets unreadable while cleConfig.ini itself stays intact.
  SetSecretKeyFile(Dir() + "outra/secret.key");
  {
    cle::TkroCle outro;
    outro.FabricaVexa = [] { return std::make_unique<FakeVexaX>(); };
    EXPECT_EQ(MessageOf<EkroCLeConfigException>([&] { outro.LoadConfig(""); }).rfind(kFalha, 0), 0u);
    // Neither this nor the user name is a secret, yet both keep the values of a new component: one
    // unreadable secret stops the whole load.
    EXPECT_EQ(outro.UFOrigem(), "AM");
    EXPECT_EQ(outro.Usuario(), "");
    outro.SaveConfig("");
    // At this point the component holds "AM" and empty secrets while the file holds "MG" and
    // encrypted ones. Writing out the state in memory would destroy them, so the file must stay
    // the same byte for byte.
    EXPECT_EQ(Arquivo(), antes);
    outro.SetCNPJ("58716523000119");  // what the host changes reaches the file
    outro.SaveConfig("");
  }
  SetSecretKeyFile(Dir() + "chave/secret.key");
  cle::TkroCle outro;
  outro.FabricaVexa = [] { return std::make_unique<FakeVexaX>(); };
  // With the first key back, the load must show the CNPJ changed after the failure next to the
  // values and secrets of the first save.
  outro.LoadConfig("");
  EXPECT_EQ(outro.CNPJ(), "58716523000119");
  EXPECT_EQ(outro.UFOrigem(), "MG");
  EXPECT_EQ(outro.PinCode(), "pin-secreto-1");
  EXPECT_EQ(outro.Senha(), "senha-proxy-2");
  EXPECT_EQ(outro.Usuario(), "joao");
  EXPECT_EQ(outro.TimeOut(), 7000);
  EXPECT_EQ(outro.EmailSettings()->ServidorSmtp(), "smtp.teste");
  EXPECT_EQ(outro.EmailSettings()->Senha(), "senha-smtp-3");
  // The setting outlives the test, so it is put back before the folder it points to stops being
  // relevant.
  SetSecretKeyFile("");
}

// A folder is no configuration file, by name or as an object bound to it.
TEST_F(CleConfigTest, AFolderIsRefusedNamingIt) {
  // The folder carries the name of the configuration file, so the usual step from a folder to the
  // file inside it ends at a folder again.
  std::filesystem::create_directories(Dir() + "pasta/cleConfig.ini");
  cle_->SetUFOrigem("PR");
  std::string msg = MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(Dir() + "pasta"); });
  EXPECT_NE(msg.find(Dir() + "pasta/cleConfig.ini é uma pasta, não um arquivo"), std::string::npos) << msg;
  // An object bound to a folder gets no file name added, so this message names "pasta" itself and
  // not "pasta/cleConfig.ini".
  TIniFile pasta(Dir() + "pasta");
  msg = MessageOf<EkroCLeConfigException>([&] { cle_->LoadConfig(&pasta); });
  EXPECT_NE(msg.find(Dir() + "pasta é uma pasta, não um arquivo"), std::string::npos) << msg;
  EXPECT_EQ(cle_->UFOrigem(), "PR");
}

// The caller's objects live on the stack here. The component may use them during the call but must
// not hold on to their addresses, hence the two checks that ConfigINI() is a different object.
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
  // The environment is stored as a number in an object too, with 1 for akProducao, in the form the
  // load above accepted.
  EXPECT_EQ(saida.ReadString("CLE", "Ambiente", ""), "1");
  EXPECT_NE(cle_->ConfigINI(), &saida);
}

}  // namespace
}  // namespace kro::test
