// The rule base (failure message, helpers) and the rule controller (order,
// exclusions, freeing).
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "datasets/kroNFeRules.h"
#include "foundation/kroNFeException.h"
#include "kroNFeDocumentTestSupport.h"

namespace kro {
namespace {

using V = TVersaoEsquema;

// Records its run; fails when asked to.
class TRegraTeste : public TkroNFeRule {
 public:
  // Code and text are fixed; only the ID, the field and the outcome vary. The log belongs to the
  // caller and must outlive the rule; nullptr turns recording off.
  TRegraTeste(const std::string& nome, std::vector<std::string>* log, bool falha = false,
              const std::string& campo = "chNFe_A03")
      : TkroNFeRule(nome, campo, "502", "Rejeição: Erro na Chave de Acesso"), fLog(log), fFalha(falha) {}
  void execute() override {
    // The base call comes first because it raises when no document is set. The rule then leaves no
    // entry in the log, which is how a test can tell that its own part was not reached.
    TkroNFeRule::execute();
    // Recorded before the failure, so a refusing rule still appears in the log as having run.
    if (fLog) fLog->push_back(Name());
    if (fFalha) FalharValidacao();
  }
  using TkroNFeRule::PossuiCampoPreenchido;
  using TkroNFeRule::VerificaDataAnterior;

 private:
  std::vector<std::string>* fLog;
  bool fFalha;
};

// Gives a fixed text instead of an empty one when nothing is raised, so a missing failure is
// readable in the comparison.
std::string Falha(TkroNFeRule& regra) {
  try {
    regra.execute();
  } catch (const EkroNFeRuleException& e) {
    return e.Message();
  }
  return "no failure";
}

// Gives each test a fresh, opened note of layout pl_009 with no values entered by the fixture.
class Rules : public test::TempDirTest {
 protected:
  void SetUp() override {
    // The override replaces the base version, so its preparation has to be called explicitly.
    test::TempDirTest::SetUp();
    doc_ = CreateLayoutNFe(V::pl_009);
    doc_->SetXMLDicionario(test::DicionarioDe(V::pl_009));
    doc_->Incluir();
  }
  // Owns the document. Rules and controllers get only the raw pointer, and those in the tests are
  // locals that end before the fixture does.
  std::unique_ptr<TkroNFeCustomDataSet> doc_;
};

TEST_F(Rules, FailureMessageNamesRuleCodeTextAndField) {
  TRegraTeste regra("GA03", nullptr, true);
  regra.SetDataSet(doc_.get());
  EXPECT_EQ(Falha(regra), "[GA03]: 502 - Rejeição: Erro na Chave de Acesso.\r\nVerifique o Campo: chNFe_A03");
  TRegraTeste semCampo("GA04", nullptr, true, "");
  semCampo.SetDataSet(doc_.get());
  std::string msg = Falha(semCampo);
  // The compared tail is 20 characters long: the line feed, the label and its closing blank. A
  // rule without a field thus keeps the label and puts nothing after it.
  EXPECT_EQ(msg.substr(msg.size() - 20), "\nVerifique o Campo: ");
}

TEST_F(Rules, ARuleWithoutDocumentFailsBeforeItsTest) {
  std::vector<std::string> log;
  TRegraTeste regra("GA03", &log);
  EXPECT_EQ(Falha(regra), "DataSet não configurado para validação da NFe.");
  // The empty log proves that the refusal came from the base class, before the rule's own test.
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(regra.Enabled());
  EXPECT_EQ(regra.VersaoManual(), TVersaoManual::vm50);
}

TEST_F(Rules, FilledFieldIgnoresHandleAndMasterLink) {
  TRegraTeste regra("X", nullptr);
  regra.SetDataSet(doc_.get());
  doc_->IncluirItem();
  // Only the handle and the link to its item are set.
  EXPECT_FALSE(regra.PossuiCampoPreenchido("I"));
  doc_->Campo("xProd_I04")->SetAsString("PRODUTO");
  // The lower-case name shows that the part is found regardless of case. An unknown part raises an
  // error below instead of counting as not filled.
  EXPECT_TRUE(regra.PossuiCampoPreenchido("i"));
  EXPECT_THROW(regra.PossuiCampoPreenchido("NOPE"), EkroDataSetException);
}

TEST_F(Rules, DatesAndAmounts) {
  // Both values fall on the same day and only the date part counts, so the first is not earlier
  // although the second carries a time.
  EXPECT_FALSE(TRegraTeste::VerificaDataAnterior("2026-12-27", "2026-12-27T10:00:00-03:00"));
  EXPECT_TRUE(TRegraTeste::VerificaDataAnterior("2026-12-26", "2026-12-27"));
  EXPECT_FALSE(TRegraTeste::VerificaDataAnterior("2027-01-01", "2026-12-27"));

  EXPECT_EQ(ConverteValor(""), 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(ConverteValor("1234.56")), 1234.56);
  EXPECT_THROW(ConverteValor("1.234.56"), EConvertError);
  EXPECT_THROW(ConverteValor("abc"), EConvertError);
  // A comma locale does not change how a stored amount reads.
  if (std::setlocale(LC_NUMERIC, "pt_BR.UTF-8")) {
    // Under this locale the C functions expect a decimal comma and would stop at the point,
    // reading 10. The check is skipped where the locale is not installed.
    EXPECT_DOUBLE_EQ(static_cast<double>(ConverteValor("10.50")), 10.5);
    // The locale holds for the whole process, so later tests would inherit it.
    std::setlocale(LC_NUMERIC, "C");
  }
}

// ---- the controller -------------------------------------------------------------------------

class TControllerLista : public TkroControllerRulesNFe {
 public:
  // falham lists the failing rules with a bar on both sides of each name, as in "|GB07|GB25|".
  TControllerLista(std::vector<std::string>* log, std::vector<std::string> nomes, std::string falham = "")
      : fLog(log), fNomes(std::move(nomes)), fFalham(std::move(falham)) {}
  // Only these two catalogues are replaced. For another manual the controller keeps its own
  // loader, so the log stays empty there.
  void LoadRulesVelmora() override { Carregar(); }
  void LoadRulesVM50a() override { Carregar(); }

