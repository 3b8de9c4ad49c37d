// The Ostrel adapter and AuditarXml against a control that records what it is given.
#include <gtest/gtest.h>

#include <map>

#include "kroNFeFakes.h"
#include "nfe/kroNFeArdentixAdapter.h"

namespace kro {
namespace {

struct Gravacao {
  std::vector<std::pair<int, TArdentixValor>> propriedades;
  std::vector<std::string> chamadas;
  std::string resposta = "{}";
  std::string totalDoControle;
};

class ControleGravador : public IArdentixControl {
 public:
  explicit ControleGravador(Gravacao& g) : g(g) {}
  void SetPropriedade(int aId, const TArdentixValor& aValor) override {
    g.propriedades.emplace_back(aId, aValor);
  }
  TArdentixValor Propriedade(int aId) override {
    g.chamadas.push_back("ler " + std::to_string(aId));
    return aId == 216 ? g.totalDoControle : std::string();
  }
  std::string ValidarXml(const std::string& aXml, const std::string& aDelimitador) override {
    g.chamadas.push_back("ValidarXml " + aXml + " " + aDelimitador);
    return g.resposta;
  }
  void LoadConfig(const std::string& a) override { g.chamadas.push_back("LoadConfig " + a); }
  void SaveConfig(const std::string& a) override { g.chamadas.push_back("SaveConfig " + a); }
  void ShowHtml(const std::string& a) override { g.chamadas.push_back("ShowHtml " + a); }
  void DownloadRegras() override { g.chamadas.push_back("DownloadRegras"); }
  Gravacao& g;
};

class OstrelTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    SetFabricaArdentix([this] { return std::make_unique<ControleGravador>(g); });
  }
  void TearDown() override {
    SetFabricaArdentix({});
    SetEnderecoPadraoArdentix("");
    NFeTest::TearDown();
  }
  std::map<int, TArdentixValor> Ultimos() const {
    std::map<int, TArdentixValor> m;
    for (const auto& [id, v] : g.propriedades) m[id] = v;
    return m;
  }
  Gravacao g;
};

TEST_F(OstrelTest, EveryCallPushesEverySettingInItsOrder) {
  TkroArdentixX a;
  a.SetSenha("s");
  a.SetLogin("l");
  a.SetServidor("https://validador.example:8181/");
  a.SetEstagio(ardentix::TEstagio::esTeste);
  a.SetTipoResposta(ardentix::TResposta::trJSON);
  a.SetLinguagemResposta(ardentix::TLinguagem::tlJavaScript);
  a.SetModoOperacao(ardentix::TModoOperacao::moCliente);
  a.SetServidorProxy("proxy");
  a.SetPortaProxy(3128);
  g.totalDoControle = "4";
  a.DownloadRegras();
  std::vector<int> ordem;
  for (const auto& [id, v] : g.propriedades) ordem.push_back(id);
  EXPECT_EQ(ordem, (std::vector<int>{201, 202, 203, 207, 228, 229, 208, 209, 211, 212, 213, 214, 215, 217,
                                     219, 223, 220, 222, 221}));
  auto m = Ultimos();
  EXPECT_EQ(m[201], TArdentixValor(std::string("s")));
  EXPECT_EQ(m[209], TArdentixValor(2));
  EXPECT_EQ(m[215], TArdentixValor(1));
  EXPECT_EQ(m[217], TArdentixValor(1));
  EXPECT_EQ(m[219], TArdentixValor(1));
  EXPECT_EQ(m[228], TArdentixValor(true));
  EXPECT_EQ(m[229], TArdentixValor(30000));
  EXPECT_EQ(a.TotalRejeicao(), "4");
  EXPECT_EQ(g.chamadas.back(), "DownloadRegras");
  // A second call pushes everything again.
  const std::size_t antes = g.propriedades.size();
  a.SaveConfig("x.ini");
  EXPECT_EQ(g.propriedades.size(), 2 * antes);
}

