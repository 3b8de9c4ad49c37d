// The rule shapes and the rules that fit none, run on notes entered through
// the dataset component: each case a note that passes or fails one rule.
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
using M = TVersaoManual;
using test::Sobre;
using test::TValores;

// Keys: issuer 11222333000181 in SP, model 55, December 2026; the same of
// June 2012; a CT-e (model 57); an NF-e of another issuer in RJ.
const std::string kChave = "35261211222333000181550010000012341000001231";
// Reads as UF 35, year and month 1206, the issuer's CNPJ, model 55. One GN16_NT005_2012 case uses
// it: a complement (finNFe_B25 2) with an imported item at 18 % passes when it references this
// 2012 note, while the plain note with the same item is refused.
const std::string kChave2012 = "35120611222333000181550010000000011000000014";
// Digits 21 and 22 hold the model, here 57 instead of 55. The rest is well formed, so
// GB13a_NT003_2013 can refuse it for its model alone.
const std::string kChaveCTe = "35261211222333000181570010000000011000000015";
// UF 33 and an issuer other than the note's own, so one key serves both the UF test
// (GB25_3_NT003_2013, 33 against 35) and the issuer tests (GB25_2). It is also the distinct second
// key in the duplicate cases.
const std::string kChaveRJ = "33261299888777000166550010000000991000000996";
// Equal to kChave except for the last digit. Over the first 43 digits, the modulo 11 sum with
// weights 2 to 9 from the right is 373, which leaves 10, so the check digit is 11 - 10 = 1. A
// final 0 therefore breaks the key and nothing else about it.
const std::string kChaveDVErrado = "35261211222333000181550010000012341000001230";

// A note of the base values with changes: Itens over the base item (one
// base item when empty), Refs the referenced documents, Nota changed after
// the note is saved (so that any value reaches the rule).
struct TNotaRegra {
  // Fields of the note itself, as pairs of field and value. They are applied in list order, so a
  // later pair for the same field wins.
  TValores Nota;
  // Leaving the member out of a case and writing it as {} differ. Left out, this default gives one
  // unchanged base item. An explicit {} gives a note with no item, as in the GY01 case with 121
  // instalments that passes. {{}, {...}} gives an unchanged first item and a changed second one.
  std::vector<TValores> Itens = {{}};
  // Each entry becomes one NREF part, in this order. The GB13 case with the broken key in second
  // place depends on that to show that the rule looks past the first reference.
  std::vector<TValores> Refs = {};
  // A count is enough, because GY01 only needs the number of DUP parts: 120 pass and 121 fail.
  int Duplicatas = 0;
};

// One row of the tables below. The members are filled by position, so a new member belongs at the
// end with a default, or the existing rows stop compiling or change their meaning.
struct TCaso {
  // The name under which CriarRegraNFe finds the rule. It is written with underscores and is not
  // the ID shown in the failure message, which the test passes separately.
  const char* Classe;
  // Selects the manual whose rule is created, not the layout of the note: a row with M::vm40 still
  // runs on the pl_008i2 note built by Nota().
  M Versao;
  TNotaRegra Nota;
  // True when the rule must refuse the note. A passing row is as important as a failing one, since
  // it pins the other side of the limit: serie_B07 889 passes, 890 fails, 899 fails, 900 passes.
  bool Falha;
  // Only labels the row in the test output; nothing compares it.
  const char* Caso;
  // The name is repeated in the expected message, so it must reach the rule unchanged. Rows whose
  // rule reads its value through the registered field, such as those of GB09 and GB28, have to
  // give the real field name here.
  const char* Campo = "campo_X01";  // the registered field, which some rules read
};
// googletest finds this overload through the namespace of TCaso. Without it a failing row would be
// shown as a dump of bytes instead of, for example, "GB07: first reserved series".
void PrintTo(const TCaso& c, std::ostream* os) { *os << c.Classe << ": " << c.Caso; }

// The note saved in a fresh component of layout 3.10.
std::unique_ptr<TkroNFeDataSets> Nota(const TNotaRegra& n) {
  auto ds = std::make_unique<TkroNFeDataSets>();
  // The one version feeds the schema, the dictionary and the base values. They have to agree, or
  // the field names used in the rows would not match the fields of the component.
  const V versao = V::pl_008i2;
  ds->SetVersaoEsquema(versao);
  ds->SetXMLDicionario(test::DicionarioDe(versao));
  test::TNota nota = test::NotaPadrao(versao);
  // Drops the items that come with the standard note, so that n.Itens alone decides how many there
  // are, down to none.
  nota.itens.clear();
  // Item numbers start at 1 while the index starts at 0. For Itens {{}, {CFOP_I08 1102}} the first
  // item keeps the base values and the second is the base item with only its CFOP replaced.
  for (std::size_t i = 0; i < n.Itens.size(); ++i)
    nota.itens.push_back(Sobre(test::ItemBase(versao, static_cast<int>(i) + 1), n.Itens[i]));
  // Keeps n by reference. That holds because nota, and the callback with it, ends with this
  // function, and Digitar gets it while n is still alive.
  nota.extra = [&](TkroNFeDataSets& d) {
    for (const TValores& ref : n.Refs) {
      // Each reference needs its own round of IncluirPart, filling and SalvarPart. With one round
      // around the loop, the second reference would write over the fields of the first.
      d.IncluirPart("NREF");
      test::Preencher(d, ref);
      d.SalvarPart("NREF");
    }
    // Numbers the instalments from 1 and gives each 1.00. The amounts do not add up to the note's
    // total, which does not matter to the rows that set Duplicatas.
    for (int i = 0; i < n.Duplicatas; ++i) {
      d.IncluirPart("DUP");
      d.Campo("nDup_Y08")->SetAsString(std::to_string(i + 1));
      d.Campo("vDup_Y10")->SetAsString("1.00");
      d.SalvarPart("DUP");
    }
  };
  test::Digitar(*ds, nota);
  // Comes before the edits below, so the values under test are not there yet when the note is
  // saved.
  ds->Salvar();
  // Writing after Salvar lets the note contradict itself on purpose. In the GW08_NT003_2012 row,
  // vFrete_W08 stays at 100.51 although the items carry 60.00 and 40.00, which is the difference
  // of 0.51 the rule has to see. An empty value clears the field, which is how rows test a missing
  // total or country.
  for (const auto& [campo, valor] : n.Nota) test::Editar(*ds, campo, valor);
  return ds;
}

