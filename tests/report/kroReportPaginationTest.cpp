#include <gtest/gtest.h>

#include <sstream>

#include "kroReportTestSupport.h"

namespace kro::test {
namespace {

class ReportPagination : public TempDirTest {};

int PredictedPages(int rows) {
  if (rows <= kFirstPageRows) return 1;
  return 1 + (rows - kFirstPageRows + kOtherPageRows - 1) / kOtherPageRows;
}

// Fixed rows: the page count follows the row capacities, every page carries
// the column heads and "FOLHA i/n", rows stay in order and none is lost.
TEST_F(ReportPagination, RowCapacitiesDecideThePages) {
  const std::string model = WriteModel(Dir(), ModelXml(kItemsDetail));
  for (int rows : {1, kFirstPageRows, kFirstPageRows + 1, kFirstPageRows + kOtherPageRows,
                   kFirstPageRows + kOtherPageRows + 1, 500}) {
    SCOPED_TRACE(rows);
    TPrintData data;
    data.Note("1", rows);
    report::TReport r = Build(model, data.Text());
    const std::string pdf = Dir() + "r.pdf";
    r.SavePdf(pdf);
    const int pages = PredictedPages(rows);
    ASSERT_EQ(r.PageCount(), pages);
    ASSERT_EQ(PdfPages(pdf), pages);
    auto texts = PdfPageTexts(pdf);
    ASSERT_EQ(static_cast<int>(texts.size()), pages);
    int next = 1;
    for (int p = 0; p < pages; ++p) {
      const std::string& t = texts[static_cast<std::size_t>(p)];
      EXPECT_NE(t.find(Format("FOLHA %d/%d", {p + 1, pages})), std::string::npos) << t;
      EXPECT_EQ(Count(t, "CÓDIGO"), 1);
      EXPECT_EQ(Count(t, "EMPRESA Loja 1"), p == 0 ? 1 : 0);
      EXPECT_EQ(Count(t, "CONTINUAÇÃO 1"), p == 0 ? 0 : 1);
      const int capacity = p == 0 ? kFirstPageRows : kOtherPageRows;
      const int onPage = std::min(capacity, rows - next + 1);
      EXPECT_EQ(Count(t, "Produto "), onPage);
      // In order, each with its amount.
      std::size_t at = 0;
      for (int i = 0; i < onPage; ++i, ++next) {
        at = t.find(Format("P%.4d", {next}), at);
        ASSERT_NE(at, std::string::npos) << "item " << next << " on page " << p + 1;
        EXPECT_NE(t.find(Format("%d,50", {next}), at), std::string::npos);
      }
    }
    EXPECT_EQ(next, rows + 1);
  }
}

// One document per master row, each with its own numbering and only its items.
TEST_F(ReportPagination, BatchGivesOneDocumentPerNote) {
  const std::string model = WriteModel(Dir(), ModelXml(kItemsDetail));
  TPrintData data;
  data.Note("1", kFirstPageRows + 1, "A");
  data.Note("2", 3, "B");
  data.Note("3", 0, "C");
  const std::string pdf = Dir() + "r.pdf";
  Build(model, data.Text()).SavePdf(pdf);
  auto texts = PdfPageTexts(pdf);
  ASSERT_EQ(texts.size(), 4u);
  struct {
    const char* folha;
    const char* note;
    const char* mine;
    int items;
  } expected[] = {{"FOLHA 1/2", "NOTA 1", "A", kFirstPageRows},
                  {"FOLHA 2/2", "CONTINUAÇÃO 1", "A", 1},
                  {"FOLHA 1/1", "NOTA 2", "B", 3},
                  {"FOLHA 1/1", "NOTA 3", "C", 0}};
  for (std::size_t p = 0; p < texts.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_NE(texts[p].find(expected[p].folha), std::string::npos);
    EXPECT_NE(texts[p].find(expected[p].note), std::string::npos);
    EXPECT_EQ(Count(texts[p], "Produto "), expected[p].items);
    EXPECT_EQ(Count(texts[p], std::string(expected[p].mine) + "00"), expected[p].items);
    EXPECT_EQ(Count(texts[p], "CÓDIGO"), 1);  // an empty list still shows its heads
  }
}

// A growing row is as tall as its text, never split, and the cell lines that
// reach its bottom follow it.
TEST_F(ReportPagination, GrowingRowsWrapAndAreNeverSplit) {
  const std::string model = WriteModel(Dir(), ModelXml(kItemsDetail));
  std::string longText;
  for (int i = 0; i < 25; ++i) longText += "palavra" + std::to_string(i) + " ";
  TPrintData data;
  data.Note("1", kFirstPageRows, "P", {}, longText);
  const std::string pdf = Dir() + "r.pdf";
  report::TReport r = Build(model, data.Text());
  r.SavePdf(pdf);
  ASSERT_EQ(r.PageCount(), 2);  // the tall row pushes the last rows on
  auto texts = PdfPageTexts(pdf);
  EXPECT_NE(texts[0].find("palavra0"), std::string::npos);
  EXPECT_NE(texts[0].find("palavra24"), std::string::npos);
  EXPECT_EQ(texts[1].find("palavra"), std::string::npos);
  EXPECT_NE(texts[1].find(Format("P%.4d", {kFirstPageRows})), std::string::npos);
}

// A long text flows over as many pages as it needs, its head on each.
TEST_F(ReportPagination, FlowContinuesOnTheNextPages) {
  const std::string body = R"(
    <band height="20"><text x="0" y="0" w="190" h="5" font="val">ANTES</text></band>
    <flow>
      <head height="5"><text x="0" y="0" w="190" h="5" font="cap">DADOS ADICIONAIS</text></head>
      <text w="190" font="val">{Obs}</text>
    </flow>
    <band height="5"><text x="0" y="0" w="190" h="5" font="val">DEPOIS</text></band>)";
  const std::string model = WriteModel(Dir(), ModelXml(body));
  std::string obs;
  for (int i = 1; i <= 150; ++i) obs += "Linha " + std::to_string(i) + "\n";
  TPrintData data;
  data.Note("1", 0, "P", obs);
  data.Note("2", 0, "P", "");
  const std::string pdf = Dir() + "r.pdf";
  Build(model, data.Text()).SavePdf(pdf);
  auto texts = PdfPageTexts(pdf);
  ASSERT_GE(texts.size(), 3u);
  const std::size_t firstDoc = texts.size() - 1;
  int line = 1;
  for (std::size_t p = 0; p < firstDoc; ++p) {
    EXPECT_EQ(Count(texts[p], "DADOS ADICIONAIS"), 1) << p;
    EXPECT_NE(texts[p].find(Format("FOLHA %d/%d", {static_cast<int>(p) + 1, static_cast<int>(firstDoc)})),
              std::string::npos);
    while (line <= 150 && texts[p].find("Linha " + std::to_string(line) + "\n") != std::string::npos) ++line;
  }
  EXPECT_EQ(line, 151) << "every line printed, in order";
  EXPECT_NE(texts[firstDoc - 1].find("DEPOIS"), std::string::npos);
  // The second note has no text: no head either.
  EXPECT_EQ(Count(texts[firstDoc], "DADOS ADICIONAIS"), 0);
  EXPECT_NE(texts[firstDoc].find("FOLHA 1/1"), std::string::npos);
}

// Instalments in cells: only the note's own, and only as many as fit.
TEST_F(ReportPagination, RepeatShowsTheNotesOwnRowsInCells) {
  const std::string body = R"(
    <band height="12">
      <repeat x="0" y="0" w="90" h="10" dataset="DadosFatura" cell-w="30" cell-h="5">
        <text x="0" y="0" w="30" h="5" font="val">DUP {nDup}</text>
      </repeat>
    </band>)";
  const std::string model = WriteModel(Dir(), ModelXml(body));
  TPrintData data;
  data.Note("1", 0);
  for (int i = 1; i <= 8; ++i) {
    data.Faturas.Append();
    data.Faturas.FieldByName("nDup").SetAsString("1-" + std::to_string(i));
    data.Faturas.Post();
  }
  data.Note("2", 0);
  data.Faturas.Append();
  data.Faturas.FieldByName("nDup").SetAsString("2-1");
  data.Faturas.Post();
  const std::string pdf = Dir() + "r.pdf";
  Build(model, data.Text()).SavePdf(pdf);
  auto texts = PdfPageTexts(pdf);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(Count(texts[0], "DUP "), 6);  // three across, two down
  EXPECT_NE(texts[0].find("DUP 1-6"), std::string::npos);
  EXPECT_EQ(texts[0].find("DUP 1-7"), std::string::npos);
  EXPECT_EQ(texts[0].find("DUP 2-1"), std::string::npos);
  EXPECT_EQ(Count(texts[1], "DUP "), 1);
  EXPECT_NE(texts[1].find("DUP 2-1"), std::string::npos);
}

