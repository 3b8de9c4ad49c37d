// TkroNFeDataSets: layout choice, note and item states, the lote list, the
// access key written back, field lookups, and the rules around Salvar.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "kroNFeDocumentTestSupport.h"

namespace kro {
namespace {

using test::Preencher;
using test::TNota;
using V = TVersaoEsquema;

// Runs f and gives back the text of the E it throws, so one EXPECT_EQ checks both the type and the
// wording. Exceptions derived from E are caught as well; an unrelated type passes through and
// makes the test fail.
template <class E, class F>
std::string Mensagem(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  // ADD_FAILURE records the failure without returning, so it can be used in a function that
  // returns a value, where FAIL would not compile.
  ADD_FAILURE() << "no exception";
  return {};
}

// Adds a suite name to the temporary-folder fixture. Dir() serves the tests that write a
// dictionary or create a log folder.
class DataSets : public test::TempDirTest {};

TEST_F(DataSets, NewComponentHasTheDefaultLayoutAndNoGroups) {
  TkroNFeDataSets ds;
  EXPECT_EQ(ds.VersaoEsquema(), V::pl_009);
  EXPECT_FALSE(ds.ValidaRegrasNegocio());
  EXPECT_FALSE(ds.ValidaRegrasNegocioVelmora());
  EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
  EXPECT_EQ(ds.StateItem(), TDataSetState::dsInactive);
  EXPECT_TRUE(ds.ListDataSets().empty());
  EXPECT_EQ(Mensagem<EkroDataSetFieldNotFoundException>([&] { ds.Campo("dhEmi_B09"); }),
            "Campo dhEmi_B09 não encontrado");
}

TEST_F(DataSets, SettingTheVersionDiscardsGroupsAndLote) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  ASSERT_FALSE(ds.ListDataSets().empty());
  test::Digitar(ds, test::NotaPadrao(V::pl_009));
  ds.Salvar();
  ASSERT_EQ(ds.LoteNFe().Count(), 1);
  // The version set here is the one already in use, and the groups and the lote are discarded all
  // the same. A host must therefore choose the version first and load the dictionary afterwards.
  ds.SetVersaoEsquema(V::pl_009);
  EXPECT_TRUE(ds.ListDataSets().empty());
  EXPECT_EQ(ds.LoteNFe().Count(), 0);
  EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
  // A group accessor throws when its group is not loaded; it does not return null for the caller
  // to check.
  EXPECT_EQ(Mensagem<EkroDataSetException>([&] { ds.A(); }), "Parte A não encontrada.");
}

TEST_F(DataSets, EveryPackageGetsItsClassOrAClearRefusal) {
  // Walks the enum by number from 0 to pl_009. A package added after pl_009 is not covered until
  // this bound moves.
  for (int i = 0; i <= static_cast<int>(V::pl_009); ++i) {
    auto v = static_cast<V>(i);
    TkroNFeDataSets ds;
    // Starts from a layout other than the default pl_009, so the check after a refusal can tell
    // "kept what it had" from "fell back to the default".
    ds.SetVersaoEsquema(V::pl_008a);
    // From pl_008a on a layout must exist. For older packages both outcomes are accepted, and the
    // branch below checks whichever applies.
    if (v >= V::pl_008a) {
      EXPECT_TRUE(LayoutNFeDisponivel(v)) << VersaoEsquemaToStr(v);
    }
    if (LayoutNFeDisponivel(v)) {
      ds.SetVersaoEsquema(v);
      EXPECT_EQ(ds.VersaoEsquema(), v);
    } else {
      EXPECT_EQ(Mensagem<EkroNFeVersaoEsquemaException>([&] { ds.SetVersaoEsquema(v); }),
                "Layout do esquema " + VersaoEsquemaToStr(v) + " não disponível.");
      // The component keeps the layout it had.
      EXPECT_EQ(ds.VersaoEsquema(), V::pl_008a);
      // A refused version must also leave the component usable: the dictionary of the kept layout
      // still loads.
      ds.SetXMLDicionario(test::DicionarioDe(V::pl_008a));
      EXPECT_FALSE(ds.ListDataSets().empty());
    }
  }
}

TEST_F(DataSets, StatesFollowTheNoteAndItemSteps) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  TNota nota = test::NotaPadrao(V::pl_009);
  ds.Incluir();
  EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
  Preencher(ds, nota.nota);
  ds.IncluirItem();
  EXPECT_EQ(ds.StateItem(), TDataSetState::dsInsert);
  Preencher(ds, nota.itens[0]);
  ds.SalvarItem();
  EXPECT_EQ(ds.StateItem(), TDataSetState::dsBrowse);
  ds.Salvar();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.LoteNFe().Count(), 1);

  // A second note, cancelled halfway. Cancelar goes back to dsBrowse, not to dsInactive, and does
  // so for the item state too, though no item was begun.
  ds.Incluir();
  Preencher(ds, nota.nota);
  ds.Cancelar();
  EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(ds.StateItem(), TDataSetState::dsBrowse);
  // B is empty after the cancel: neither the dropped note nor the earlier saved one is in it. The
  // saved note remains as XML text in the lote.
  EXPECT_EQ(ds.B()->RecordCount(), 0);
  EXPECT_EQ(ds.LoteNFe().Count(), 1);
}

