/*
 * Writes master/detail datasets to XML text with SerializeTDataSourceList, reads them back with
 * DeserializeTDataSourceList and checks the resulting tables. TNotes supplies three linked
 * datasets, notes over items over lots, whose current rows decide where an appended detail row
 * belongs. Other tests give hand-made text to the reader alone, to see it refused with
 * EConvertError or to see that another spelling yields the same tables, compared through the
 * string that Dump builds. In those tables a row's Master is the zero-based index of its master
 * row, or -1 when it has none.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kroTestSupport.h"
#include "platform/base/kroVexaBase_DataSet.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

// Two notes with their items, and lots under the items; links by the note's
// ordinal, as the print data links them.
struct TNotes {
  // The datasets are declared before the sources because members are destroyed in reverse order,
  // so no source outlives the dataset it points to.
  TkroDataSet Dados, Itens, Lotes;
  TDataSource DsDados{&Dados}, DsItens{&Itens}, DsLotes{&Lotes};

  TNotes() {
    Dados.SetName("Dados");
    Dados.AddTextField("Nota");
    Dados.AddTextField("xNome");
    Dados.AddBlobField("ObsContribuinte", 20);
    Dados.CreateDataSet();
    Itens.SetName("DadosItens");
    Itens.AddTextField("Nota");
    Itens.AddTextField("Item");
    Itens.AddTextField("xProd");
    Itens.CreateDataSet();
    // Once linked, Itens shows only the rows whose Nota matches the current Dados row, so moving
    // Dados changes which items First and Last can reach.
    Itens.SetMasterSource(&DsDados);
    Itens.SetMasterFields("Nota");
    Itens.SetIndexFieldNames("Nota");
    Lotes.SetName("DadosLotes");
    Lotes.AddTextField("Item");
    Lotes.AddTextField("nLote");
    Lotes.CreateDataSet();
    Lotes.SetMasterSource(&DsItens);
    Lotes.SetMasterFields("Item");
    Lotes.SetIndexFieldNames("Item");
  }

  // Nota is not set on the items: an appended row takes it from the note just posted, through the
  // master link. Item carries the note as a prefix, "1" and "p2" giving "1.p2", so lots, which
  // link by Item alone, cannot match an item of another note.
  void Note(const std::string& nota, const std::string& nome, std::initializer_list<const char*> items) {
    Dados.Append();
    Dados.FieldByName("Nota").SetAsString(nota);
    Dados.FieldByName("xNome").SetAsString(nome);
    Dados.Post();
    for (const char* item : items) {
      Itens.Append();
      Itens.FieldByName("Item").SetAsString(nota + "." + item);
      Itens.FieldByName("xProd").SetAsString(item);
      Itens.Post();
    }
  }
};

TEST(DataSetSerialize, DetailRowsRecordTheirMasterRowDownEveryLevel) {
  TNotes n;
  n.Note("1", "A", {"p1", "p2"});
  n.Note("2", "B", {"q1"});
  n.Itens.First();
  n.Itens.Next();  // the lot belongs to item 1.p2
  n.Dados.First();
  // With Dados on note 1 the visible items are 1.p1 and 1.p2, so Last stops on 1.p2, and the lot
  // appended next is linked to that item.
  n.Itens.Last();
  n.Lotes.Append();
  n.Lotes.FieldByName("nLote").SetAsString("L9");
  n.Lotes.Post();

  auto tables = DeserializeTDataSourceList(SerializeTDataSourceList({&n.DsDados, &n.DsItens, &n.DsLotes}));
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].Name, "Dados");
  EXPECT_EQ(tables[1].MasterName, "Dados");
  EXPECT_EQ(tables[2].MasterName, "DadosItens");
  ASSERT_EQ(tables[1].Rows.size(), 3u);
  // The field was added as xProd, so this lookup also requires column names to match regardless of
  // case.
  const int product = tables[1].IndexOfColumn("XPROD");
  struct {
    int master;
    const char* product;
  } expected[] = {{0, "p1"}, {0, "p2"}, {1, "q1"}};
  // Items of all notes share one table in note order, and Master counts rows of Dados from zero:
  // q1 is the third item but hangs from the second note, hence 1.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tables[1].Rows[i].Master, expected[i].master) << i;
    EXPECT_EQ(tables[1].Rows[i].Values[static_cast<std::size_t>(product)], expected[i].product) << i;
  }
  ASSERT_EQ(tables[2].Rows.size(), 1u);
  EXPECT_EQ(tables[2].Rows[0].Master, 1);  // the second item row overall
  EXPECT_EQ(n.Dados.RecNo(), 1);           // cursors back on the first row
}

TEST(DataSetSerialize, MasterOutsideTheListIsWalkedButNotWritten) {
  TNotes n;
  n.Note("1", "A", {"p1"});
  n.Note("2", "B", {"q1", "q2"});
  auto tables = DeserializeTDataSourceList(SerializeTDataSourceList({&n.DsItens}));
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].Rows.size(), 3u);
  // q2 is the third item and belongs to note 2, so its index is 1 even though the Dados table
  // itself is absent from the result.
  EXPECT_EQ(tables[0].Rows[2].Master, 1);
}

TEST(DataSetSerialize, ValuesSurviveTheTripAndKindsAreKept) {
  TNotes n;
  // Holds 254 characters, one short of the limit: the ç added below is the 255th and stays, the é
  // is the 256th and goes. In UTF-8 the kept value takes 256 bytes, so the limit must count
  // characters, not bytes.
  const std::string text255(254, 'a');
  const std::string longBlob(9000, 'x');
  n.Dados.Append();
  n.Dados.FieldByName("Nota").SetAsString(text255 + "çé");  // 256 characters: cut to 255
  // A parser turns a raw CR LF into a single LF, so the CR survives only if written as a character
  // reference. The control character 1 has no valid form in XML 1.0 and is expected to be dropped.
  n.Dados.FieldByName("xNome").SetAsString("A & B <c> \"d\"\r\nlinha\tdois\x01");
  n.Dados.FieldByName("ObsContribuinte").SetAsString(longBlob);  // beyond the declared 20
  n.Dados.Post();

  auto tables = DeserializeTDataSourceList(SerializeTDataSourceList({&n.DsDados}));
  const auto& row = tables.at(0).Rows.at(0);
  EXPECT_EQ(row.Values[0], text255 + "ç");
  EXPECT_EQ(row.Values[1], "A & B <c> \"d\"\r\nlinha\tdois");
  EXPECT_EQ(row.Values[2], longBlob);
  EXPECT_FALSE(tables[0].Columns[0].Blob);
  EXPECT_EQ(tables[0].Columns[0].Size, 255);
  EXPECT_TRUE(tables[0].Columns[2].Blob);
  // The declared size of a blob is carried along as information and does not limit the value,
  // which came back with all 9000 characters.
  EXPECT_EQ(tables[0].Columns[2].Size, 20);
}

TEST(DataSetSerialize, ForeignTextIsRefused) {
  EXPECT_TRUE(DeserializeTDataSourceList("").empty());
  // In order: no XML at all, a wrong root, a size that is not a number, two values for one column,
  // and a master index of 1 where table A has only row 0.
  const char* bad[] = {
      "not xml",
      "<other/>",
      "<dataSources><dataSet name=\"A\"><field name=\"f\" kind=\"text\" size=\"x\"/></dataSet></dataSources>",
      "<dataSources><dataSet name=\"A\"><field name=\"f\" kind=\"text\" size=\"1\"/><r><v/><v/></r></dataSet>"
      "</dataSources>",
      "<dataSources><dataSet name=\"A\"><field name=\"f\" kind=\"text\" size=\"1\"/><r><v/></r></dataSet>"
      "<dataSet name=\"B\" master=\"A\"><field name=\"g\" kind=\"text\" size=\"1\"/><r m=\"1\"><v/></r>"
      "</dataSet></dataSources>",
  };
  for (const char* text : bad) {
    std::string message = test::MessageOf<EConvertError>([&] { DeserializeTDataSourceList(text); });
    EXPECT_NE(message.find("fontes de dados"), std::string::npos) << text;
    // The same faults in text that otherwise looks written by this writer.
    const std::string versioned =
        StringReplace(text, "<dataSources>", "<dataSources version=\"1\">", TReplaceFlag::ReplaceAll);
    message = test::MessageOf<EConvertError>([&] { DeserializeTDataSourceList(versioned); });
    EXPECT_NE(message.find("fontes de dados"), std::string::npos) << versioned;
  }
  const char* head =
      "<dataSources version=\"1\"><dataSet name=\"A\"><field name=\"f\" kind=\"text\" size=\"1\"/>";
  // Each row goes into an otherwise valid document, so the refusal can only come from the row: a
  // raw control character, a byte that is not UTF-8, an undeclared entity, an unclosed value.
  for (const char* row :
       {"<r><v>a\x01</v></r>", "<r><v>\xff</v></r>", "<r><v>&bogus;</v></r>", "<r><v>a</r>"}) {
    const std::string text = std::string(head) + row + "</dataSet></dataSources>";
    EXPECT_THROW(DeserializeTDataSourceList(text), EConvertError) << text;
  }
}

// Flattens the tables into one string so that a single comparison covers names, columns, master
// indexes and values; a row with Master 1 and value z becomes {1|z}.
std::string Dump(const std::vector<TDataSourceTable>& aTables) {
  std::string out;
  for (const auto& t : aTables) {
    out += "[" + t.Name + "|" + t.MasterName + "]";
    for (const auto& c : t.Columns)
      out += "(" + c.Name + (c.Blob ? " blob " : " text ") + std::to_string(c.Size) + ")";
    for (const auto& r : t.Rows) {
      out += "{" + std::to_string(r.Master);
      for (const auto& v : r.Values) out += "|" + v;
      out += "}";
    }
  }
  return out;
}

// Stored or hand-made text need not be laid out as the writer lays it out:
// every spelling of the same document reads the same.
TEST(DataSetSerialize, TextLaidOutOtherwiseReadsTheSame) {
  const std::string written =
      "<dataSources version=\"1\"><dataSet name=\"A &amp; B\"><field name=\"f\" kind=\"text\" size=\"3\"/>"
      "<field name=\"g\" kind=\"blob\" "
      "size=\"0\"/><r><v>x&lt;y&gt;&quot;&#13;&#10;&#9;</v><v/></r><r><v/><v>é</v></r>"
      "</dataSet><dataSet name=\"C\" master=\"A &amp; B\"><field name=\"h\" kind=\"text\" size=\"1\"/>"
      "<r m=\"1\"><v>z</v></r></dataSet></dataSources>";
  // Pinned to a literal on the next line, so the variants cannot pass merely by all being misread
  // in the same way.
  const std::string expected = Dump(DeserializeTDataSourceList(written));
  EXPECT_EQ(expected, "[A & B|](f text 3)(g blob 0){-1|x<y>\"\r\n\t|}{-1||é}[C|A & B](h text 1){1|z}");
  // The line breaks put between "><" fall only between elements, never inside a value, because
  // this text has no <v></v> pair. Without ReplaceAll, StringReplace changes just the first match.
  const std::string variants[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + written,
      StringReplace(written, "><", ">\n  <", TReplaceFlag::ReplaceAll),
      StringReplace(written, "<v>z</v>", "<v><![CDATA[z]]></v>"),
      StringReplace(written, "<v>z</v>", "<v>&#x7A;</v>"),
      StringReplace(written, "<v>é</v>", "<v>é<!-- note --></v>"),
      StringReplace(written, "<v/><v>é", "<v></v><v>é"),
      StringReplace(written, "name=\"C\" master=\"A &amp; B\"", "master='A &amp; B' name='C'"),
      StringReplace(written, "kind=\"blob\" size=\"0\"", "size=\"0\" kind=\"blob\""),
      StringReplace(written, "<dataSources version=\"1\">", "<dataSources>"),
      written + "\n",
  };
  for (const std::string& text : variants)
    EXPECT_EQ(Dump(DeserializeTDataSourceList(text)), expected) << text;
}

// CreateDataSet is never called, so the dataset is not open; writing it must raise rather than
// yield an empty table.
TEST(DataSetSerialize, ClosedDatasetIsRefused) {
  TkroDataSet closed;
  TDataSource source(&closed);
  EXPECT_THROW(SerializeTDataSourceList({&source}), EDatabaseError);
}

}  // namespace
}  // namespace kro