 private:
  void Carregar() {
    for (const std::string& nome : fNomes) {
      // The bars make the search match whole names: "|GB25|" does not also select GB25.1.
      auto regra =
          std::make_unique<TRegraTeste>(nome, fLog, fFalham.find("|" + nome + "|") != std::string::npos);
      // Ownership passes to the controller, whose list keeps the order of fNomes.
      AddRule(std::move(regra));
    }
  }
  std::vector<std::string>* fLog;
  std::vector<std::string> fNomes;
  std::string fFalham;
};

struct TExclusao {
  const char* excecoes;
  std::vector<std::string> executadas;
};
// The quotes make an empty list and surrounding blanks visible in the output.
void PrintTo(const TExclusao& e, std::ostream* os) { *os << '"' << e.excecoes << '"'; }

// GB25 and GB25.1 are both present, so an exclusion that matched by prefix would show up.
const std::vector<std::string> kIds = {"GA03", "GB07", "GB25", "GB25.1", "Velmora2"};

class Exclusions : public Rules, public ::testing::WithParamInterface<TExclusao> {};

// IDs are compared whole and with their case: "GB25" leaves GB25.1 in, "ga03" removes nothing, and
// GA033 or XGB07 do not touch the IDs they contain. Semicolon, comma and blank all separate
// entries.
TEST_P(Exclusions, SkipWholeIdsInListOrder) {
  std::vector<std::string> log;
  TControllerLista controller(&log, kIds);
  controller.SetNFeDataSet(doc_.get());
  controller.SetExcecoesDeRegras(GetParam().excecoes);
  controller.AplicarRegras(TTipoRegraKind::rkVelmora);
  EXPECT_EQ(log, GetParam().executadas);
  EXPECT_TRUE(controller.ListRules().empty());
}

INSTANTIATE_TEST_SUITE_P(Lists, Exclusions,
                         ::testing::Values(TExclusao{"", {"GA03", "GB07", "GB25", "GB25.1", "Velmora2"}},
                                           TExclusao{"GA03;GB07", {"GB25", "GB25.1", "Velmora2"}},
                                           TExclusao{"ga03", {"GA03", "GB07", "GB25", "GB25.1", "Velmora2"}},
                                           TExclusao{"GB25.1", {"GA03", "GB07", "GB25", "Velmora2"}},
                                           TExclusao{"GB25", {"GA03", "GB07", "GB25.1", "Velmora2"}},
                                           TExclusao{" Velmora2 , GA03 ", {"GB07", "GB25", "GB25.1"}},
                                           TExclusao{"GA033 XGB07",
                                                     {"GA03", "GB07", "GB25", "GB25.1", "Velmora2"}}));

// GB25 is set to fail as well, but the run ends at GB07 and never reaches it. The list must be
// empty even though the run was left by an exception.
TEST_F(Rules, TheFirstFailingRuleEndsTheRunAndTheListIsFreed) {
  std::vector<std::string> log;
  TControllerLista controller(&log, kIds, "|GB07|GB25|");
  controller.SetNFeDataSet(doc_.get());
  try {
    controller.AplicarRegras(TTipoRegraKind::rkVelmora);
    ADD_FAILURE() << "no failure";
  } catch (const EkroNFeRuleException& e) {
    EXPECT_EQ(e.Message().rfind("[GB07]", 0), 0u) << e.Message();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"GA03", "GB07"}));
  EXPECT_TRUE(controller.ListRules().empty());
}

