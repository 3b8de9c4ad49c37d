/*
 * Drives TkroXMLDataSetNFe from dictionary text to posted records. A test writes a small XML
 * dictionary to a temporary folder and loads it, which builds the groups and fields that later
 * calls look up by name. Incluir then starts a record in the groups that have no master, and
 * IncluirPart, SalvarPart or Post settle it, with validation on posting. Handle counters live in
 * the engine object, so they outlast a reload but not the engine. Where MessageOf is used, the
 * full message text is compared, so wording and accents count as behaviour.
 */
#include "datasets/kroXMLDataSetNFe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kroNFeException.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

using Strings = std::vector<std::string>;

// A small dictionary with the shapes the engine must handle: note-level
// groups, a three-level item chain H -> DI -> ADI, a volume with its seals.
constexpr const char* kDictionary = R"(<?xml version="1.0" encoding="UTF-8"?>
<NFe>
  <!-- comments and blanks between elements do not count -->
  <A>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="versao_A02" tamanho="4" visible="s" display="Versão do leiaute"/>
      <campo nome="Id_A03" tamanho="47" visible="s"/>
    </campos>
    <link/>
  </A>
  <B>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="cUF_B02" tamanho="3" visible="s" tpnode="elemento" enum="35,41,AB" dica="Código da UF"/>
      <campo nome="natOp_B04" tamanho="60" visible="s" tpnode="elemento" requerido="s" display="Natureza da operação"/>
      <campo nome="dhEmi_B09" visible="s" tpnode="elemento"/>
      <campo nome="verProc_B27" tamanho="20" visible="s" tpnode="elemento"/>
    </campos>
    <link/>
  </B>
  <C>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="xNome_C03" tamanho="60" visible="S" tpnode="elemento" requerido="S"/>
      <campo nome="obs_C99" tamanho="5" visible="s" tpnode="elemento" requerido="s" dica="Preencha"/>
      <campo nome="dup_Z01" tamanho="5" visible="s" tpnode="elemento"/>
    </campos>
    <link/>
  </C>
  <H>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="nItem_H02" tamanho="3" visible="s"/>
      <campo nome="dup_Z01" tamanho="5" visible="s" tpnode="elemento"/>
    </campos>
    <link/>
  </H>
  <I>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="hH"/>
      <campo nome="xProd_I04" tamanho="120" visible="s" tpnode="elemento"/>
    </campos>
    <link mastersource="H" masterfield="handle" keyfield="hH"/>
  </I>
  <DI>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="hH"/>
      <campo nome="nDI_I19" tamanho="12" visible="s" tpnode="elemento"/>
      <campo nome="xProd_I04" tamanho="120" visible="s" tpnode="elemento"/>
    </campos>
    <link mastersource="H" masterfield="handle" keyfield="hH"/>
  </DI>
  <ADI>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="hDI"/>
      <campo nome="nAdicao_I26" tamanho="3" visible="s" tpnode="elemento"/>
    </campos>
    <link mastersource="DI" masterfield="handle" keyfield="hDI"/>
  </ADI>
  <VOL>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="qVol_X27" tamanho="15" visible="s" tpnode="elemento"/>
    </campos>
    <link/>
  </VOL>
  <LACRE>
    <campos>
      <campo nome="handle" tamanho="10"/>
      <campo nome="hVOL"/>
      <campo nome="nLacre_X34" tamanho="60" visible="s" tpnode="elemento"/>
    </campos>
    <link mastersource="VOL" masterfield="handle" keyfield="hVOL"/>
  </LACRE>
  <naoAchado>
    <campos><campo nome="handle" tamanho="10"/></campos>
    <link/>
  </naoAchado>
</NFe>
)";