TEST_F(OstrelTest, TheServiceAddressHasNoBuiltInValueAndPlainHttpStaysOnThisMachine) {
  TkroArdentixX novo;
  EXPECT_EQ(novo.Servidor(), "");
  SetEnderecoPadraoArdentix("https://validador.example:8181/");
  TkroArdentixX lido, naoLido;
  EXPECT_EQ(lido.Servidor(), "https://validador.example:8181/");
  naoLido.DownloadRegras();
  EXPECT_EQ(Ultimos()[203], TArdentixValor(std::string()));  // the read default is not pushed

  struct Caso {
    const char* endereco;
    bool aceito;
  } casos[] = {{"http://validador.example:8181/", false},
               {"HTTP://10.0.0.1/", false},
               {"http://127.0.0.1@evil.example/", false},
               {"http://127.evil.example/", false},
               {"http://127.0.0.1.evil.example/", false},
               {"http://localhost.evil.example/", false},
               {"http://0x7f.0.0.1/", false},
               {"http://0127.0.0.1/", false},
               {"http://127.1/", false},
               {"http://127.0.0.256/", false},
               {"http://evil.example\\@127.0.0.1/", false},
               {"http://a@b@127.0.0.1/", false},
               {"http://127.0.0.1:80x@evil.example/", false},
               {"http://[::1].evil.example/", false},
               {"http://[::ffff:127.0.0.1]/", false},
               {" http://evil.example/", false},
               {"http:evil.example", false},
               {"http:/127.0.0.1/", false},
               {"http://127.0.0.1:8181/", true},
               {"http://127.255.255.254/", true},
               {"http://LocalHost:8181/x", true},
               {"http://usuario:senha@127.0.0.1:8181/", true},
               {"http://[::1]:8181/", true},
               {"http://[0:0:0:0:0:0:0:1]/", true},
               {"https://validador.example/", true},
               {"", true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.endereco);
    TkroArdentixX a;
    a.SetServidor(c.endereco);
    if (c.aceito)
      EXPECT_NO_THROW(a.DownloadRegras());
    else
      EXPECT_THROW(a.DownloadRegras(), EkroNFeArdentixOCXException);
  }
}

TEST_F(OstrelTest, WithoutAControlOfTheHostEveryVerbRefuses) {
  SetFabricaArdentix({});
  TkroArdentixX a;
  EXPECT_EQ(test::MessageOf<EkroNFeArdentixOCXException>([&] { a.ValidarXml("<x/>", ";"); }),
            "Controle de validação Ardentix não disponível neste sistema");
  EXPECT_THROW(a.ShowHtml("{}"), EkroNFeArdentixOCXException);
}

TEST_F(OstrelTest, AuditarXmlFillsWhatIsEmptyAndCountsTheRejections) {
  TkroNFe nfe;
  nfe.SetDiretorioLog(Dir() + "Log/");
  EXPECT_EQ(test::MessageOf<EkroNFeException>([&] { nfe.AuditarXml("<x/>", ";", "", false, false, ""); }),
            "Componente Ardentix não instanciado");

  nfe.SetDiretorioTemplates(Dir() + "Templates");
  ForceDirectories(Dir() + "Templates/Ostrel");
  WriteFileBytes(Dir() + "Templates/Ostrel/OstrelConfig.ini", "[OSTREL]\r\nHeightHtml=640\r\n");
  TkroArdentixX a;
  a.SetWidthHtml(700);
  nfe.SetComponenteOstrel(&a);
  // The answer spells one rejection plainly and two in JSON escapes.
  g.resposta =
      "{\"r\":[\"Rejeição: A\",\"Rejei\\u00e7\\u00e3o: B\",\"Rejei\\u00E7\\u00E3o: C\",\"rejeição\"]}";
  EXPECT_EQ(nfe.AuditarXml("<NFe/>", "|", "https://validador.example/", true, true, "ignorado"), g.resposta);
  EXPECT_EQ(a.TotalRejeicao(), "3");
  EXPECT_EQ(a.HeigthHtml(), 640);
  EXPECT_EQ(a.WidthHtml(), 700);
  EXPECT_EQ(a.Estagio(), ardentix::TEstagio::esProducao);
  EXPECT_EQ(a.CodigoProduto(), 1);
  EXPECT_EQ(a.TipoResposta(), ardentix::TResposta::trJSON);
  EXPECT_EQ(a.LinguagemResposta(), ardentix::TLinguagem::tlJavaScript);
  EXPECT_TRUE(a.ExibirRegrasValidacao());
  EXPECT_EQ(a.DiretorioTemplates(), Dir() + "Templates/");
  EXPECT_EQ(a.DiretorioRegras(), Dir() + "Templates/Ostrel/Regras/");
  EXPECT_TRUE(DirectoryExists(Dir() + "Templates/Ostrel/Regras"));
  EXPECT_EQ(a.DiretorioLogErro(), nfe.DiretorioLogErro());
  EXPECT_EQ(g.chamadas.back(), "ShowHtml " + g.resposta);
  EXPECT_EQ(telemetria.events.back(), "AuditarXml");

  // Settings the host gave are kept; a rules folder under a missing parent fails.
  g.resposta = "{}";
  a.SetDiretorioRegras(Dir() + "falta/Regras/");
  EXPECT_EQ(test::MessageOf<EkroNFeException>([&] { nfe.AuditarXml("<NFe/>", "|", "", false, false, ""); }),
            "Diretório para regras não encontrado. " + Dir() + "falta/Regras/");
  EXPECT_EQ(telemetria.events.back(), "AuditarXML.EkroNFeException");
  a.SetDiretorioRegras(Dir() + "Templates/Ostrel/Regras/");
  nfe.AuditarXml("<NFe/>", "|", "", false, false, "");
  EXPECT_EQ(a.TotalRejeicao(), "0");
}

}  // namespace
}  // namespace kro