TEST_F(Rules, DisabledRulesRunAndSkippedRulesStillGetTheDocument) {
  std::vector<std::string> log;
  TkroControllerRulesNFe controller;
  controller.SetNFeDataSet(doc_.get());
  controller.SetExcecoesDeRegras("GB07");
  controller.AddRule(std::make_unique<TRegraTeste>("GA03", &log));
  controller.AddRule(std::make_unique<TRegraTeste>("GB07", &log));
  controller.ListRules()[0]->SetEnabled(false);
  // Called directly instead of through AplicarRegras, so only the two rules added here run and the
  // list is still there to be inspected afterwards.
  controller.ExecuteRules();
  EXPECT_EQ(log, std::vector<std::string>{"GA03"});
  EXPECT_EQ(controller.ListRules()[1]->DataSet(), doc_.get());
}

TEST_F(Rules, AuthorityRulesFollowTheManualOfThePackage) {
  for (V v : {V::pl_009, V::pl_005a, V::pl_008a, V::pl_008i2}) {
    std::vector<std::string> log;
    TControllerLista controller(&log, {"GA03"});
    controller.SetNFeDataSet(doc_.get());
    // The package is set on the controller itself; the document stays at pl_009 in each round, so
    // the choice of catalogue follows this setting.
    controller.SetVersaoEsquema(v);
    controller.AplicarRegras(TTipoRegraKind::rkSefaz);
    // Only the vm50a catalogue of this controller holds a rule.
    bool vm50a = GetVersaoManualDoEsquema(v) == TVersaoManual::vm50a;
    EXPECT_EQ(log.size(), vm50a ? 1u : 0u) << VersaoEsquemaToStr(v);
  }
}

// Salvar with both kinds on: the fix-up rules complete the note, the 5.0a
// catalogue rejects the recipient's broken CNPJ, and excluding that rule
// lets the note through.
TEST_F(Rules, SalvarRunsTheCatalogueOfItsPackage) {
  // Fixed so that no rule about dates can answer differently on another day.
  SetClock([] { return TDateTime::Encode(2026, 12, 27, 12, 0, 0, 0, std::chrono::minutes(-180)); });
  // The first round expects the refusal, the second excludes exactly that rule. The exclusion uses
  // the ID with a dot, not the class name GE02_2.
  for (const char* excecoes : {"", "GE02.2"}) {
    TkroNFeDataSets ds;
    ds.SetVersaoEsquema(V::pl_008i2);
    ds.SetXMLDicionario(test::DicionarioDe(V::pl_008i2));
    ds.SetValidaRegrasNegocio(true);
    ds.SetValidaRegrasNegocioVelmora(true);
    ds.SetExcecoesDeRegras(excecoes);
    test::TNota nota = test::NotaPadrao(V::pl_008i2);
    nota.nota.insert(nota.nota.end(),
                     {{"verProc_B27", ""}, {"cPais_E14", "1058"}, {"UF_E12", "SP"}, {"cMun_E10", "3550308"}});
    test::Digitar(ds, nota);
    std::string falha;
    try {
      ds.Salvar();
    } catch (const EkroNFeRuleException& e) {
      falha = e.Message();
    }
    // The ID with its brackets is 8 characters long. When nothing is raised, falha is empty and so
    // is its substring.
    EXPECT_EQ(falha.substr(0, 8), *excecoes ? "" : "[GE02.2]");
    // A refused note must not enter the batch.
    EXPECT_EQ(ds.LoteNFe().Count(), *excecoes ? 1 : 0);
    // Holds in both rounds: the fix-up rules ran before the refusal, and their change stays in the
    // note.
    EXPECT_EQ(ds.Campo("verProc_B27")->AsString(), "1.0");
  }
  SetClock(nullptr);
}

}  // namespace
}  // namespace kro