// A component emptied for another note is as a freshly built one: no note,
// no item, no records, no lote, and the handles count from one again.
TEST_F(DataSets, RestartingLeavesTheGroupsAsBuilt) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  const TNota nota = test::NotaPadrao(V::pl_009);
  std::string primeira, handleH;
  // The second pass must repeat the first exactly. The dictionary is not loaded again, so
  // Reiniciar has to empty the groups while keeping their structure.
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez);
    test::Digitar(ds, nota);
    EXPECT_EQ(ds.B()->FieldByName("handle").AsString(), "1");
    EXPECT_EQ(ds.I()->FieldByName("handleH").AsString(), ds.H()->FieldByName("handle").AsString());
    // The handle of H is remembered from the first pass instead of being fixed; what matters is
    // that a restart yields the same one.
    if (vez == 0) handleH = ds.H()->FieldByName("handle").AsString();
    EXPECT_EQ(ds.H()->FieldByName("handle").AsString(), handleH);
    ds.Salvar();
    ASSERT_EQ(ds.LoteNFe().Count(), 1);
    if (vez == 0) primeira = ds.LoteNFe()[0];
    EXPECT_EQ(ds.LoteNFe()[0], primeira);
    // Reiniciar clears the lote too, so a host that still needs the saved XML must take it before
    // this call.
    ds.ActiveDSVersao().Reiniciar();
    EXPECT_EQ(ds.State(), TDataSetState::dsInactive);
    EXPECT_EQ(ds.StateItem(), TDataSetState::dsInactive);
    EXPECT_EQ(ds.LoteNFe().Count(), 0);
    for (const auto& g : ds.ListDataSets()) {
      EXPECT_EQ(g->TotalRecordCount(), 0) << g->Name();
      EXPECT_EQ(g->TagXML(), "") << g->Name();
    }
  }
}

TEST_F(DataSets, NotesAreAppendedInSavingOrderWithTheirItems) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  for (const char* numero : {"1", "2"}) {
    TNota nota = test::NotaPadrao(V::pl_009);
    // Added after the values NotaPadrao brings, so the later entry has to win. The same holds for
    // the other tests that append to nota.nota.
    nota.nota.push_back({"nNF_B08", numero});
    // NotaPadrao already holds item 1; these two make three items per note.
    nota.itens.push_back(test::ItemBase(V::pl_009, 2));
    nota.itens.push_back(test::ItemBase(V::pl_009, 3));
    test::Digitar(ds, nota);
    ds.Salvar();
  }
  ASSERT_EQ(ds.LoteNFe().Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const std::string& xml = ds.LoteNFe()[i];
    EXPECT_EQ(GetValueTag("nNF", xml), std::to_string(i + 1));
    EXPECT_EQ(test::ValidarNFe(xml, V::pl_009), "") << xml;
    EXPECT_NE(xml.find("<det nItem=\"1\"><prod><cProd>P1</cProd>"), std::string::npos);
    EXPECT_NE(xml.find("<det nItem=\"3\"><prod><cProd>P3</cProd>"), std::string::npos) << xml;
    // Checked for both notes: items of the first must not run on into the second and give it a det
    // numbered 4.
    EXPECT_EQ(xml.find("<det nItem=\"4\""), std::string::npos);
  }
}

TEST_F(DataSets, SavingWithoutADictionaryFails) {
  TkroNFeDataSets ds;
  // Starting a note without a dictionary is allowed; the missing structure is reported once
  // something is to be saved.
  ds.Incluir();
  EXPECT_EQ(Mensagem<EkroNfeDataSetConfigException>([&] { ds.Salvar(); }),
            "Arquivo Estrutura do XML não configurado.");
  EXPECT_EQ(Mensagem<EkroNfeDataSetConfigException>([&] { ds.SalvarItem(); }),
            "Arquivo Estrutura do XML não configurado.");
}

