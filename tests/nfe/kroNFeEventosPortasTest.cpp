// The event doors of the NF-e component: what they copy into the events
// component, what they change on the way and how they fail.
#include <gtest/gtest.h>

#include "kroNFeFakes.h"
#include "nfe/kroNFeSCAN.h"

namespace kro {
namespace {

// Each test calls a door on `nfe` and then reads the other side: the settings that reached
// `eventos`, the argument lines in its `calls`, and the names in `telemetria.events`. The events
// component is a FakeEventos with interception on, so the operations it overrides are recorded and
// not sent.
class PortasTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    // The real text operations: the doors' accent removal and escaping.
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
    // Created only after the table has its real utilities entry, since the component copies the
    // table at this point.
    nfe = std::make_unique<TkroNFe>();
    nfe->SetUF("SP");
    nfe->SetCNPJ("58716523000119");
    nfe->SetDiretorioLog(Dir() + "Log/");
    // Makes the component create its events object now; the factory fills `eventos` then, and the
    // next line needs it.
    nfe->GetNFeEventos();
    eventos->intercept = true;
    // Drops what creation and setup recorded, so a test can compare the whole list.
    telemetria.events.clear();
  }
  void TearDown() override {
    // The component goes first, while the telemetry recorder, the factory table and the temporary
    // folder are still in place.
    nfe.reset();
    NFeTest::TearDown();
  }
  std::unique_ptr<TkroNFe> nfe;
};

// The events object already exists when these settings change, so a value can reach it only if the
// door copies it again on the call.
TEST_F(PortasTest, TheConfigurationIsCopiedBeforeEveryDoor) {
  nfe->SetVersaoManual(TVersaoManual::vm50a);
  nfe->SetAmbiente(TAmbienteKind::akProducao);
  nfe->SetModoOperacao(TModoOperacao::moSVCRS);
  nfe->SetArquivoServidoresProd("p.ini");
  nfe->SetArquivoServidoresHom("h.ini");
  nfe->SetDiretorioEsquemas("Esq");
  nfe->SetDiretorioTemplates("Tpl");
  nfe->SetDiretorioXmlDestinatario("Dest");
  nfe->SetValidarEsquemaAntesEnvio(true);
  nfe->DanfeSettings()->SetQtdeCopias(3);
  nfe->DanfeSettings()->SetLogotipoEmitente("logo.png");
  nfe->DanfeSettings()->SetModeloRTMCCe("cce.rtm");
  nfe->DanfeSettings()->SetLineDelimiter("|");
  std::vector<std::string> vistos;
  nfe->SetOnXmlCanDestinatario([&](const std::string& f) { vistos.push_back("can:" + f); });
  nfe->OnXmlManDestinatario = [&](const std::string& f) { vistos.push_back("man:" + f); };
  // Any door would do; signing needs one argument and is recorded, not carried out.
  nfe->AssinarCCe("<x/>");

  TkroNFeEventos& e = *eventos;
  EXPECT_EQ(e.CNPJ(), "58716523000119");
  EXPECT_EQ(e.UF(), "SP");
  EXPECT_EQ(e.UFWS(), "SP");
  EXPECT_EQ(e.VersaoProduto(), nfe->Versao());
  EXPECT_EQ(e.VersaoManual(), TVersaoManual::vm50a);
  EXPECT_EQ(e.Ambiente(), TAmbienteKind::akProducao);
  EXPECT_EQ(e.ModoOperacao(), TModoOperacao::moSVCRS);
  // Relative names come out under the host folder. The schema and template roots also gain the
  // manual version, so "Esq" arrives as Esq/vm50a/.
  EXPECT_EQ(e.ArquivoServidoresProd(), Dir() + "p.ini");
  EXPECT_EQ(e.ArquivoServidoresHom(), Dir() + "h.ini");
  EXPECT_EQ(e.DiretorioEsquemas(), Dir() + "Esq/vm50a/");
  EXPECT_EQ(e.DiretorioTemplates(), Dir() + "Tpl/vm50a/");
  EXPECT_EQ(e.DiretorioLog(), Dir() + "Log/");
  EXPECT_EQ(e.DiretorioXmlDestinatario(), Dir() + "Dest/");
  EXPECT_TRUE(DirectoryExists(Dir() + "Dest"));
  EXPECT_EQ(e.DiretorioLogErro(), nfe->DiretorioLogErro());
  EXPECT_EQ(e.DiretorioTemporario(), nfe->DiretorioTemporario());
  EXPECT_TRUE(e.ValidarEsquemaAntesEnvio());
  EXPECT_TRUE(e.AnexarDanfePDF());
  // The DANFE settings also feed the correction letter's printing, where ModeloRTMCCe arrives as
  // ModeloRTM.
  EXPECT_EQ(e.ImpressaoCCeSettings()->QtdeCopias(), 3);
  EXPECT_EQ(e.ImpressaoCCeSettings()->LogotipoEmitente(), "logo.png");
  EXPECT_EQ(e.ImpressaoCCeSettings()->ModeloRTM(), "cce.rtm");
  EXPECT_EQ(e.ImpressaoCCeSettings()->LineDelimiter(), "|");
  // Raises the two notices on the events side to show that the host's handlers, set on the note
  // component, are the ones called.
  e.DoOnXmlCanDestinatario("a");
  e.DoOnXmlManDestinatario("b");
  EXPECT_EQ(vistos, (std::vector<std::string>{"can:a", "man:b"}));
}