class Engine : public test::TempDirTest {
 protected:
  // Returns the full path because the failure messages quote it. Dir() is joined with no
  // separator, so it has to end in one for the file to land inside the folder.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = Dir() + name;
    WriteFileBytes(path, text);
    return path;
  }
  // The file name is fixed, so a second Load in one test rewrites the same path. The engine must
  // then follow the new content and not what it read from that path before.
  void Load(TkroXMLDataSetNFe& engine, const std::string& text = kDictionary) {
    engine.SetXMLDicionario(Write("dic.xml", text));
  }
  // Campo searches the groups in order and stops at the first holding the name. For a name in
  // several groups, such as handle or xProd_I04, go through FindDataSet instead.
  static std::string Value(TkroXMLDataSetNFe& e, const char* field) { return e.Campo(field)->AsString(); }
  // The field's group needs a record in insert or edit state, so Incluir, IncluirPart or Edit has
  // to come first.
  static void Set(TkroXMLDataSetNFe& e, const char* field, const char* value) {
    e.Campo(field)->SetAsString(value);
  }
  // Values of a field of a group over the records in view.
  static Strings Column(TXmlDataSetNFe& group, const char* field) {
    Strings values;
    // The walk moves the cursor and ends on the last record, so a caller that goes on to read a
    // detail of this group has to position it again, as the three-level test does with
    // di->First().
    for (group.First(); !group.Eof(); group.Next()) values.push_back(group.FieldByName(field).AsString());
    return values;
  }
};

using test::MessageOf;

TEST_F(Engine, DictionaryAttributesBuildTheFields) {
  TkroXMLDataSetNFe e;
  Load(e);
  // Each child of the root is a group, even ADI and LACRE: their depth comes from the link node,
  // not from XML nesting.
  ASSERT_EQ(e.ListDataSets().size(), 10u);
  EXPECT_EQ(e.ListDataSets()[0]->Name(), "A");

  TXmlDataSetNFe* b = e.FindDataSet("B");
  EXPECT_EQ(b->FieldCount(), 5);
  TXmlFieldNFe* uf = e.Campo("cUF_B02");
  EXPECT_EQ(uf->Name(), "BcUF_B02");  // component name: group + field
  EXPECT_EQ(uf->TpNode(), "elemento");
  EXPECT_EQ(uf->Dica(), "Código da UF");
  // The comma list becomes one item per line, and the last item also ends in a line break.
  EXPECT_EQ(uf->GetEnumText(), "35\r\n41\r\nAB\r\n");
  EXPECT_EQ(uf->DisplayLabel(), "cUF_B02");  // no display: the field name
  EXPECT_EQ(e.Campo("natOp_B04")->DisplayLabel(), "Natureza da operação");
  EXPECT_TRUE(e.Campo("natOp_B04")->Required());
  EXPECT_EQ(e.Campo("dhEmi_B09")->Size(), 60);  // tamanho of the node before
  EXPECT_EQ(e.Campo("Id_A03")->TpNode(), "");   // attribute
  // Without a visible attribute the field is hidden. IncluirPart relies on this: a hidden field
  // such as the handle does not count as data when it decides whether to keep a record.
  EXPECT_FALSE(e.FindDataSet("A")->FieldByName("handle").Visible());

  // Booleans are true only for a lower-case "s".
  EXPECT_FALSE(e.Campo("xNome_C03")->Visible());
  EXPECT_FALSE(e.Campo("xNome_C03")->Required());
  EXPECT_TRUE(e.Campo("obs_C99")->Visible());

  // The product description in group I has room for its escaped text.
  TXmlFieldNFe& prodI = *e.FindDataSet("I")->FindXmlField("xProd_I04");
  // 120 x 6 = 720, enough if each character becomes a six-character escape, as a quotation mark
  // does. The dictionary's own 120 stays available as the mapped size. The same field name in DI
  // is not widened and maps to 0, so the group matters as well as the name.
  EXPECT_EQ(prodI.Size(), 720);
  EXPECT_EQ(prodI.TamanhoMapeadoDataSet(), 120);
  TXmlFieldNFe& prodDI = *e.FindDataSet("DI")->FindXmlField("xProd_I04");
  EXPECT_EQ(prodDI.Size(), 120);
  EXPECT_EQ(prodDI.TamanhoMapeadoDataSet(), 0);

  TXmlDataSetNFe* adi = e.FindDataSet("adi");
  // Loading stores these names from the link node; whether the groups really filter by their
  // master is switched separately with SetActiveMasterSource.
  EXPECT_EQ(adi->XMLMasterSource(), "DI");
  EXPECT_EQ(adi->XMLMasterField(), "handle");
  EXPECT_EQ(adi->XMLKeyField(), "hDI");
  EXPECT_EQ(e.FindDataSet("A")->XMLMasterSource(), "");
  EXPECT_EQ(e.FindDataSet("I")->FindXmlField("hH")->Size(), 10);  // inherited tamanho
}