// A stack in a row: the description, then one line per batch of the item
// whose condition holds, each as tall as its wrapped text; the row grows to
// hold them all and the next row starts below the last line.
TEST_F(ReportPagination, StackedTextsGrowTheRowWithOneLinePerDetailRow) {
  const std::string body = R"(
    <detail dataset="DadosItens">
      <row height="5">
        <text x="0" y="0" w="30" h="5" font="val">{cProd}</text>
        <stack x="30" y="0" w="60" h="5">
          <text font="val">{xProd}</text>
          <text font="val" when="Nota=9">NUNCA</text>
          <text font="cap" each="Lotes" when="nLote">LOTE {nLote} QTD {qLote}</text>
        </stack>
      </row>
    </detail>)";
  const std::string model = WriteModel(Dir(), ModelXml(body));
  TPrintData data;
  TkroDataSet lotes;
  lotes.SetName("Lotes");
  for (const char* f : {"cProd", "nLote", "qLote"}) lotes.AddTextField(f);
  lotes.CreateDataSet();
  lotes.SetMasterSource(&data.DsItens);
  lotes.SetMasterFields("cProd");
  lotes.SetIndexFieldNames("cProd");
  TDataSource dsLotes(&lotes);
  std::string longText;
  for (int i = 0; i < 25; ++i) longText += "palavra" + std::to_string(i) + " ";
  data.Note("1", 3, "P", {}, longText);
  data.Itens.First();
  for (const char* item : {"P0001", "P0002"}) {
    for (int l = 1; l <= 3; ++l) {
      lotes.Append();
      // An empty batch stands for "no batch" and prints nothing.
      if (l < 3) lotes.FieldByName("nLote").SetAsString(std::string(item) + "-L" + std::to_string(l));
      lotes.FieldByName("qLote").SetAsString(std::to_string(l));
      lotes.Post();
    }
    data.Itens.Next();
  }
  const std::string pdf = Dir() + "r.pdf";
  report::TReport r = Build(model, SerializeTDataSourceList({&data.DsDados, &data.DsItens, &dsLotes}));
  r.SavePdf(pdf);
  const std::string t = RunCommand("pdftotext -raw " + Quote(pdf) + " -").Output;
  EXPECT_EQ(Count(t, "LOTE "), 4) << t;
  EXPECT_EQ(t.find("NUNCA"), std::string::npos);
  // In order: each item's description above its own batches, wrapped text whole.
  std::size_t at = 0;
  for (const std::string w :
       {"P0001", "Produto 1", "LOTE P0001-L1 QTD 1", "LOTE P0001-L2 QTD 2", "P0002", "palavra0", "palavra24",
        "LOTE P0002-L1 QTD 1", "LOTE P0002-L2 QTD 2", "P0003", "Produto 3"}) {
    at = t.find(w, at);
    ASSERT_NE(at, std::string::npos) << w << "\n" << t;
  }
  // Nothing drawn over another: the codes stand on lines of their own.
  std::istringstream lines(RunCommand("pdftotext -layout " + Quote(pdf) + " -").Output);
  for (std::string l; std::getline(lines, l);) {
    if (l.find("LOTE") != std::string::npos) {
      EXPECT_EQ(Count(l, "P000"), 1) << l;
    }
  }
}

// A block too tall for the first page under its tall header, that a later
// page can hold, goes to the next page instead of running over the footer.
TEST_F(ReportPagination, WhatOnlyALaterPageHoldsMovesOn) {
  // First page: 297 - 20 - 30 - 10 = 237 mm of room; later pages 252 mm.
  const std::string model = WriteModel(Dir(), ModelXml(R"(
    <band height="245"><text x="0" y="240" w="100" h="5" font="val">GRANDE</text></band>
    <band height="260"><text x="0" y="255" w="100" h="5" font="val">ENORME</text></band>)"));
  TPrintData data;
  data.Note("1", 0);
  const std::string pdf = Dir() + "r.pdf";
  report::TReport r = Build(model, data.Text());
  r.SavePdf(pdf);
  ASSERT_EQ(r.PageCount(), 3);
  auto texts = PdfPageTexts(pdf);
  EXPECT_EQ(texts[0].find("GRANDE"), std::string::npos);
  EXPECT_NE(texts[1].find("GRANDE"), std::string::npos);
  // Taller than any page: printed on a page of its own, as far as it goes.
  EXPECT_EQ(texts[2].find("GRANDE"), std::string::npos);
}

}  // namespace
}  // namespace kro::test