TEST_F(DataSets, AFieldRefusedAtPostingReachesTheHostAsADataSetError) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  TNota nota = test::NotaPadrao(V::pl_009);
  // The empty value is accepted while typing. The refusal comes at Salvar, which is why Mensagem
  // wraps that call alone.
  nota.nota.push_back({"natOp_B04", ""});
  test::Digitar(ds, nota);
  std::string msg = Mensagem<EkroNFeDataSetException>([&] { ds.Salvar(); });
  EXPECT_NE(msg.find("O Campo [natOp_B04]"), std::string::npos) << msg;
  // The failure comes before the append, so no partial note stays in the lote.
  EXPECT_EQ(ds.LoteNFe().Count(), 0);
}

// Salvar does not look for duplicates. Called again without a new Incluir, it writes the current
// records once more, with the same key and the same text.
TEST_F(DataSets, SavingTwiceAppendsTheSameNoteTwice) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  test::Digitar(ds, test::NotaPadrao(V::pl_009));
  ds.Salvar();
  ds.Salvar();
  ASSERT_EQ(ds.LoteNFe().Count(), 2);
  EXPECT_EQ(ds.LoteNFe()[0], ds.LoteNFe()[1]);
}

// ---- the access key --------------------------------------------------------------

struct TChave {
  // Becomes the suffix of the test name, so it must be unique in the table and made of letters and
  // digits, as GoogleTest requires.
  const char* nome;
  V versao;
  const char* cnpjEmitente;
  const char* cpfEmitente;
  const char* cnpjAvulsa;
  const char* documento;  // the key's document part
};
// GoogleTest finds this through the namespace of TChave and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const TChave& c, std::ostream* os) { *os << c.nome; }

// The cases fix the order of choice: the avulsa CNPJ wins even when the issuer has both CNPJ and
// CPF, then comes the issuer's own document. A CPF of 11 digits is padded with three zeros on the
// left to fill 14 places.
const TChave kChaves[] = {
    {"CNPJ400", V::pl_009, "11222333000181", "", "", "11222333000181"},
    {"CPF400", V::pl_009, "", "12345678909", "", "00012345678909"},
    {"Avulsa400", V::pl_009, "11222333000181", "12345678909", "44555666000177", "44555666000177"},
    {"CNPJ310", V::pl_008a, "11222333000181", "", "", "11222333000181"},
    {"Avulsa310", V::pl_008g, "11222333000181", "", "44555666000177", "44555666000177"},
};

class Chave : public ::testing::TestWithParam<TChave> {};

TEST_P(Chave, IsComputedFromTheStoredValuesAndWrittenBack) {
  const TChave& c = GetParam();
  TNota nota = test::NotaPadrao(c.versao);
  nota.nota.push_back({"CNPJ_C02", c.cnpjEmitente});
  nota.nota.push_back({"CPF_C02a", c.cpfEmitente});
  nota.nota.push_back({"CNPJ_D02", c.cnpjAvulsa});
  TkroNFeDataSets ds;
  // The version goes first, because setting it throws away groups loaded from a dictionary.
  ds.SetVersaoEsquema(c.versao);
  ds.SetXMLDicionario(test::DicionarioDe(c.versao));
  test::Digitar(ds, nota);
  ds.Salvar();
  // The expected key is built from literals, not read back from the component, so a wrong stored
  // value cannot hide itself.
  std::string chave =
      CalculaChave("2026-12-27T10:00:00-03:00", "35", c.documento, "55", "1", "1234", "1", "123");
  EXPECT_EQ(ds.Campo("Id_A03")->AsString(), "NFe" + chave);
  // The number typed as 123 is written back padded to eight digits, so that the field, the XML and
  // the key agree.
  EXPECT_EQ(ds.Campo("cNF_B03")->AsString(), "00000123");
  // The key has 44 digits; position 43, counted from zero, is the last one, the check digit.
  EXPECT_EQ(ds.Campo("cDV_B23")->AsString(), chave.substr(43));
  EXPECT_TRUE(ValidaAutenticidadeDV(chave, TVersaoManual::vm60));
  const std::string& xml = ds.LoteNFe()[0];
  // rfind with start 0 matches at the very beginning or not at all, so this also proves that
  // nothing precedes infNFe in the lote entry.
  EXPECT_EQ(xml.rfind("<infNFe Id=\"NFe" + chave + "\" versao=\"", 0), 0u) << xml;
  EXPECT_EQ(GetValueTag("cDV", xml), chave.substr(43));
  EXPECT_EQ(GetValueTag("cNF", xml), "00000123");
}