// The failure message of the rule, or "" when it passes.
std::string Rodar(TkroNFeRule& regra, TkroNFeDataSets& ds) {
  // Has to come before execute(), since a rule without a document raises the same exception type
  // with another text. The rule gets only a pointer into ds, so ds must live until the rule has
  // run.
  regra.SetDataSet(&ds.ActiveDSVersao());
  // Only the refusal of a rule is turned into text. Any other exception, such as one for an
  // unknown field or an amount that does not convert, leaves this function and fails the test, so
  // it cannot pass for a rejection.
  try {
    regra.execute();
  } catch (const EkroNFeRuleException& e) {
    return e.Message();
  }
  // An empty result cannot be mistaken for a refusal, because a failure message starts with the
  // rule's ID in brackets.
  return "";
}

// Fixture shared by the suites that run on TCaso rows. It holds no note; each row builds its own,
// so no row can see the changes of another.
class RuleShapes : public ::testing::TestWithParam<TCaso> {
 protected:
  // The clock at noon of the base note's emission day in Brasília.
  void SetUp() override {
    // With the clock fixed, the limits in the rows keep their meaning on any day. Noon at -180
    // minutes is 15:00 UTC. GB09 accepts 27 November (30 days back) and refuses the 26th, and
    // accepts 27 January (31 days ahead) and refuses the 28th. GB09_2 accepts 12:05:59 and refuses
    // 12:06:00. GI23_10 accepts a clearance on 2020-12-28 and refuses 2020-12-27, when six whole
    // years are over.
    SetClock([] { return TDateTime::Encode(2026, 12, 27, 12, 0, 0, 0, std::chrono::minutes(-180)); });
  }
  // The clock is shared by the whole process, so the fixed time must not outlast the test.
  // googletest calls TearDown even after a failed ASSERT_TRUE.
  void TearDown() override { SetClock(nullptr); }
};

// Builds the note, creates the rule by name, runs it and compares the text. Traced for GN17_2 with
// vICMS_N17 at 2.81: the base item's 18 % of 10.00 is 1.80, the amount is 1.01 off and the rule
// allows 1.00, so Rodar returns the message and the row expects it. At 2.80 the difference is
// exactly 1.00 and the result is empty.
TEST_P(RuleShapes, FailsOrPasses) {
  const TCaso& c = GetParam();
  // Declared before the rule, so it is destroyed after it. The rule holds a pointer into this
  // component.
  std::unique_ptr<TkroNFeDataSets> ds = Nota(c.Nota);
  // The ID, the code 999 and the text are made up and equal for every row. This shows that the
  // message is put together from what is passed here and not from texts fixed inside the rule
  // class.
  std::unique_ptr<TkroNFeRule> regra =
      CriarRegraNFe(c.Classe, "ID", c.Campo, "999", "Rejeição: teste", c.Versao);
  // Stops the row here when no rule has this name for this manual; the next line dereferences the
  // pointer. The class name is added to the output because a misspelt name in a table is the
  // likely reason.
  ASSERT_TRUE(regra) << c.Classe;
  const std::string falha = Rodar(*regra, *ds);
  // The whole text is compared, not only whether something was raised. A refusal for another
  // reason, such as a rule without its document, would otherwise count as success. The expected
  // text also fixes the full stop after the rejection and the CR LF before the field.
  if (c.Falha)
    EXPECT_EQ(falha, std::string("[ID]: 999 - Rejeição: teste.\r\nVerifique o Campo: ") + c.Campo);
  else
    EXPECT_EQ(falha, "");
}

// Short name for the manual that most rows use. The tolerance of a sum depends on the rule class
// and not on the manual alone: under A, GW16_NT003_2012 accepts a total 0.50 off and refuses 0.51,
// while GW16 accepts 1.00. Changing a row's class or manual can therefore move the limit its
// amounts were chosen for.
const M A = M::vm50a;