// The SCAN component sends its events where it sends its notes: section "AN";
// the events still name the issuer's UF.
TEST_F(PortasTest, TheScanComponentsEventsGoToTheNationalSection) {
  struct Caso {
    const char* nome;
    std::function<std::unique_ptr<TkroNFe>()> criar;
    const char* secao;
  };
  for (const Caso& c : {Caso{"TkroNFe", [] { return std::make_unique<TkroNFe>(); }, "SP"},
                        Caso{"TkroNFeSCAN", [] { return std::make_unique<TkroNFeSCAN>(); }, "AN"}}) {
    SCOPED_TRACE(c.nome);
    // Assigning directly would build the new component before the old one was destroyed; the reset
    // keeps the two from being alive together.
    nfe.reset();
    nfe = c.criar();
    nfe->SetUF("SP");
    nfe->GetNFeEventos();
    eventos->intercept = true;
    for (const std::function<void()>& porta : std::vector<std::function<void()>>{
             [&] { nfe->AssinarCCe("<x/>"); },
             [&] {
               nfe->CancelarNFeEvento(std::string(44, '1'), "1", "Justificativa longa", "", 1, "", "1");
             },
             [&] { nfe->ConsultarDistribuicaoDFe("35", "58716523000119", "0", TNSUKind::nkUltimo); }}) {
      // Blanked before each door, so that the section read afterwards was written by this door and
      // not left by the one before.
      eventos->SetUFWS("");
      try {
        // FakeEventos does not record the distribution query, so that door may run further than
        // the recorded ones and raise.
        porta();
      } catch (const std::exception&) {
        // Only where the door left the events component matters here.
      }
      EXPECT_EQ(eventos->UFWS(), c.secao);
      EXPECT_EQ(eventos->UF(), "SP");
    }
  }
}

TEST_F(PortasTest, WhatEachDoorHandsOn) {
  // Only the listed letters lose their accents: "Correção não é ação" becomes "Correcao nao é
  // acao", with the "é" kept.
  nfe->SetCaracteresRemoverAcentos("çã");
  nfe->EnviarCCe("7", "<evento/>");
  nfe->EnviarCCe(std::string(44, '1'), "Correção não é ação", "2024-01-01T00:00:00", "35", "8", 2, "-02:00");
  nfe->MontarXmlCCe(std::string(44, '1'), "Correção não é ação", "", "35", 1, "");
  // Both steps apply here: the accents go, and "&" and "<" are escaped. The batch number "9" is
  // the last argument of the door but the first one handed on.
  nfe->CancelarNFeEvento(std::string(44, '2'), "135", "Devolução & não <cobrança>", "", 1, "", "9");
  nfe->EnviarManifestacaoDestinatario(4, std::string(44, '3'), "11144477735", "Operação não realizada", "", 5,
                                      "", "35");
  nfe->EnviarManifestacaoDestinatario(1, std::string(44, '3'), "11144477735", "", "", 1, "", "91");
  nfe->AssinarCCe("<x/>");
  const std::string k1(44, '1'), k2(44, '2'), k3(44, '3');
  // Lines stand in call order, and an empty argument shows as two bars side by side. The manifest
  // lines end with UF and UFWS as they were during the call.
  EXPECT_EQ(eventos->calls,
            (std::vector<std::string>{
                "EnviarCCe|7|<evento/>",
                // The letter sent loses the listed accents; the one built keeps them.
                "EnviarCCe|" + k1 + "|Correcao nao é acao|2024-01-01T00:00:00|35|8|2|-02:00",
                "MontarXmlCCe|" + k1 + "|Correção não é ação||35|1|",
                "CancelarNFeEvento|9|" + k2 + "|135|Devolucao &amp; nao &lt;cobranca&gt;||1|",
                "ManifestacaoDestinatario|4|" + k3 + "|11144477735|Operacao nao realizada|||5|SP|SP",
                // The national environment for the organ 91, for this call only.
                "ManifestacaoDestinatario|1|" + k3 + "|11144477735||||1|AN|AN",
                "AssinarCCe|<x/>",
            }));
  // The last manifest ran with "AN"; after it the issuer's state must be back.
  EXPECT_EQ(eventos->UF(), "SP");
}