INSTANTIATE_TEST_SUITE_P(Issuers, Chave, ::testing::ValuesIn(kChaves),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(DataSets, Layout310NeverReadsTheIssuerCpfForTheKey) {
  TNota nota = test::NotaPadrao(V::pl_008a);
  nota.nota.push_back({"CNPJ_C02", ""});
  nota.nota.push_back({"CPF_C02a", "12345678909"});
  TkroNFeDataSets ds;
  ds.SetVersaoEsquema(V::pl_008a);
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_008a));
  test::Digitar(ds, nota);
  // The CPF that suffices for pl_009 in case CPF400 is ignored here. With the CNPJ empty no
  // document is left for the key, and Salvar throws before adding to the lote.
  EXPECT_THROW(ds.Salvar(), EkroNFeCheckParams);
  EXPECT_EQ(ds.LoteNFe().Count(), 0);
}

// ---- field lookups -------------------------------------------------------------------

TEST_F(DataSets, CampoByPositionReadsTheRecPlaces) {
  TkroNFeDataSets ds;
  // No dictionary is loaded for either call. The empty group is reported first, so that check
  // comes before the one for loaded groups.
  EXPECT_EQ(Mensagem<EkroNFeCheckParams>([&] { ds.Campo("", 3); }),
            "O Grupo deve ser informado para encontrar o campo desejado.");
  EXPECT_EQ(Mensagem<EkroNFeCheckParams>([&] { ds.Campo("B", 3); }),
            "Não existem DataSets carregados. Verifique se o XMLDicionário foi informado.");

  // The shipped places are taken out: the test sets its own.
  std::string dic =
      std::regex_replace(ReadFileBytes(test::DicionarioDe(V::pl_009)), std::regex(" rec=\"[^\"]*\""), "");
  // One field may hold places in several groups, written as group=position pairs parted by commas.
  dic = StringReplace(dic, "nome=\"natOp_B04\"", "nome=\"natOp_B04\" rec=\"B=3,C=7\"");
  // The blank after the equals sign is deliberate: the pair "B= 5" must not match position 5, as
  // the lookup below shows.
  dic = StringReplace(dic, "nome=\"nNF_B08\"", "nome=\"nNF_B08\" rec=\"B= 5\"");
  std::string path = Dir() + "NFeDataSets.xml";
  WriteFileBytes(path, dic);
  ds.SetXMLDicionario(path);
  // The group letter is matched without regard to case, and so is the field name in the lookup at
  // the end.
  EXPECT_EQ(ds.Campo("b", 3)->FieldName(), "natOp_B04");
  EXPECT_EQ(ds.Campo("C", 7)->Rec(), "B=3,C=7");
  EXPECT_EQ(Mensagem<EkroDataSetFieldNotFoundException>([&] { ds.Campo("B", 5); }),
            "Não foi encontrado campo configurado para o Grupo B na posição 5");
  EXPECT_EQ(ds.Campo("finnfe_b25")->FieldName(), "finNFe_B25");
}

TEST_F(DataSets, LogFolderIsCreated) {
  TkroNFeDataSets ds;
  // Two levels that do not exist yet, so the whole chain has to be created, not just the last
  // folder.
  std::string folder = Dir() + "logs/deep/";
  ds.SetDiretorioLogErro(folder);
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_EQ(ds.DiretorioLogErro(), folder);
  EXPECT_THROW(ds.SetDiretorioLogErro(""), EOSError);
}

// ---- the lote list belongs to the document ------------------------------------------------

TEST_F(DataSets, AHostListIsCopiedNotAdopted) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  {
    // The list dies at the end of this block, before Salvar. Had the component kept a reference to
    // it, the append would touch freed memory.
    auto host = std::make_unique<TStringList>();
    host->Add("<infNFe>anterior</infNFe>");
    ds.SetLoteNFe(*host);
    // Added after the handover, so it must not show up: the final count of 2 is "anterior" plus
    // the saved note.
    host->Add("depois");
  }  // the host frees its list
  test::Digitar(ds, test::NotaPadrao(V::pl_009));
  ds.Salvar();
  ASSERT_EQ(ds.LoteNFe().Count(), 2);
  EXPECT_EQ(ds.LoteNFe()[0], "<infNFe>anterior</infNFe>");
}

// ---- rules around Salvar ---------------------------------------------------------------------

