// A check of the authority's catalogue ends as running its rules one by one
// ends: the same failure or exception, "H" where it stands, the same
// exceptions made (and logged), the same rules given the document; notes of
// three items where rules of one walk of the items fail at different items.
#include <gtest/gtest.h>

#include <algorithm>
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
using test::Sobre;
using test::TValores;

constexpr V kVersao = V::pl_008i2;
// A GTIN whose check digit is wrong.
constexpr const char* kGTINErrado = "7891000100104";

struct TDesfecho {
  std::string Falha;  // "class: message" of what the run raised; "" when it passed
  int RecNoH = 0;
  bool EofH = false;
  std::vector<std::string> Feitas;  // the exceptions of the NF-e families made
  std::vector<bool> ComDocumento;   // the rules given the document
};

struct TCaso {
  const char* Caso;
  TValores Nota;                                // changed on the base note
  std::vector<std::pair<int, TValores>> Itens;  // changed on the item (from 1)
  const char* Excecoes;
  const char* Falha;  // what the run raises begins so; "" for none
};
void PrintTo(const TCaso& c, std::ostream* os) { *os << c.Caso; }

// Three items sold inside SP; the base note passes the catalogue.
std::unique_ptr<TkroNFeDataSets> Nota(const TCaso& c) {
  test::TNota nota = test::NotaPadrao(kVersao);
  nota.nota = Sobre(nota.nota, {{"CNPJ_E02", "11444777000161"},
                                {"cMun_E10", "3550308"},
                                {"xMun_E11", "SAO PAULO"},
                                {"UF_E12", "SP"},
                                {"cPais_E14", "1058"},
                                {"vBC_W03", "30.00"},
                                {"vICMS_W04", "5.40"},
                                {"vProd_W07", "30.00"},
                                {"vPIS_W13", "0.51"},
                                {"vCOFINS_W14", "2.28"},
                                {"vNF_W16", "30.00"}});
  nota.nota = Sobre(nota.nota, c.Nota);
  nota.itens.clear();
  for (int i = 1; i <= 3; ++i) {
    TValores item = test::ItemBase(kVersao, i);
    for (const auto& [n, mudancas] : c.Itens)
      if (n == i) item = Sobre(item, mudancas);
    nota.itens.push_back(item);
  }
  auto ds = std::make_unique<TkroNFeDataSets>();
  ds->SetVersaoEsquema(kVersao);
  ds->SetXMLDicionario(test::DicionarioDe(kVersao));
  test::Digitar(*ds, nota);
  ds->Salvar();
  return ds;
}

// The catalogue of the package run on the note: by the controller, or rule
// after rule as the list holds them.
TDesfecho Rodar(TkroNFeCustomDataSet& doc, const std::string& excecoes, bool umPorUm) {
  TDesfecho d;
  OnError = [&](EkroException& e) { d.Feitas.push_back(std::string(e.ClassName()) + ": " + e.Message()); };
  TkroControllerRulesNFe controller;
  controller.SetNFeDataSet(&doc);
  controller.SetVersaoEsquema(kVersao);
  controller.SetExcecoesDeRegras(excecoes);
  controller.LoadRulesWebSefaz();
  try {
    if (umPorUm) {
      for (const auto& regra : controller.ListRules()) {
        regra->SetDataSet(&doc);
        if (!controller.EstaNaListaDeExcecoes(regra->Name())) regra->execute();
      }
    } else {
      controller.ExecuteRules();
    }
  } catch (const Exception& e) {
    d.Falha = std::string(e.ClassName()) + ": " + e.Message();
  }
  OnError = nullptr;
  TXmlDataSetNFe* h = doc.FindDataSet("H");
  d.RecNoH = h->RecNo();
  d.EofH = h->Eof();
  for (const auto& regra : controller.ListRules()) d.ComDocumento.push_back(regra->DataSet() != nullptr);
  return d;
}