// A note-level condition: values, lists with an empty entry, the "NULL"
// marker, alternatives, negation and conditions over all items.
INSTANTIATE_TEST_SUITE_P(
    Note, RuleShapes,
    ::testing::Values(
        TCaso{"GB07", A, {{{"serie_B07", "889"}}}, false, "below the reserved series"},
        TCaso{"GB07", A, {{{"serie_B07", "890"}}}, true, "first reserved series"},
        TCaso{"GB07", A, {{{"serie_B07", "899"}}}, true, "last reserved series"},
        TCaso{"GB07", A, {{{"serie_B07", "900"}}}, false, "above the reserved series"},
        TCaso{"GB12", A, {}, false, "valid municipality"},
        TCaso{"GB12", A, {{{"cMunFG_B12", "3550307"}}}, true, "broken check digit"},
        TCaso{"GB12_1", A, {{{"cMunFG_B12", "3304557"}}}, true, "municipality of another state"},
        TCaso{"GE10_1", A, {{{"cMun_E10", "3550308"}}}, true, "recipient municipality outside its UF"},
        TCaso{"GE10_1", A, {{{"cMun_E10", "3550308"}, {"UF_E12", "EX"}}}, false, "foreign recipient"},
        TCaso{"GE02_2",
              A,
              {{{"CNPJ_E02", "NULL"}, {"CPF_E03", "11144477735"}}},
              false,
              "the marker is no CNPJ"},
        TCaso{"GE02_2", A, {{{"CNPJ_E02", "99888777000167"}}}, true, "broken CNPJ"},
        TCaso{"GC02", A, {{{"CNPJ_C02", "NULL"}}}, true, "the marker is tested as a CNPJ"},
        TCaso{"GC02", A, {{{"CNPJ_C02", ""}}}, false, "empty CNPJ"},
        TCaso{"GB22", A, {{{"xJust_B29", "SEM REDE NO MOMENTO"}}}, true, "justification of a normal issue"},
        TCaso{"GB22", A, {}, false, "normal issue without justification"},
        TCaso{"GE14", M::vm40, {{{"UF_E12", "EX"}, {"cPais_E14", ""}}}, true, "foreign without country"},
        TCaso{"GE14", M::vm40, {{{"UF_E12", "EX"}, {"cPais_E14", "1058"}}}, true, "foreign in Brazil"},
        TCaso{"GE14", M::vm40, {{{"UF_E12", "EX"}, {"cPais_E14", "0132"}}}, false, "foreign abroad"},
        TCaso{"GE17", A, {{{"UF_E12", "EX"}, {"IE_E17", "ISENTO"}}}, false, "foreign exempt"},
        TCaso{"GE17", A, {{{"UF_E12", "EX"}, {"IE_E17", "123"}}}, true, "foreign with registration"},
        TCaso{"GC18_40", A, {{{"IEST_C18", "123"}, {"IE_E17", "123"}}}, true, "substitute = recipient's IE"},
        TCaso{"GC18_40", A, {{{"IEST_C18", "123"}, {"IE_E17", "456"}}}, false, "substitute of its own"},
        TCaso{"GE03a_1",
              A,
              {{{"idDest_B11a", "2"}, {"idEstrangeiro_E03a", "X1"}}, {{}, {}}},
              true,
              "interstate foreign id, no 6667 item"},
        TCaso{"GE03a_1",
              A,
              {{{"idDest_B11a", "2"}, {"idEstrangeiro_E03a", "X1"}}, {{}, {{"CFOP_I08", "6667"}}}},
              false,
              "interstate foreign id, a 6667 item"},
        TCaso{"GE14_1_NT005_2013", A, {{{"cPais_E14", ""}}}, true, "internal without country"},
        TCaso{"GE14_1_NT005_2013",
              A,
              {{{"cPais_E14", ""}, {"idEstrangeiro_E03a", "X1"}}},
              false,
              "internal foreign id without country"},
        TCaso{"GE14_1_NT005_2013", A, {{{"cPais_E14", "1058"}}}, false, "internal in Brazil"},
        TCaso{"GZA01_1",
              A,
              {{{"idDest_B11a", "3"}, {"UFSaidaPais_ZA02", "SP"}}},
              false,
              "export with its exit"},
        TCaso{"GZA01_1", A, {{{"xLocDespacho_ZA04", "PORTO"}}}, true, "exit place of an internal sale"},
        TCaso{"GE12_2", A, {{{"idDest_B11a", "2"}, {"UF_E12", "sp"}}}, true, "interstate inside SP"},
        TCaso{"GE12_2",
              A,
              {{{"idDest_B11a", "2"}, {"UF_E12", "SP"}}, {{}, {{"UFCons_LA06", "RJ"}}}},
              false,
              "fuel consumed in another state"},
        TCaso{"GB25_7",
              A,
              {{{"finNFe_B25", "4"}}, {{{"CFOP_I08", "1201"}}, {{"CFOP_I08", "5102"}}}},
              true,
              "return without reference, a sale CFOP on the second item"},
        TCaso{"GB25_7", A, {{{"finNFe_B25", "4"}}, {{{"CFOP_I08", "1201"}}}}, false, "return CFOP"},
        // The manual's meaning of the rules it leaves open.
        TCaso{"GE03a_2",
              A,
              {{{"idEstrangeiro_E03a", "X1"}, {"indPres_B25b", "2"}}},
              true,
              "internal foreign id, not presential"},
        TCaso{"GE03a_2",
              A,
              {{{"idEstrangeiro_E03a", "X1"}, {"indPres_B25b", "1"}}},
              false,
              "internal foreign id, presential"},
        TCaso{"GE05",
              A,
              {{{"xLgr_E06", ""}, {"nro_E07", ""}, {"xBairro_E09", ""}, {"xMun_E11", ""}, {"UF_E12", ""}}},
              true,
              "recipient without address"},
        TCaso{"GE05", A, {}, false, "recipient with address"},
        TCaso{"N16_20_NT003_2015",
              A,
              {{{"UF_E12", "BA"}, {"IE_E17", "1"}, {"indIEDest_E16a", "1"}},
               {{{"CFOP_I08", "6102"}, {"pICMSInter_NA09", "12.00"}}}},
              true,
              "12 % from SP to BA"},
        TCaso{"N16_20_NT003_2015",
              A,
              {{{"UF_E12", "GO"}, {"indIEDest_E16a", "1"}},
               {{{"CFOP_I08", "6102"}, {"pICMSInter_NA09", "12.00"}}}},
              false,
              "12 % from SP to GO"}));