// Rejects a note whose natOp is "REJEITAR"; completes infCpl.
class TRegraRejeicao : public TkroNFeRule {
 public:
  // The four arguments are the rule name, the field, the code and the text; they come back in that
  // message as "[GB04]: 999 - Natureza rejeitada." followed by the field to check.
  TRegraRejeicao() : TkroNFeRule("GB04", "natOp_B04", "999", "Natureza rejeitada") {}
  void execute() override {
    TkroNFeRule::execute();
    if (DataSet()->Campo("natOp_B04")->AsString() == "REJEITAR") FalharValidacao();
  }
};

// Changes the note and never rejects it, so its effect can be seen only in the XML that is written
// afterwards.
class TRegraComplemento : public TkroNFeRule {
 public:
  TRegraComplemento() : TkroNFeRule("Velmora9", "", "", "") {}
  void execute() override {
    TkroNFeRule::execute();
    DataSet()->Campo("infCpl_Z03")->SetAsString("COMPLETADO");
  }
};

// Puts one rule in each of the two sets, so a test can tell by the result which switch brought a
// set into play. AddRule takes ownership of the rule.
class TControllerTeste : public TkroControllerRulesNFe {
 public:
  void LoadRulesVelmora() override { AddRule(std::make_unique<TRegraComplemento>()); }
  void LoadRulesWebSefaz() override { AddRule(std::make_unique<TRegraRejeicao>()); }
};

class TDataSetsComRegras : public TkroNFeDataSets {
 protected:
  // Replaces the component's own catalogue with the test rules; the caller owns the controller
  // returned.
  std::unique_ptr<TkroControllerRulesNFe> CreateControllerRules() override {
    return std::make_unique<TControllerTeste>();
  }
};

TEST_F(DataSets, CompletionRulesChangeTheNoteBeforeItIsWritten) {
  TDataSetsComRegras ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  ds.SetValidaRegrasNegocioVelmora(true);
  test::Digitar(ds, test::NotaPadrao(V::pl_009));
  ds.Salvar();
  EXPECT_NE(ds.LoteNFe()[0].find("<infAdic><infCpl>COMPLETADO</infCpl></infAdic>"), std::string::npos);
}

TEST_F(DataSets, ARejectedNoteLeavesTheLoteAndACorrectedRetryAddsItOnce) {
  TDataSetsComRegras ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  ds.SetValidaRegrasNegocio(true);
  TNota nota = test::NotaPadrao(V::pl_009);
  nota.nota.push_back({"natOp_B04", "REJEITAR"});
  test::Digitar(ds, nota);
  std::string msg = Mensagem<EkroNFeRuleException>([&] { ds.Salvar(); });
  EXPECT_EQ(msg, "[GB04]: 999 - Natureza rejeitada.\r\nVerifique o Campo: natOp_B04");
  EXPECT_EQ(ds.LoteNFe().Count(), 0);

  // The refused note is still in the groups. B is put into edit, one field is corrected, and the
  // same note is saved without a new Incluir.
  ds.B()->Edit();
  ds.Campo("natOp_B04")->SetAsString("VENDA");
  ds.Salvar();
  ASSERT_EQ(ds.LoteNFe().Count(), 1);
  EXPECT_EQ(GetValueTag("natOp", ds.LoteNFe()[0]), "VENDA");
}

TEST_F(DataSets, RulesAreOffUnlessTheHostTurnsThemOn) {
  TDataSetsComRegras ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  TNota nota = test::NotaPadrao(V::pl_009);
  nota.nota.push_back({"natOp_B04", "REJEITAR"});
  test::Digitar(ds, nota);
  ds.Salvar();
  EXPECT_EQ(ds.LoteNFe().Count(), 1);
  // The note would fail the rejecting rule and be changed by the completing one; being saved
  // unchanged shows that both sets are off by default.
  EXPECT_EQ(ds.LoteNFe()[0].find("COMPLETADO"), std::string::npos);
}

// Uses the plain component, so its own controller is at work instead of TControllerTeste. With
// both switches on, the standard note must still be saved once.
TEST_F(DataSets, TheCatalogueOfLayout400IsEmpty) {
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::DicionarioDe(V::pl_009));
  ds.SetValidaRegrasNegocio(true);
  ds.SetValidaRegrasNegocioVelmora(true);
  test::Digitar(ds, test::NotaPadrao(V::pl_009));
  ds.Salvar();
  EXPECT_EQ(ds.LoteNFe().Count(), 1);
}

}  // namespace
}  // namespace kro
