/*
 * Pins down the settings objects for printing, e-mail and certificate lists: their starting
 * values, what their setters accept, and the text they hand on. The print settings matter most,
 * since GetParams turns them into Name=value lines and fills in default model paths as a side
 * effect. The e-mail settings are read and written through virtual accessors that a derived class
 * may replace. The certificate list reports whole-text assignments to a handler, but not changes
 * to single lines.
 */
#include "foundation/kroNFeSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kroTestSupport.h"

namespace kro {
namespace {

TEST(DanfeSettings, NewObjectHoldsTheDefaults) {
  TDanfeSettings s;
  EXPECT_EQ(s.FraseContingencia(), "Danfe em contingência - Impresso em decorrência de problemas técnicos");
  EXPECT_EQ(s.FraseHomologacao(), "SEM VALOR FISCAL");
  // The model paths start out empty and stay so on plain reads; GetParams is what fills in the
  // defaults.
  EXPECT_EQ(s.ModeloRetrato(), "");
  EXPECT_EQ(s.ModeloPaisagem(), "");
  EXPECT_EQ(s.ModeloDanfeSimplificado(), "");
  EXPECT_EQ(s.ModeloRetratoCancelamento(), "");
  EXPECT_EQ(s.QtdeCopias(), 1);
  EXPECT_EQ(s.LogotipoEmitente(), "");
  EXPECT_EQ(s.LineDelimiter(), "|");
  EXPECT_EQ(s.InfCplMaxCol(), 68);
  EXPECT_EQ(s.InfCplMaxRow(), 7);
  EXPECT_FALSE(s.ImprimirVolume());
  EXPECT_TRUE(s.ImprimirDuplicata());
  EXPECT_FALSE(s.MensagemPartilhaAutomatica());
  EXPECT_FALSE(s.MensagemFCP());
  EXPECT_FALSE(s.ImprimirUnidadeTributada());
  EXPECT_EQ(s.ModeloRTMCCe(), "");
  EXPECT_FALSE(s.ImprimirObsCont());
  EXPECT_EQ(s.ImprimirFrenteVerso(), TImprimirFrenteVersoKind::fvDesabilitado);
  EXPECT_TRUE(s.ImprimirLocalRetiradaEntrega());
  EXPECT_FALSE(s.InfCplQuebrarLinhaAut());
  EXPECT_EQ(s.ConfigTextoRodapeEsq(), "");
  EXPECT_EQ(s.ConfigTextoRodapeDir(), "");
}

TEST(DanfeSettings, AdditionalInformationBoxKeepsOnlyPositiveSizes) {
  // Each row holds the value given, then the expected column and row limits. 0 and -5 fall back to
  // 68 and 7, while 1 and 120 are kept, so there is no upper limit at 120.
  const std::tuple<int, int, int> table[] = {{0, 68, 7}, {-5, 68, 7}, {1, 1, 1}, {120, 120, 120}};
  for (const auto& [given, col, row] : table) {
    SCOPED_TRACE(given);
    TDanfeSettings s;
    // Sets 50 and 9 first to show that a rejected value restores the default of 68 and 7 and does
    // not keep the earlier setting.
    s.SetInfCplMaxCol(50);
    s.SetInfCplMaxRow(9);
    s.SetInfCplMaxCol(given);
    s.SetInfCplMaxRow(given);
    EXPECT_EQ(s.InfCplMaxCol(), col);
    EXPECT_EQ(s.InfCplMaxRow(), row);
  }
  // Copies have no bound.
  TDanfeSettings s;
  s.SetQtdeCopias(0);
  EXPECT_EQ(s.QtdeCopias(), 0);
  s.SetQtdeCopias(-3);
  EXPECT_EQ(s.QtdeCopias(), -3);
}

class DanfeParamsTest : public test::TempDirTest {};

TEST_F(DanfeParamsTest, NewObjectGivesTheDefaultsWithTheShippedModels) {
  TDanfeSettings s;
  // The default models are looked for below Dir(), which is why this test needs the temporary
  // folder fixture.
  const std::string models = Dir() + "Templates/Vm50a/Danfe/";
  // Listed in the order GetParams must write them. Booleans appear as -1 for true and 0 for false,
  // and the duplex setting as a word.
  const std::string lines[] = {
      "ModeloRetrato=" + models + "retrato.rtm",
      "ModeloPaisagem=" + models + "paisagem.rtm",
      "LogotipoEmitente=",
      "FraseContingencia=Danfe em contingência - Impresso em decorrência de problemas técnicos",
      "FraseHomologacao=SEM VALOR FISCAL",
      "QtdeCopias=1",
      "ImprimirVolume=0",
      "ImprimirDuplicata=-1",
      "ImprimirUnidadeTributada=0",
      "ModeloRetratoCancelamento=" + models + "RetratoCanc.rtm",
      "MensagemPartilhaAutomatica=0",
      "MensagemFCP=0",
      "ImprimirFrenteVerso=DESABILITADO",
      "ImprimirLocalRetiradaEntrega=-1",
      "InfCplQuebrarLinhaAut=0"};
  std::string expected;
  for (const auto& line : lines) expected += line + "\r\n";
  // Compares the whole text, so a new, missing or reordered line fails, as does a missing CRLF
  // after the last one.
  EXPECT_EQ(s.GetParams(), expected);
  // The expanded defaults are kept.
  EXPECT_EQ(s.ModeloRetrato(), models + "retrato.rtm");
  EXPECT_EQ(s.ModeloPaisagem(), models + "paisagem.rtm");
  EXPECT_EQ(s.ModeloRetratoCancelamento(), models + "RetratoCanc.rtm");
}

TEST_F(DanfeParamsTest, SetValuesAreWrittenAsGiven) {
  TDanfeSettings s;
  EXPECT_EQ(s.ModeloRetrato(), "");  // a property read does not expand
  // A model that has been set is written as it stands, with no default folder put before it.
  s.SetModeloRetrato("/opt/modelos/meu.rtm");
  s.SetLogotipoEmitente("logo.bmp");
  // Negative copy counts are not corrected on the way out either.
  s.SetQtdeCopias(-2);
  s.SetImprimirVolume(true);
  s.SetImprimirDuplicata(false);
  s.SetImprimirUnidadeTributada(true);
  s.SetMensagemPartilhaAutomatica(true);
  s.SetMensagemFCP(true);
  s.SetImprimirFrenteVerso(TImprimirFrenteVersoKind::fvHorizontal);
  s.SetImprimirLocalRetiradaEntrega(false);
  s.SetInfCplQuebrarLinhaAut(true);
  // Not print parameters: read by the printing code from the properties.
  s.SetModeloDanfeSimplificado("simples.rtm");
  s.SetModeloRTMCCe("cce.rtm");
  s.SetConfigTextoRodapeEsq("esq");
  std::string p = s.GetParams();
  // Each expected line includes its CRLF, so "QtdeCopias=-2" cannot match the start of a longer
  // value.
  for (const char* line :
       {"ModeloRetrato=/opt/modelos/meu.rtm\r\n", "LogotipoEmitente=logo.bmp\r\n", "QtdeCopias=-2\r\n",
        "ImprimirVolume=-1\r\n", "ImprimirDuplicata=0\r\n", "ImprimirUnidadeTributada=-1\r\n",
        "MensagemPartilhaAutomatica=-1\r\n", "MensagemFCP=-1\r\n", "ImprimirFrenteVerso=HORIZONTAL\r\n",
        "ImprimirLocalRetiradaEntrega=0\r\n", "InfCplQuebrarLinhaAut=-1\r\n"})
    EXPECT_NE(p.find(line), std::string::npos) << line;
  // Searches for both names and values, so a setting that slipped in under another name would
  // still be noticed by its value.
  for (const char* absent :
       {"simples.rtm", "cce.rtm", "esq", "LineDelimiter", "InfCplMax", "ImprimirObsCont"})
    EXPECT_EQ(p.find(absent), std::string::npos) << absent;
  EXPECT_EQ(s.ModeloRetrato(), "/opt/modelos/meu.rtm");
}

TEST(EmailSettings, NewObjectIsEmptyAndStoresWhatItIsGiven) {
  TkroEmailSettings s;
  // The joined text is empty only if all nine properties are empty, so one comparison covers them.
  EXPECT_EQ(s.EmailRemetente() + s.EmailDestinatario() + s.ServidorSmtp() + s.Usuario() + s.Senha() +
                s.Assunto() + s.Mensagem() + s.CCo() + s.CC(),
            "");
  EXPECT_EQ(s.Porta(), 0);
  EXPECT_EQ(s.TimeOut(), 0);
  EXPECT_FALSE(s.Autenticacao());
  EXPECT_FALSE(s.ConteudoHtml());
  EXPECT_FALSE(s.UseSecureBlackBox());

  // The texts differ from each other, so a setter that stored into the wrong field would change
  // the joined text checked below.
  s.SetEmailRemetente("a@x");
  s.SetEmailDestinatario("b@x");
  s.SetServidorSmtp("smtp");
  s.SetUsuario("u");
  s.SetSenha("p");
  s.SetAssunto("s");
  s.SetMensagem("m");
  s.SetPorta(587);
  s.SetAutenticacao(true);
  s.SetCCo("cco");
  s.SetCC("cc");
  s.SetTimeOut(30);
  s.SetConteudoHtml(true);
  s.SetUseSecureBlackBox(true);
  // Read in getter order: a@x, b@x, smtp, u, p, s, m, cco, cc. Swapping the two copy fields would
  // end in "cccco" and not in "ccocc".
  EXPECT_EQ(s.EmailRemetente() + s.EmailDestinatario() + s.ServidorSmtp() + s.Usuario() + s.Senha() +
                s.Assunto() + s.Mensagem() + s.CCo() + s.CC(),
            "a@xb@xsmtpupsmccocc");
  EXPECT_EQ(s.Porta(), 587);
  EXPECT_EQ(s.TimeOut(), 30);
  EXPECT_TRUE(s.Autenticacao());
  EXPECT_TRUE(s.ConteudoHtml());
  EXPECT_TRUE(s.UseSecureBlackBox());
}

// A component may route the settings through its own object.
TEST(EmailSettings, AccessorsCanBeReplaced) {
  struct Routed : TkroEmailSettings {
    std::string stored;
    std::string EmailDestinatario() const override { return "routed:" + stored; }
    void SetEmailDestinatario(const std::string& v) override { stored = v; }
  } routed;
  // Calls go through the base reference, as a component would make them, so this passes only while
  // both accessors are virtual. The prefix shows that the override answered the read.
  TkroEmailSettings& s = routed;
  s.SetEmailDestinatario("c@x");
  EXPECT_EQ(s.EmailDestinatario(), "routed:c@x");
}

TEST(OstrelSettings, PlainStores) {
  TOstrelSettings s;
  EXPECT_EQ(s.HeightHtml() + s.WidthHtml(), "");
  s.SetHeightHtml("600");
  s.SetWidthHtml("800");
  EXPECT_EQ(s.HeightHtml(), "600");
  EXPECT_EQ(s.WidthHtml(), "800");
}

TEST(CertStringNFe, WholeTextAssignmentFiresOnceAfterStoring) {
  TkroCertStringNFe list;
  std::vector<std::string> seen;
  // No list has this count, so a handler that never ran cannot look like one that saw an empty
  // list.
  int countAtEvent = -1;
  list.SetOnSetText([&](const std::string& text) {
    seen.push_back(text);
    countAtEvent = list.Count();
  });
  list.SetText("CN=Empresa A\r\nCN=Empresa B\r\n");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "CN=Empresa A\r\nCN=Empresa B\r\n");
  // Two lines are already in place when the handler runs, so it may read the new contents from the
  // list itself.
  EXPECT_EQ(countAtEvent, 2);
  EXPECT_EQ(list.Strings(1), "CN=Empresa B");

  // Through the base class too: the owner sees every whole-text assignment.
  TStringList& base = list;
  base.SetText("CN=Outra");
  ASSERT_EQ(seen.size(), 2u);
  // The handler gets the text just as it was assigned, without the line break that Text() adds.
  EXPECT_EQ(seen[1], "CN=Outra");

  list.Add("CN=Mais uma");
  list.Insert(0, "CN=Primeira");
  list.SetStrings(0, "CN=Trocada");
  list.Delete(0);
  list.Clear();
  // Adding, inserting, replacing, deleting and clearing leave the count at two. An owner that must
  // follow such edits cannot rely on this handler.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(CertStringNFe, WithoutHandlerTheTextIsStillStored) {
  TkroCertStringNFe list;
  EXPECT_FALSE(list.OnSetText());
  list.SetText("CN=Sem evento");
  // Reading the text back closes every line with CRLF, even when the assigned text had none.
  EXPECT_EQ(list.Text(), "CN=Sem evento\r\n");
}

}  // namespace
}  // namespace kro