TEST_F(Engine, AbsentNomeAndTamanhoRepeatThePreviousNode) {
  TkroXMLDataSetNFe e;
  // The short element names work because a group is read by position: its first child holds the
  // fields and its second is the link.
  Load(e, R"(<d><G><f><c nome="a_G01" visible="s"/></f><l/></G>
              <K><f><c tamanho="4"/></f><l/></K></d>)");
  EXPECT_EQ(e.Campo("a_G01")->Size(), 0);                         // no tamanho before it
  EXPECT_EQ(e.FindDataSet("K")->FieldByName("a_G01").Size(), 4);  // nome carried into the next group
  // Within one group the repeated name is a duplicate field.
  EXPECT_THROW(Load(e, R"(<d><G><f><c nome="a_G01"/><c tamanho="3"/></f><l/></G></d>)"), EDatabaseError);
}

TEST_F(Engine, DictionaryFailures) {
  TkroXMLDataSetNFe e;
  e.SetDiretorioLogErro(Dir());
  std::string missing = Dir() + "nada.xml";
  EXPECT_EQ(MessageOf<EkroDataSetFileNotFoundException>([&] { e.SetXMLDicionario(missing); }),
            "Arquivo: " + missing + " não encontrado.");
  std::string bad = Write("bad.xml", "<d><A>");
  EXPECT_EQ(MessageOf<EkroDataSetLoadTemplateException>([&] { e.SetXMLDicionario(bad); }),
            "Erro no arquivo " + bad + " .");
  // Well formed and with a group of the right shape, so the document type declaration alone causes
  // the refusal.
  std::string doctype = Write("dtd.xml", R"(<!DOCTYPE d [<!ENTITY x "xx">]><d><A><f/><l/></A></d>)");
  EXPECT_EQ(MessageOf<EkroDataSetLoadTemplateException>([&] { e.SetXMLDicionario(doctype); }),
            "Erro no arquivo " + doctype + " .");

  // A group without its link node stops the load; the groups before it stay.
  std::string oneChild = Write(
      "one.xml", R"(<d><A><f><c nome="handle" tamanho="3"/></f><l/></A><B><f/></B><C><f/><l/></C></d>)");
  EXPECT_EQ(MessageOf<EkroDataSetLoadTemplateException>([&] { e.SetXMLDicionario(oneChild); }),
            "Erro ao criar lista de datasets.");
  // C is complete but comes after the failing B, so it is not reached.
  ASSERT_EQ(e.ListDataSets().size(), 1u);
  EXPECT_EQ(e.ListDataSets()[0]->Name(), "A");
  EXPECT_TRUE(FileExists(Dir() + "nfe_exception.log"));  // logged in the component's folder

  // These two errors keep their own types instead of becoming a template exception: a group with
  // no children at all, and a group name with a hyphen, which cannot serve as a component name.
  EXPECT_THROW(e.SetXMLDicionario(Write("empty.xml", "<d><A/></d>")), EXMLDocError);
  EXPECT_THROW(e.SetXMLDicionario(Write("ident.xml", "<d><a-b><f/><l/></a-b></d>")), EComponentError);

  // A size that is no number stops the load at its field, each time the
  // same dictionary is loaded again.
  std::string size = Write("size.xml", R"(<d><A><f><c nome="handle" tamanho="3"/></f><l/></A>
                                          <B><f><c nome="x_B01" tamanho="9z"/></f><l/></B></d>)");
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(e.SetXMLDicionario(size), EConvertError);
    // A is complete and stays, B is dropped with its bad field. The count is still 1 on the second
    // pass because a load replaces the earlier groups instead of adding to them.
    ASSERT_EQ(e.ListDataSets().size(), 1u);
  }
}