// Per item: every item is asked, the first refused fails.
INSTANTIATE_TEST_SUITE_P(
    Item, RuleShapes,
    ::testing::Values(
        TCaso{"GI08", A, {{}, {{}, {{"CFOP_I08", "1102"}}}}, true, "entry CFOP on the second item of a sale"},
        TCaso{"GI08", A, {{{"tpNF_B11", "0"}}, {{{"CFOP_I08", "1102"}}}}, false, "entry CFOP on an entry"},
        TCaso{"GI05_10", A, {{}, {{{"NCM_I05", "00"}}}}, false, "NCM 00"},
        TCaso{"GI05_10", A, {{}, {{{"NCM_I05", "6109100"}}}}, true, "NCM of 7 digits"},
        TCaso{"GI08_120_NT005_2013",
              A,
              {{}, {{{"CFOP_I08", "3949"}}, {{"CFOP_I08", "3102"}}}},
              true,
              "a later import item without IPI"},
        TCaso{"GI08_120_NT005_2013",
              A,
              {{}, {{{"CFOP_I08", "3102"}, {"CST_O09", "50"}, {"cEnq_O06", "999"}}}},
              false,
              "import item with IPI"},
        TCaso{"GN12", A, {{}, {{{"CFOP_I08", "7101"}, {"CST_N12", "41"}}}}, false, "export, CST 41"},
        TCaso{"GN12", A, {{}, {{{"CFOP_I08", "7101"}}}}, true, "export, CST 00"},
        TCaso{"GN12", A, {{{"CRT_C21", "2"}}, {{{"CFOP_I08", "7101"}}}}, false, "export under CRT 2"},
        TCaso{"GX04_1", A, {{}, {{{"CFOP_I08", "5656"}}}}, true, "fuel sale without transporter"},
        TCaso{"GX04_1",
              A,
              {{{"CNPJ_X04", "11222333000181"}}, {{{"CFOP_I08", "5656"}}}},
              false,
              "fuel sale with its transporter"},
        TCaso{
            "GI08_12", A, {{{"finNFe_B25", "4"}}, {{{"CFOP_I08", "2949"}}}}, false, "non-contributor return"},
        TCaso{
            "GI08_12", A, {{{"finNFe_B25", "4"}}, {{{"CFOP_I08", "5102"}}}}, true, "return with a sale CFOP"},
        TCaso{"I08_190_NT015_002",
              A,
              {{}, {{{"CFOP_I08", "7501"}}}},
              true,
              "indirect export without reference"},
        TCaso{"I08_190_NT015_002",
              A,
              {{}, {{{"CFOP_I08", "7501"}}}, {{{"refNFe_BA02", kChave}}}},
              false,
              "indirect export with its reference"},
        TCaso{"GI50", A, {{}, {{{"nDraw_I51", "20269999999"}}}}, true, "export group on a sale CFOP"},
        TCaso{"GI50",
              A,
              {{}, {{{"CFOP_I08", "7101"}, {"nDraw_I51", "20269999999"}}}},
              false,
              "export group on an export CFOP"},
        TCaso{"GI50", A, {}, false, "no export group"},
        TCaso{"GY01", A, {{}, {{}}, {}, 120}, false, "120 instalments"},
        TCaso{"GY01", A, {{}, {{}}, {}, 121}, true, "121 instalments"},
        TCaso{"GY01", A, {{}, {}, {}, 121}, false, "121 instalments, no item"},
        TCaso{"NA09_30_NT003_2015",
              A,
              {{{"UF_E12", "BA"}}, {{{"pICMSInter_NA09", "7.00"}}}},
              false,
              "7 % from SP to BA"},
        TCaso{"NA09_30_NT003_2015",
              A,
              {{{"UF_C12", "GO"}, {"UF_E12", "MT"}}, {{{"pICMSInter_NA09", "7.00"}}}},
              true,
              "7 % from GO to MT"}));

// Referenced documents, whole tuples in the duplicate tests.
INSTANTIATE_TEST_SUITE_P(
    Reference, RuleShapes,
    ::testing::Values(
        TCaso{"GB13", A, {{}, {{}}, {{{"refNFe_BA02", kChave}}}}, false, "valid key"},
        TCaso{"GB13",
              A,
              {{}, {{}}, {{{"refNFe_BA02", kChave}}, {{"refNFe_BA02", kChaveDVErrado}}}},
              true,
              "broken key on the second reference"},
        TCaso{"GB25_2",
              A,
              {{{"finNFe_B25", "2"}}, {{}}, {{{"refNFe_BA02", kChave}}}},
              false,
              "complementary note of its own issuer"},
        TCaso{"GB25_2",
              A,
              {{{"finNFe_B25", "2"}}, {{}}, {{{"refNFe_BA02", kChaveRJ}}}},
              true,
              "complementary note of another issuer"},
        TCaso{
            "GB25_2", A, {{{"finNFe_B25", "1"}}, {{}}, {{{"refNFe_BA02", kChaveRJ}}}}, false, "normal note"},
        TCaso{"BA02_40_NT015_002", A, {{}, {{}}, {{{"refNFe_BA02", kChaveRJ}}}}, false, "another note"},
        TCaso{"BA02_40_NT015_002",
              A,
              {{}, {{}}, {{{"refNFe_BA02", kChaveRJ}}, {{"refNFe_BA02", kChave}}}},
              true,
              "the note's own key"}));

// The referenced documents of layout 2.00 (manual 5.0): the duplicate tests
// compare whole tuples ("1222333000181#01#1#5" is no repetition of
// "11222333000181#01#1#5"); the key's model, UF and issuer.
struct TDuplicata {
  // A rule class that CriarRegraNFe has to know for M::vm50, the manual used for all rows here.
  const char* Classe;
  // The field names are those of this older layout: a referenced key is refNFe_B13 here and
  // refNFe_BA02 in the rows above. An entry may fill just the fields of one kind of reference and
  // leave the rest empty.
  std::vector<TValores> Refs;
  bool Falha;
  // Values of the note itself, needed where a rule compares a reference with the note, such as its
  // UF or its issuer. Last and with a default, so that the duplicate rows can leave it out.
  TValores Nota = {};
};

// Unlike RuleShapes it fixes no clock, so a rule that depends on the current date does not belong
// in its table.
class References200 : public ::testing::TestWithParam<TDuplicata> {};