class RuleCheck : public test::TempDirTest, public ::testing::WithParamInterface<TCaso> {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    SetClock([] { return TDateTime::Encode(2026, 12, 27, 12, 0, 0, 0, std::chrono::minutes(-180)); });
  }
  void TearDown() override {
    OnError = nullptr;
    SetClock(nullptr);
    test::TempDirTest::TearDown();
  }
};

TEST_P(RuleCheck, EndsAsTheRulesOneByOne) {
  const TCaso& c = GetParam();
  auto umPorUm = Nota(c);
  auto lista = Nota(c);
  const TDesfecho esperado = Rodar(umPorUm->ActiveDSVersao(), c.Excecoes, true);
  const TDesfecho obtido = Rodar(lista->ActiveDSVersao(), c.Excecoes, false);
  EXPECT_EQ(esperado.Falha.rfind(c.Falha, 0), 0u) << esperado.Falha;
  EXPECT_EQ(obtido.Falha, esperado.Falha);
  EXPECT_EQ(obtido.RecNoH, esperado.RecNoH);
  EXPECT_EQ(obtido.EofH, esperado.EofH);
  EXPECT_EQ(obtido.Feitas, esperado.Feitas);
  EXPECT_EQ(obtido.ComDocumento, esperado.ComDocumento);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, RuleCheck,
    ::testing::Values(TCaso{"the base note passes", {}, {}, "", ""},
                      // GI03 comes before GI12 in the list.
                      TCaso{"an earlier rule failing at a later item fails the note",
                            {},
                            {{3, {{"cEAN_I03", kGTINErrado}}}, {1, {{"cEANTrib_I12", kGTINErrado}}}},
                            "",
                            "EkroNFeRuleException: [GI03]"},
                      TCaso{"a skipped rule leaves the failure to the next",
                            {},
                            {{3, {{"cEAN_I03", kGTINErrado}}}, {1, {{"cEANTrib_I12", kGTINErrado}}}},
                            "GI03",
                            "EkroNFeRuleException: [GI12]"},
                      // GW03 adds the items up; the fuel CFOP without its group fails GL101.
                      TCaso{"a total that fails after the last item comes before a later item rule",
                            {{"vBC_W03", "99.00"}},
                            {{1, {{"CFOP_I08", "5656"}}}},
                            "",
                            "EkroNFeRuleException: [GW03]"},
                      // The freight of the items is read by GW08 only.
                      TCaso{"what a later rule would raise is never raised",
                            {},
                            {{1, {{"vFrete_I15", "x"}}}, {3, {{"cEAN_I03", kGTINErrado}}}},
                            "",
                            "EkroNFeRuleException: [GI03]"},
                      TCaso{"what an earlier rule raises is raised at its item",
                            {},
                            {{2, {{"vFrete_I15", "x"}}}, {1, {{"CFOP_I08", "5656"}}}},
                            "",
                            "EConvertError: "},
                      // GI23.10 reads the clearance date, whose failure is logged.
                      TCaso{"a logged failure of a later rule is neither made nor logged",
                            {},
                            {{1, {{"nDI_I19", "1"}, {"dDesemb_I23", "x"}}}, {3, {{"cEAN_I03", kGTINErrado}}}},
                            "",
                            "EkroNFeRuleException: [GI03]"},
                      TCaso{"a logged failure of an earlier rule is made once",
                            {},
                            {{1, {{"nDI_I19", "1"}, {"dDesemb_I23", "x"}}}, {3, {{"CFOP_I08", "5656"}}}},
                            "",
                            "EkroNFEConvertDateException: "},
                      // GU01, a note-level rule after item rules, sees the last item's
                      // ISSQN; the first item's is seen by the sum of GW18 alone.
                      TCaso{"a note-level rule between item rules reads the last item",
                            {},
                            {{3, {{"vISSQN_U04", "1.00"}}}},
                            "",
                            "EkroNFeRuleException: [GU01]"},
                      TCaso{"a note-level rule between item rules does not read an earlier item",
                            {},
                            {{1, {{"vISSQN_U04", "1.00"}}}},
                            "",
                            "EkroNFeRuleException: [GW18]"}));

}  // namespace
}  // namespace kro