// Two patterns are pinned: both EnviarCCe doors wrap the failure in EkroNFeException with a
// prefix, while the others let the original class and message through. Telemetry gets the door's
// name on entry, then a name joined to the class that left the door.
TEST_F(PortasTest, FailuresFollowEachDoorsPattern) {
  nfe->SetDiagnosticMode(true);
  // Makes each recorded operation raise EkroEventoCheckParams with this text.
  eventos->failure = "falhou";
  struct Caso {
    const char* porta;
    std::function<void()> chamada;
    const char* classe;
    const char* mensagem;
    std::vector<std::string> telemetria;
  };
  const std::string k(44, '1');
  const std::vector<Caso> casos = {
      {"cce xml",
       [&] { nfe->EnviarCCe("1", "<e/>"); },
       "EkroNFeException",
       "Erro ao enviar CCe: falhou",
       {"EnviarCCe_xml", "EnviarCCe.EkroNFeException"}},
      {"cce fields",
       [&] { nfe->EnviarCCe(k, "Texto de correção", "", "35", "1", 1, ""); },
       "EkroNFeException",
       "Erro ao enviar CCe: falhou",
       {"EnviarCCe_param", "EnviarCCe_param.EkroNFeException"}},
      {"sign",
       [&] { nfe->AssinarCCe("<e/>"); },
       "EkroEventoCheckParams",
       "falhou",
       {"AssinarCCe", "AssinarCCe.EkroEventoCheckParams"}},
      {"build",
       [&] { nfe->MontarXmlCCe(k, "Texto de correção", "", "35", 1, ""); },
       "EkroEventoCheckParams",
       "falhou",
       {"MontarXmlCCe", "MontarXmlCCe.EkroEventoCheckParams"}},
      {"cancel",
       [&] { nfe->CancelarNFeEvento(k, "1", "Justificativa", "", 1, "", ""); },
       "EkroEventoCheckParams",
       "falhou",
       {"CancelarNFeEvento", "CancelarNFeEvento.EkroEventoCheckParams"}},
      {"manifest",
       [&] { nfe->EnviarManifestacaoDestinatario(1, k, "11144477735", "", "", 1, "", "35"); },
       "EkroEventoCheckParams",
       "falhou",
       {"EnviarManifestacaoDestinatario", "EnviarManifestacaoDestinatario.EkroEventoCheckParams"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.porta);
    telemetria.events.clear();
    try {
      c.chamada();
      ADD_FAILURE() << "no failure";
    } catch (const EkroException& e) {
      // The catch takes the common base, so the class is compared by the name the object itself
      // reports.
      EXPECT_STREQ(e.ClassName(), c.classe);
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
    EXPECT_EQ(telemetria.events, c.telemetria);
  }
}

TEST_F(PortasTest, TheCCeIdOfAKeyAndASequence) {
  // The sequence is padded to two digits, 5 giving "05", so the Id has 2 + 6 + 44 + 2 = 54
  // characters.
  EXPECT_EQ(nfe->GerarIdCCe(std::string(44, '4'), 5), "ID110110" + std::string(44, '4') + "05");
  struct Caso {
    std::string chave;
    int sequencia;
    const char* mensagem;
  };
  // The rows are a key one digit short, an empty key, a key of the right length ending in "/",
  // which is the character just below "0", and a good key with sequence 0.
  for (const Caso& c : {Caso{std::string(43, '4'), 1, "Chave inválida para Gerar ID da CCe."},
                        Caso{"", 1, "Chave inválida para Gerar ID da CCe."},
                        Caso{std::string(43, '4') + "/", 1, "Chave inválida para Gerar ID da CCe."},
                        Caso{std::string(44, '4'), 0, "Sequência Evento inválida para Gerar ID da CCe."}}) {
    try {
      nfe->GerarIdCCe(c.chave, c.sequencia);
      ADD_FAILURE() << c.chave;
    } catch (const EkroNFeGerarIdCCeException& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
  }
}

}  // namespace
}  // namespace kro