// Works on a bare layout data set instead of the component: nothing is saved, and the rule reads
// the values just as they are entered.
TEST_P(References200, FailOrPass) {
  std::unique_ptr<TkroNFeCustomDataSet> doc = CreateLayoutNFe(V::pl_006m);
  // The dictionary must be the one for the layout created above. The path is joined without a
  // separator, so test::SourceDir() has to end in one.
  doc->SetXMLDicionario(test::SourceDir() + "Templates/vm50/Conversor/NFeDataSets.xml");
  // Opens the note that the field values and the NREF parts below go into, so it comes before
  // both.
  doc->Incluir();
  for (const auto& [campo, valor] : GetParam().Nota) doc->Campo(campo)->SetAsString(valor);
  // One part for each reference, in the order of the row. The order counts for GB13b_NT003_2013,
  // where the third key repeats the first with another key between them: the rule has to find
  // repetitions that are not neighbours.
  for (const TValores& ref : GetParam().Refs) {
    doc->IncluirPart("NREF");
    for (const auto& [campo, valor] : ref) doc->Campo(campo)->SetAsString(valor);
    doc->SalvarPart("NREF");
  }
  // Field, code and text are fillers, since this test checks only whether the rule refuses. The
  // wording of the message is covered by RuleShapes.
  std::unique_ptr<TkroNFeRule> regra = CriarRegraNFe(GetParam().Classe, "ID", "", "1", "x", M::vm50);
  regra->SetDataSet(doc.get());
  // EXPECT_THROW wants the rule exception itself, so an error of another type fails the row.
  // EXPECT_NO_THROW fails on any exception.
  if (GetParam().Falha)
    EXPECT_THROW(regra->execute(), EkroNFeRuleException);
  else
    EXPECT_NO_THROW(regra->execute());
}

// In the GB20_NT003_2013 row the second CNPJ is the first without its leading 1, so a search for
// one joined text inside the other would report a repetition that is not there. GB13a_NT003_2013
// has a good key before the CT-e key, so each key must be looked at. For GB25_3_NT003_2013 the
// note's UF 35 meets 33 from the key and fails, and meets 35 from cUF_B15 and passes. GB25_2 takes
// the issuer from the key or from CNPJ_B17.
INSTANTIATE_TEST_SUITE_P(
    Cases, References200,
    ::testing::Values(
        TDuplicata{"GB13b_NT003_2013", {{{"refNFe_B13", kChave}}, {{"refNFe_B13", kChaveRJ}}}, false},
        TDuplicata{"GB13b_NT003_2013",
                   {{{"refNFe_B13", kChave}}, {{"refNFe_B13", kChaveRJ}}, {{"refNFe_B13", kChave}}},
                   true},
        TDuplicata{"GB20_NT003_2013",
                   {{{"CNPJ_B17", "11222333000181"}, {"mod_B18", "01"}, {"serie_B19", "1"}, {"nNF_B20", "5"}},
                    {{"CNPJ_B17", "1222333000181"}, {"mod_B18", "01"}, {"serie_B19", "1"}, {"nNF_B20", "5"}}},
                   false},
        TDuplicata{"GB20m_NT003_2013",
                   {{{"mod_B20k", "2D"}, {"nECF_B20l", "1"}, {"nCOO_B20m", "2"}},
                    {{"mod_B20k", "2D"}, {"nECF_B20l", "1"}, {"nCOO_B20m", "2"}}},
                   true},
        TDuplicata{"GB13a_NT003_2013", {{{"refNFe_B13", kChave}}}, false},
        TDuplicata{"GB13a_NT003_2013", {{{"refNFe_B13", kChave}}, {{"refNFe_B13", kChaveCTe}}}, true},
        TDuplicata{"GB25_3_NT003_2013",
                   {{{"refNFe_B13", kChaveRJ}}},
                   true,
                   {{"finNFe_B25", "2"}, {"cUF_B02", "35"}}},
        TDuplicata{
            "GB25_3_NT003_2013", {{{"cUF_B15", "35"}}}, false, {{"finNFe_B25", "2"}, {"cUF_B02", "35"}}},
        TDuplicata{"GB25_2",
                   {{{"refNFe_B13", kChaveRJ}}},
                   true,
                   {{"finNFe_B25", "2"}, {"CNPJ_C02", "11222333000181"}}},
        TDuplicata{"GB25_2",
                   {{{"CNPJ_B17", "11222333000181"}}},
                   false,
                   {{"finNFe_B25", "2"}, {"CNPJ_C02", "11222333000181"}}}));