TEST_F(Engine, ADictionaryLoadedAgainBuildsTheSameGroups) {
  // Absent nome and tamanho carry over from the node before, across groups.
  std::string dic = Write("carry.xml", R"(<d><A><f><c nome="handle" tamanho="3"/><c nome="a_A01" tamanho="7"
                                                requerido="s" visible="s" tagvazia="s"/></f><l/></A>
      <B><f><c tamanho="4"/><c nome="handle"/></f><l mastersource="A" masterfield="handle" keyfield="handle"/></B></d>)");
  for (int i = 0; i < 2; ++i) {
    // A new engine on each pass, so the second result cannot lean on groups or carried values left
    // in the first engine.
    TkroXMLDataSetNFe e;
    e.SetXMLDicionario(dic);
    TXmlDataSetNFe& b = *e.FindDataSet("B");
    // B's first node has no nome and takes a_A01 from the last node of A, with its own size 4. The
    // second names handle but has no tamanho, so it takes that 4, not the 3 that handle has in A.
    ASSERT_EQ(b.FieldCount(), 2);
    EXPECT_EQ(b.Fields(0).FieldName(), "a_A01");
    EXPECT_EQ(b.Fields(0).Name(), "Ba_A01");
    EXPECT_EQ(b.Fields(0).Size(), 4);
    EXPECT_EQ(b.Fields(1).FieldName(), "handle");
    EXPECT_EQ(b.Fields(1).Size(), 4);
    EXPECT_EQ(b.XMLMasterSource(), "A");
    // Both groups now hold a_A01; Campo returns the one in A, the node that carries the flags.
    const TXmlFieldNFe& a = *e.Campo("a_A01");
    EXPECT_TRUE(a.Required() && a.Visible() && a.GeraTagVazia());
  }
}

TEST_F(Engine, GroupsAndFieldsAreFoundWithoutRegardToCase) {
  TkroXMLDataSetNFe e;
  // With nothing loaded the name search just finds no field. The overload taking a group and
  // position reports the unloaded dictionary instead.
  EXPECT_EQ(MessageOf<EkroDataSetFieldNotFoundException>([&] { e.Campo("dhEmi_B09"); }),
            "Campo dhEmi_B09 não encontrado");
  Load(e);
  EXPECT_EQ(e.FindDataSet("vol")->Name(), "VOL");
  // kDictionary does hold a group spelled this way. The name sought is folded to upper case, as
  // the message shows, so a group is reachable here only if its own name is in upper case.
  EXPECT_EQ(MessageOf<EkroDataSetException>([&] { e.FindDataSet("naoAchado"); }),
            "Parte NAOACHADO não encontrada.");
  EXPECT_EQ(e.Campo("DHEMI_B09")->FieldName(), "dhEmi_B09");
  EXPECT_EQ(e.Campo("dup_z01")->DataSet(), e.FindDataSet("C"));  // the first group holding it
  EXPECT_EQ(MessageOf<EkroDataSetFieldNotFoundException>([&] { e.Campo("semCampo_X1"); }),
            "Campo semCampo_X1 não encontrado");
}

TEST_F(Engine, IncluirStartsEveryNoteLevelGroupAndHandlesRunAcrossNotes) {
  TkroXMLDataSetNFe e;
  Load(e);
  e.Incluir();
  for (const auto& group : e.ListDataSets()) {
    // Groups with a master stay in browse: their records are started one by one with IncluirPart,
    // under a master record.
    bool noteLevel = group->XMLMasterSource().empty();
    EXPECT_EQ(group->State(), noteLevel ? TDataSetState::dsInsert : TDataSetState::dsBrowse) << group->Name();
    EXPECT_EQ(group->TotalRecordCount(), 0) << group->Name();
  }
  TXmlDataSetNFe* vol = e.FindDataSet("VOL");
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "1");
  // Gives record 1 some visible data, so IncluirPart posts it before starting the record with
  // handle 2.
  Set(e, "qVol_X27", "3");
  e.IncluirPart("VOL");
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "2");

  e.Incluir();  // a new note: emptied, handles go on
  EXPECT_EQ(vol->TotalRecordCount(), 0);
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "3");
  Load(e);  // reloading keeps the counters
  // The load built new group objects, so the pointer taken before it must not be used any more.
  vol = e.FindDataSet("VOL");
  e.Incluir();
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "4");
  // With false the call only reads the counter; with true it advances it and returns the new
  // value.
  EXPECT_EQ(e.GetHandle(*vol, false), 4);
}

