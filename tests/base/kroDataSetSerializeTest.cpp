#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kroTestSupport.h"
#include "platform/base/kroVexaBase_DataSet.h"

namespace kro {
namespace {

// Two notes with their items, and lots under the items; links by the note's
// ordinal, as the print data links them.
struct TNotes {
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
  const int product = tables[1].IndexOfColumn("XPROD");
  struct {
    int master;
    const char* product;
  } expected[] = {{0, "p1"}, {0, "p2"}, {1, "q1"}};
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
  EXPECT_EQ(tables[0].Rows[2].Master, 1);
}

TEST(DataSetSerialize, ValuesSurviveTheTripAndKindsAreKept) {
  TNotes n;
  const std::string text255(254, 'a');
  const std::string longBlob(9000, 'x');
  n.Dados.Append();
  n.Dados.FieldByName("Nota").SetAsString(text255 + "çé");  // 256 characters: cut to 255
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
  EXPECT_EQ(tables[0].Columns[2].Size, 20);
}

TEST(DataSetSerialize, ForeignTextIsRefused) {
  EXPECT_TRUE(DeserializeTDataSourceList("").empty());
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
  }
}

TEST(DataSetSerialize, ClosedDatasetIsRefused) {
  TkroDataSet closed;
  TDataSource source(&closed);
  EXPECT_THROW(SerializeTDataSourceList({&source}), EDatabaseError);
}

}  // namespace
}  // namespace kro