// Sums of the items against a total of group W, at each rule's tolerance.
INSTANTIATE_TEST_SUITE_P(
    Sum, RuleShapes,
    ::testing::Values(
        TCaso{"GW08_NT003_2012",
              A,
              {{{"vFrete_W08", "100.49"}}, {{{"vFrete_I15", "60.00"}}, {{"vFrete_I15", "40.00"}}}},
              false,
              "0.49 off"},
        TCaso{"GW08_NT003_2012",
              A,
              {{{"vFrete_W08", "100.51"}}, {{{"vFrete_I15", "60.00"}}, {{"vFrete_I15", "40.00"}}}},
              true,
              "0.51 off"},
        TCaso{"GW08",
              M::vm40,
              {{{"vFrete_W08", "11.10"}}, {{{"vFrete_I15", "10.10"}}}},
              false,
              "exactly 1.00 off"},
        TCaso{"GW08", M::vm40, {{{"vFrete_W08", "11.11"}}, {{{"vFrete_I15", "10.10"}}}}, true, "1.01 off"},
        TCaso{"GW03",
              M::vm40,
              {{{"vBC_W03", "60.00"}}, {{}, {{"CST_N12", "51"}, {"vBC_N15", "50.00"}}}},
              true,
              "CST 51 left out, the total counts it"},
        TCaso{"GW03",
              M::vm40,
              {{{"vBC_W03", "20.00"}}, {{}, {{"CST_N12", "51"}, {"vBC_N15", "50.00"}}}},
              true,
              "the first item's base only"},
        TCaso{"GW03",
              M::vm40,
              {{{"vBC_W03", "10.00"}}, {{}, {{"CST_N12", "51"}, {"vBC_N15", "0.00"}}}},
              false,
              "CST 51 left out"},
        TCaso{"GW07_NT003_2012",
              A,
              {{{"vProd_W07", "10.00"}}, {{}, {{"indTot_I17b", "0"}}}},
              false,
              "an item outside the total"},
        TCaso{"GW05_NT003_2012", A, {{{"vBCST_W05", "0.00"}}, {}}, false, "no items, total 0"},
        TCaso{"GW05_NT003_2012", A, {{{"vBCST_W05", "0.60"}}, {}}, true, "no items, total 0.60"},
        TCaso{"GW04a",
              A,
              {{{"vICMSDeson_W04a", "5.00"}}, {{{"CST_N12", "40"}, {"vICMSDeson_N27a", "5.00"}}, {}}},
              false,
              "relief on the first item"},
        TCaso{"GW04a",
              A,
              {{{"vICMSDeson_W04a", "0.00"}}, {{}, {{"CST_N12", "40"}, {"vICMSDeson_N27a", "5.00"}}}},
              true,
              "relief on the second item"},
        TCaso{"GW22b", A, {{{"vDeducao_W22b", "99.00"}}}, false, "no deductions"},
        TCaso{"GW22b", A, {{{"vDeducao_W22b", ""}}, {{{"vDeducao_U07", "5.00"}}}}, false, "no total"},
        TCaso{"GW22b", A, {{{"vDeducao_W22b", "3.00"}}, {{{"vDeducao_U07", "5.00"}}}}, true, "2.00 off"},
        TCaso{"GW16b_NT003_2013",
              A,
              {{{"vTotTrib_W16a", ""}}, {{{"vTotTrib_M02", "1.00"}}}},
              true,
              "taxes without their total"},
        TCaso{"GW16b_NT003_2013", A, {{{"vTotTrib_W16a", ""}}}, false, "no taxes, no total"},
        TCaso{
            "W04e_10_NT003_2015",
            A,
            {{{"vICMSUFDest_W04e", "0.00"}}, {{{"vICMSUFDest_NA15", "NULL"}, {"pICMSInter_NA09", "12.00"}}}},
            false,
            "\"NULL\" counts 0"},
        TCaso{
            "W04e_10_NT003_2015",
            A,
            {{{"vICMSUFDest_W04e", "0.00"}}, {{{"vICMSUFDest_NA15", "2.00"}, {"pICMSInter_NA09", "12.00"}}}},
            true,
            "2.00 off"}));

// An item amount against its base and rate.
INSTANTIATE_TEST_SUITE_P(
    Calculation, RuleShapes,
    ::testing::Values(
        TCaso{"GN17_2", A, {}, false, "18 % of 10.00 is 1.80"},
        TCaso{"GN17_2", A, {{}, {{{"vICMS_N17", "2.80"}}}}, false, "1.00 off"},
        TCaso{"GN17_2", A, {{}, {{{"vICMS_N17", "2.81"}}}}, true, "1.01 off"},
        TCaso{"GN17_2", A, {{{"finNFe_B25", "2"}}, {{{"vICMS_N17", "9.00"}}}}, false, "complementary note"},
        TCaso{"GN16a",
              A,
              {{}, {{{"CST_N12", "51"}, {"vICMSOp_N16a", "1.80"}}}},
              false,
              "deferral: operation ICMS"},
        TCaso{"GN16a",
              A,
              {{}, {{{"CST_N12", "51"}, {"vICMSOp_N16a", ""}}}},
              true,
              "deferral without operation ICMS"},
        TCaso{"GN17_NT005_2013",
              A,
              {{},
               {{{"CST_N12", "51"},
                 {"vICMSOp_N16a", "1.80"},
                 {"vICMSDif_N16c", "0.80"},
                 {"vICMS_N17", "1.00"}}}},
              false,
              "deferred share deducted"}));