// Counters belong to group names: a renamed group counts under its new name,
// its old name's count waits for it, and restarting counts from zero.
TEST_F(Engine, HandleCountersFollowTheGroupNameAndRestartWithTheGroups) {
  TkroXMLDataSetNFe e;
  Load(e);
  e.Incluir();
  TXmlDataSetNFe* vol = e.FindDataSet("VOL");
  e.Incluir();
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "2");
  // VOL has counted to 2 by now. VOLUMES starts at 1, and after the name is changed back VOL goes
  // on with 3.
  vol->SetName("VOLUMES");
  e.Incluir();
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "1");
  vol->SetName("VOL");
  e.Incluir();
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "3");
  EXPECT_EQ(e.GetHandle(*vol, true), 4);
  // Only the counting restarts; the groups stay, which is why vol can still be used below.
  e.Reiniciar();
  e.Incluir();
  EXPECT_EQ(vol->FieldByName("handle").AsString(), "1");
  // Another set's counter is its own, whichever asked first.
  TkroXMLDataSetNFe outro;
  // This engine has no dictionary and is handed a group of the other one: the count is kept per
  // engine under the group's name, not in the group, so e still stands at 1.
  EXPECT_EQ(outro.GetHandle(*vol, true), 1);
  EXPECT_EQ(e.GetHandle(*vol, false), 1);
  EXPECT_EQ(outro.GetHandle(*vol, false), 1);
}

TEST_F(Engine, IncluirPartCancelsAHandleOnlyRecordAndPostsOneWithAValue) {
  TkroXMLDataSetNFe e;
  Load(e);
  e.Incluir();
  TXmlDataSetNFe* vol = e.FindDataSet("VOL");
  e.IncluirPart("vol");  // the record from Incluir holds only its handle: cancelled
  EXPECT_EQ(vol->TotalRecordCount(), 0);
  Set(e, "qVol_X27", " ");  // a blank counts as data
  e.IncluirPart("VOL");
  EXPECT_EQ(vol->TotalRecordCount(), 1);
  // Unlike IncluirPart, SalvarPart does not drop a record without data, and it starts no new one,
  // so the next call finds nothing to post.
  e.SalvarPart("VOL");  // handle only again: posted as it is
  EXPECT_EQ(vol->TotalRecordCount(), 2);
  e.SalvarPart("VOL");  // nothing pending
  EXPECT_EQ(vol->TotalRecordCount(), 2);

  // The post validates: a required field left empty keeps the record pending.
  TXmlDataSetNFe* c = e.FindDataSet("C");
  // The required obs_C99 is empty and still nothing is thrown: the check for data comes first, and
  // a cancelled record is not validated.
  e.IncluirPart("C");  // nothing visible filled (xNome_C03 is not visible): cancelled
  EXPECT_EQ(c->TotalRecordCount(), 0);
  // One visible value makes the record worth posting, so the empty obs_C99 now raises the error.
  Set(e, "dup_Z01", "x");
  EXPECT_THROW(e.IncluirPart("C"), EkroDataSetException);
  EXPECT_EQ(c->State(), TDataSetState::dsInsert);
  EXPECT_EQ(Value(e, "dup_Z01"), "x");
  Set(e, "obs_C99", "ok");
  e.IncluirPart("C");
  EXPECT_EQ(c->TotalRecordCount(), 1);
  EXPECT_EQ(c->State(), TDataSetState::dsInsert);
}