// The rules that fit no shape: a failing and a passing note each.
INSTANTIATE_TEST_SUITE_P(
    HandWritten, RuleShapes,
    ::testing::Values(
        TCaso{"GB09",
              M::vm40,
              {{{"dhEmi_B09", "2026-11-27T10:00:00-03:00"}}},
              false,
              "30 days back",
              "dhEmi_B09"},
        TCaso{"GB09",
              M::vm40,
              {{{"dhEmi_B09", "2026-11-26T10:00:00-03:00"}}},
              true,
              "31 days back",
              "dhEmi_B09"},
        TCaso{"GB09",
              M::vm40,
              {{{"dhEmi_B09", "2027-01-27T10:00:00-03:00"}}},
              false,
              "31 days ahead",
              "dhEmi_B09"},
        TCaso{"GB09",
              M::vm40,
              {{{"dhEmi_B09", "2027-01-28T10:00:00-03:00"}}},
              true,
              "32 days ahead",
              "dhEmi_B09"},
        TCaso{"GB09_1_NT003_2012",
              A,
              {{{"dhEmi_B09", "2026-11-26T10:00:00-03:00"}}},
              true,
              "31 days back, normal",
              "dhEmi_B09"},
        TCaso{"GB09_1_NT003_2012",
              A,
              {{{"dhEmi_B09", "2026-11-26T10:00:00-03:00"}, {"tpEmis_B22", "2"}}},
              false,
              "31 days back, security form",
              "dhEmi_B09"},
        // Full instants: 12:05 in Brasília is 15:05 UTC.
        TCaso{"GB09_2",
              A,
              {{{"dhEmi_B09", "2026-12-27T15:05:59+00:00"}}},
              false,
              "5 minutes ahead",
              "dhEmi_B09"},
        TCaso{"GB09_2",
              A,
              {{{"dhEmi_B09", "2026-12-27T12:06:00-03:00"}}},
              true,
              "6 minutes ahead",
              "dhEmi_B09"},
        TCaso{"GB09_2",
              A,
              {{{"dhEmi_B09", "2026-12-27T23:58:00-03:00"}}},
              true,
              "later the same day",
              "dhEmi_B09"},
        TCaso{"GB09_2",
              A,
              {{{"dhEmi_B09", "2026-12-26T23:58:00-03:00"}}},
              false,
              "the evening before",
              "dhEmi_B09"},
        TCaso{"GB28",
              A,
              {{{"dhCont_B28", "2026-12-27T09:00:00-03:00"}}},
              false,
              "contingency before emission",
              "dhCont_B28"},
        TCaso{"GB28",
              A,
              {{{"dhCont_B28", "2026-12-27T11:00:00-03:00"}}},
              true,
              "contingency after emission",
              "dhCont_B28"},
        TCaso{"GB28",
              A,
              {{{"dhCont_B28", "2026-12-27T12:06:00-03:00"}, {"dhEmi_B09", "2026-12-27T12:07:00-03:00"}}},
              true,
              "contingency 6 minutes ahead of the clock",
              "dhCont_B28"},
        TCaso{"GB28",
              A,
              {{{"dhCont_B28", "2026-12-26T23:59:00-03:00"}}},
              false,
              "the evening before",
              "dhCont_B28"},
        TCaso{"J02_c_NT003_2012", A, {}, false, "key of this year"},
        TCaso{"J02_c_NT003_2012",
              A,
              {{{"Id_A03", "NFe" + StringReplace(kChave, "3526", "3527", TReplaceFlag::None)}}},
              true,
              "key of next year"},
        TCaso{"GW16_NT003_2012", A, {{{"vNF_W16", "10.50"}}}, false, "0.50 off"},
        TCaso{"GW16_NT003_2012", A, {{{"vNF_W16", "10.51"}}}, true, "0.51 off"},
        TCaso{"GW16_NT003_2012",
              A,
              {{{"vNF_W16", "10.00"}, {"vST_W06", "5.00"}}, {{{"tpOp_J02", "2"}}}},
              false,
              "vehicle sale leaves ICMS-ST out"},
        TCaso{"GW16", A, {{{"vNF_W16", "11.00"}}}, false, "1.00 off"},
        TCaso{"GW16", A, {{{"tpNF_B11", "0"}, {"vNF_W16", "99.00"}}}, false, "an entry"},
        TCaso{"GW16_NT005_2013",
              A,
              {{{"vNF_W16", "10.00"}, {"vICMSDeson_W04a", "3.00"}}},
              false,
              "total before the relief"},
        TCaso{"GW16_NT005_2013",
              A,
              {{{"vNF_W16", "7.00"}, {"vICMSDeson_W04a", "3.00"}}},
              false,
              "total after the relief"},
        TCaso{"GW16_NT005_2013", A, {{{"vNF_W16", "8.50"}, {"vICMSDeson_W04a", "3.00"}}}, true, "neither"},
        TCaso{
            "GW16_NT005_2013", A, {{{"vNF_W16", "99.00"}}, {{}, {{"CFOP_I08", "3102"}}}}, false, "an import"},
        TCaso{"GN16_NT005_2012",
              A,
              {{{"UF_E12", "RJ"}, {"IE_E17", "1"}}, {{{"CFOP_I08", "6102"}, {"orig_N11", "1"}}}},
              true,
              "imported at 18 %"},
        TCaso{"GN16_NT005_2012",
              A,
              {{{"UF_E12", "RJ"}, {"IE_E17", "1"}},
               {{{"CFOP_I08", "6102"}, {"orig_N11", "1"}, {"pICMS_N16", "4.00"}}}},
              false,
              "imported at 4 %"},
        TCaso{"GN16_NT005_2012",
              A,
              {{{"UF_E12", "RJ"}, {"IE_E17", "1"}, {"finNFe_B25", "2"}},
               {{{"CFOP_I08", "6102"}, {"orig_N11", "1"}}},
               {{{"refNFe_BA02", kChave2012}}}},
              false,
              "complement of a 2012 note"},
        TCaso{"GN16_04",
              A,
              {{{"UF_E12", "RJ"}, {"IE_E17", "1"}, {"indIEDest_E16a", "1"}},
               {{{"CFOP_I08", "6102"}, {"orig_N11", "2"}}}},
              true,
              "imported at 18 %, 3.10 date field"},
        TCaso{"GN16_04",
              A,
              {{{"UF_E12", "RJ"}, {"IE_E17", "1"}, {"indIEDest_E16a", "9"}},
               {{{"CFOP_I08", "6102"}, {"orig_N11", "2"}}}},
              false,
              "non-contributor"},
        TCaso{"GI23_10",
              A,
              {{}, {{{"nDI_I19", "1"}, {"dDesemb_I23", "2020-12-28"}}}},
              false,
              "five whole years ago"},
        TCaso{"GI23_10",
              A,
              {{}, {{{"nDI_I19", "1"}, {"dDesemb_I23", "2020-12-27"}}}},
              true,
              "six whole years ago"},
        TCaso{"GI23_10", A, {{}, {{{"nDI_I19", "1"}, {"dDesemb_I23", "2026-12-28"}}}}, true, "tomorrow"},
        TCaso{"NA11_10_NT003_2015",
              A,
              {{{"dhEmi_B09", "2017-03-01T10:00:00-03:00"}}, {{{"pICMSInterPart_NA11", "60.00"}}}},
              false,
              "2017 at 60 %"},
        TCaso{"NA11_10_NT003_2015",
              A,
              {{{"dhEmi_B09", "2017-03-01T10:00:00-03:00"}}, {{{"pICMSInterPart_NA11", "40.00"}}}},
              true,
              "2017 at 40 %"},
        TCaso{"NA11_10_NT003_2015",
              A,
              {{{"dhEmi_B09", "2020-03-01T10:00:00-03:00"}}, {{{"pICMSInterPart_NA11", "1"}}}},
              false,
              "2020, any share"},
        TCaso{
            "NA13_10_NT003_2015",
            A,
            {{}, {{{"vBCUFDest_NA03", "100.00"}, {"pFCPUFDest_NA05", "2.00"}, {"vFCPUFDest_NA13", "2.00"}}}},
            false,
            "2 % of 100.00"},
        TCaso{
            "NA13_10_NT003_2015",
            A,
            {{}, {{{"vBCUFDest_NA03", "100.00"}, {"pFCPUFDest_NA05", "2.00"}, {"vFCPUFDest_NA13", "2.02"}}}},
            true,
            "0.02 off"},
        TCaso{"NA01_20_NT003_2015",
              A,
              {{{"idDest_B11a", "2"}, {"indFinal_B25a", "1"}}},
              true,
              "interstate to a consumer without the destination group"},
        TCaso{"NA01_20_NT003_2015",
              A,
              {{{"idDest_B11a", "2"}, {"indFinal_B25a", "1"}}, {{{"CFOP_I08", "1909"}}}},
              false,
              "consumer-sale CFOP"},
        TCaso{"E16a_30_NT003_2015",
              A,
              {{{"indIEDest_E16a", "2"}, {"UF_E12", "SP"}}},
              true,
              "exempt recipient in SP without ICMS-ST"},
        TCaso{"E16a_30_NT003_2015",
              A,
              {{{"indIEDest_E16a", "2"}, {"UF_E12", "SP"}}, {{{"vICMSST_N23", "1.00"}}}},
              false,
              "with ICMS-ST"},
        TCaso{"N12_70_NT003_2015", A, {{}, {{{"CST_N12", "10"}}}}, true, "non-contributor, CST 10"},
        TCaso{"N12_70_NT003_2015",
              A,
              {{}, {{{"CST_N12", "10"}, {"CFOP_I08", "5912"}}}},
              false,
              "exhibition CFOP"}));