TEST_F(Engine, PostChecksRequiredFieldsAndAllowedValues) {
  TkroXMLDataSetNFe e;
  e.SetDiretorioLogErro(Dir());
  Load(e);
  e.Incluir();
  TXmlDataSetNFe* b = e.FindDataSet("B");
  // C keeps the record from Incluir untouched until the last check. xNome_C03 is empty too, but
  // its upper-case "S" does not make it required, so obs_C99 is the field reported.
  TXmlDataSetNFe* c = e.FindDataSet("C");

  struct Case {
    const char* field;
    const char* value;
    const char* message;  // empty: accepted
  };
  // The order matters, as all cases share one record of B. "Venda" must be accepted before the
  // cUF_B02 cases, or they would fail on natOp_B04 instead. Blanks count as empty for a required
  // field but are not trimmed for the list, so " 35" is refused although 35 is allowed.
  const Case cases[] = {
      {"natOp_B04", "  ", "O Campo [natOp_B04] referente a [Natureza da operação] deve ser preenchido."},
      {"natOp_B04", "Venda", ""},
      {"cUF_B02", "35", ""},
      {"cUF_B02", "ab", ""},  // letter case ignored
      {"cUF_B02", "", ""},    // empty passes the list
      {"cUF_B02", "43", "Conteúdo 43 é inválido para o campo cUF_B02 [cUF_B02]. Dica: Código da UF"},
      {"cUF_B02", " 35", "Conteúdo  35 é inválido para o campo cUF_B02 [cUF_B02]. Dica: Código da UF"},
  };
  for (const auto& k : cases) {
    Set(e, k.field, k.value);
    if (*k.message) {
      EXPECT_EQ(MessageOf<EkroDataSetException>([&] { b->Post(); }), k.message) << k.field << "=" << k.value;
      // The state is insert until the first accepted post and edit afterwards, so the check only
      // asks that the record is still pending.
      EXPECT_NE(b->State(), TDataSetState::dsBrowse);
      EXPECT_EQ(Value(e, k.field), k.value);
    } else {
      b->Post();
      // Opens the posted record again, so the next case can write to it.
      b->Edit();
    }
  }
  // A hint follows the final period.
  EXPECT_EQ(MessageOf<EkroDataSetException>([&] { c->Post(); }),
            "O Campo [obs_C99] referente a [obs_C99] deve ser preenchido. Dica: Preencha");
}

TEST_F(Engine, PostingAnyGroupDefaultsTheApplicationVersion) {
  TkroXMLDataSetNFe e;
  Load(e);
  e.Incluir();
  // B is still pending here; posting A writes the default into B's record.
  e.FindDataSet("A")->Post();
  EXPECT_EQ(Value(e, "verProc_B27"), "Versao Aplicativo9");
  // natOp_B04 is required, so B could not be posted without it.
  Set(e, "natOp_B04", "Venda");
  e.FindDataSet("B")->Post();
  e.FindDataSet("B")->Edit();
  Set(e, "verProc_B27", "meu 1.0");
  // The default fills only an empty field: posting another group leaves the value set by hand.
  e.FindDataSet("VOL")->Post();
  EXPECT_EQ(Value(e, "verProc_B27"), "meu 1.0");
  EXPECT_EQ(e.VerificaCampoVerProc(), "meu 1.0");
}

TEST_F(Engine, DetailsFollowTheirMastersThroughThreeLevels) {
  TkroXMLDataSetNFe e;
  Load(e);
  // Switched on before any detail is added, because the link is what gives a new detail its
  // master's handle.
  e.SetActiveMasterSource(true);
  e.Incluir();
  TXmlDataSetNFe* h = e.FindDataSet("H");
  TXmlDataSetNFe* di = e.FindDataSet("DI");
  TXmlDataSetNFe* adi = e.FindDataSet("ADI");
  // Two items, each with declarations and additions.
  for (int item = 1; item <= 2; ++item) {
    // For the first item this cancels the record Incluir started, which holds only a handle. For
    // the second, the next-level loop has run but H is still pending with its nItem_H02, so it is
    // posted first.
    e.IncluirPart("H");
    Set(e, "nItem_H02", IntToStr(item).c_str());
    // Item 1 gets one declaration and item 2 gets two, each with two additions. The numbers encode
    // the place: item 2, declaration 2, addition 1 gives 200 + 20 + 1 = 221.
    for (int d = 1; d <= item; ++d) {
      e.IncluirPart("DI");
      EXPECT_EQ(di->FieldByName("hH").AsString(), h->FieldByName("handle").AsString());
      di->FieldByName("nDI_I19").SetAsString("DI" + IntToStr(item) + IntToStr(d));
      for (int a = 1; a <= 2; ++a) {
        e.IncluirPart("ADI");
        EXPECT_EQ(adi->FieldByName("hDI").AsString(), di->FieldByName("handle").AsString());
        adi->FieldByName("nAdicao_I26").SetAsString(IntToStr(item * 100 + d * 10 + a));
      }
      // Saved from the innermost level outwards, so an addition is stored while its declaration is
      // still the current record.
      e.SalvarPart("ADI");
    }
    e.SalvarPart("DI");
  }
  e.SalvarPart("H");

  h->First();
  EXPECT_EQ(Column(*di, "nDI_I19"), (Strings{"DI11"}));
  di->First();
  EXPECT_EQ(Column(*adi, "nAdicao_I26"), (Strings{"111", "112"}));
  h->Next();
  EXPECT_EQ(Column(*di, "nDI_I19"), (Strings{"DI21", "DI22"}));
  di->Last();
  EXPECT_EQ(Column(*adi, "nAdicao_I26"), (Strings{"221", "222"}));

  e.SetActiveMasterSource(false);
  // Without the links the whole tables are in view: 1 + 2 declarations and 3 x 2 additions.
  EXPECT_EQ(di->RecordCount(), 3);
  EXPECT_EQ(adi->RecordCount(), 6);
  // Reloading keeps the switch: the new groups are linked again.
  Load(e);
  EXPECT_TRUE(e.ActiveMasterSource() == false);
  e.SetActiveMasterSource(true);
  Load(e);
  // The link is set up by the load itself; neither VOL nor LACRE has a record yet.
  EXPECT_TRUE(e.FindDataSet("LACRE")->Linked());
}

// A descendant whose fields carry the text-layout positions.
class TRecField : public TXmlFieldNFe {
 public:
  std::string GetRec() const override { return Rec; }
  std::string Rec;
};
// Adds an attribute to the dictionary through two hooks: one supplies the field class, the other
// fills it from the node being read.
class TRecEngine : public TkroXMLDataSetNFe {
 public:
  // The fields this engine builds come from here, which is what makes the static_cast to TRecField
  // below valid.
  std::unique_ptr<TXmlFieldNFe> CreateXmlField(TXmlDataSetNFe&) override {
    return std::make_unique<TRecField>();
  }
  void GetAtributosComplementares(const TDicNode& node, TXmlFieldNFe& field) override {
    TkroXMLDataSetNFe::GetAtributosComplementares(node, field);
    // A node without rec leaves the text empty; unlike nome and tamanho, it is not carried over
    // from the node before.
    if (const std::string* rec = node.Attribute("rec")) static_cast<TRecField&>(field).Rec = *rec;
  }
};

TEST_F(Engine, FieldByGroupAndPosition) {
  TRecEngine e;
  // Nothing is loaded yet either, so this also fixes the order of the checks: the empty group is
  // reported before the missing dictionary.
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([&] { e.Campo("", 3); }),
            "O Grupo deve ser informado para encontrar o campo desejado.");
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([&] { e.Campo("B", 3); }),
            "Não existem DataSets carregados. Verifique se o XMLDicionário foi informado.");
  Load(e, R"(<d><B><f><c nome="handle" tamanho="3"/><c nome="a_B01" rec="X=1,B=3,C=7"/>
                     <c nome="b_B02" rec="B= 4"/></f><l/></B></d>)");
  EXPECT_EQ(e.Campo("b", 3)->FieldName(), "a_B01");
  // The letter is matched against the pairs in rec, not against the groups loaded: no group C
  // exists here, and the field found belongs to B.
  EXPECT_EQ(e.Campo("C", 7)->FieldName(), "a_B01");
  // b_B02 has "B= 4" with a blank after the sign, which does not match position 4.
  EXPECT_EQ(MessageOf<EkroDataSetFieldNotFoundException>([&] { e.Campo("B", 4); }),
            "Não foi encontrado campo configurado para o Grupo B na posição 4");

  // The same file rewritten: the new places count, and of two fields at one
  // place the first in the dictionary.
  Load(e, R"(<d><B><f><c nome="handle" tamanho="3"/><c nome="a_B01" rec="C=7"/>
                     <c nome="b_B02" rec="B=3,B=4"/><c nome="c_B03" rec="B=4"/></f><l/></B></d>)");
  EXPECT_EQ(e.Campo("B", 3)->FieldName(), "b_B02");
  EXPECT_EQ(e.Campo("B", 4)->FieldName(), "b_B02");
  EXPECT_EQ(e.Campo("C", 7)->FieldName(), "a_B01");
  // X=1 stood only in the first text, so places from the earlier load are gone.
  EXPECT_THROW(e.Campo("X", 1), EkroDataSetFieldNotFoundException);
}

}  // namespace
}  // namespace kro