// ---- the fix-up rules ---------------------------------------------------------------------------

struct TCorrecao {
  // Put over the base note, so fields not named here keep their base values.
  TValores Antes;
  // Only these fields are compared. A change that a rule makes to another field goes unnoticed, so
  // a row must list each field it is about, including those that have to stay as they are.
  TValores Depois;
  const char* Caso;
};
// Without it googletest would print the bytes of the row instead of its label.
void PrintTo(const TCorrecao& c, std::ostream* os) { *os << c.Caso; }

class FixUp : public ::testing::TestWithParam<TCorrecao> {};

// Runs the fix-up rules through the real controller, with the rules it loads itself. A row
// therefore sees the joint effect of the whole set, not that of a single rule.
TEST_P(FixUp, RunInOrderBeforeTheNoteIsWritten) {
  TkroNFeDataSets ds;
  ds.SetVersaoEsquema(V::pl_008i2);
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_008i2));
  // The note is opened but never saved in this test, so the rules work on a note still being
  // entered and their changes can be read back from the same fields.
  ds.Incluir();
  test::Preencher(ds, test::NotaBase(V::pl_008i2));
  // Comes after the base values so that the row's values win.
  test::Preencher(ds, GetParam().Antes);
  TkroControllerRulesNFe controller;
  // Passes a pointer only. ds is declared before the controller and so outlives it.
  controller.SetNFeDataSet(&ds.ActiveDSVersao());
  // Loads the rules of this kind and runs them at once. The document has to be set first, because
  // a rule without one is refused.
  controller.AplicarRegras(TTipoRegraKind::rkVelmora);
  // The field name is added to the output, since one row may check several fields and the values
  // alone would not tell which one differs.
  for (const auto& [campo, valor] : GetParam().Depois) EXPECT_EQ(ds.Campo(campo)->AsString(), valor) << campo;
}

// For cNF_B03 the last 8 digits of the number are kept: 123456789 becomes 23456789, while 1234
// stays as it is. The tests for a missing value compare text, so "0" and an empty code are
// replaced but "00" is not, and a version of one blank counts as present. UF_E12 is compared with
// its case, so "ex" is not foreign, whereas the marker is also recognised as "null". A foreign
// recipient ends with an empty CNPJ and the marker as CPF.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixUp,
    ::testing::Values(
        TCorrecao{{{"UF_E12", "EX"}, {"CNPJ_E02", "99888777000166"}, {"CPF_E03", "11144477735"}},
                  {{"CNPJ_E02", ""}, {"CPF_E03", "NULL"}},
                  "foreign recipient"},
        TCorrecao{{{"UF_E12", "ex"}, {"CPF_E03", ""}},
                  {{"CNPJ_E02", "99888777000166"}, {"CPF_E03", ""}},
                  "lower-case ex is not foreign"},
        TCorrecao{{{"CPF_E03", "11144477735"}}, {{"CNPJ_E02", "NULL"}}, "CPF wins over CNPJ"},
        TCorrecao{{{"CPF_E03", "null"}}, {{"CNPJ_E02", "99888777000166"}}, "the marker is no CPF"},
        TCorrecao{{{"cNF_B03", "0"}, {"nNF_B08", "1234"}}, {{"cNF_B03", "1234"}}, "code 0 takes the number"},
        TCorrecao{{{"cNF_B03", ""}, {"nNF_B08", "123456789"}},
                  {{"cNF_B03", "23456789"}},
                  "a 9-digit number gives an 8-digit code"},
        TCorrecao{{{"cNF_B03", "00"}}, {{"cNF_B03", "00"}}, "two zeros stay"},
        TCorrecao{{{"verProc_B27", ""}}, {{"verProc_B27", "1.0"}}, "no application version"},
        TCorrecao{{{"verProc_B27", " "}}, {{"verProc_B27", " "}}, "a blank version stays"}));

}  // namespace
}  // namespace kro
