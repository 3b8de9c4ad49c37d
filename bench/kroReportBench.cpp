// Report pages per second: a note-like model (header boxes with captions, a
// bar code, item rows of nine cells, footer) over 1, 40 and 500 items, laid
// out and written as PDF; against cairo writing the same number of blank
// pages in the same run.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/base/kroVexaBase_DataSet.h"
#include "platform/report/kroReport.h"
#include "platform/vcl/kroVclFormat.h"

namespace kro {
namespace {

// The lambda initialises the static once, so the directory is made on the first call and later
// calls return the same string. The process id in its name keeps two runs at the same time from
// writing over each other's files. The trailing slash lets callers append a bare file name.
std::string Folder() {
  static const std::string dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("kro-report-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d.string() + "/";
  }();
  return dir;
}

std::string ModelFile() {
  std::string header;
  // Thirty boxes, 38 wide and 7 high, fill a grid that starts at y 30, just below the 28-high
  // issuer box. The last one (row 5, col 4) starts at x 152, y 65 and ends at 190 by 72, inside
  // the first header's height of 75. More rows need a taller header.
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 5; ++col)
      header += Format(
          R"(<box x="%d" y="%d" w="38" h="7" caption="CAMPO %d.%d" caption-font="cap" font="val">{xNome}</box>)",
          {col * 38, 30 + row * 7, row, col});
  std::string cells;
  const int widths[] = {20, 60, 15, 10, 15, 15, 20, 20, 15};
  const char* fields[] = {"cProd",   "xProd",     "NCM",      "CFOP",    "uCom",
                          "qCom:n4", "vUnCom:n2", "vProd:n2", "pICMS:n2"};
  int x = 0;
  // widths and fields are parallel arrays, and x is the running left edge of the column. Each text
  // is inset by 0.3 on both sides: column 1 starts at x 20, so its text sits at 20.3 with width
  // 59.4, and the vertical rule stands at 20. Only that column, the description, carries grow. The
  // widths add up to 190.
  for (int i = 0; i < 9; ++i) {
    cells += Format(
        R"(<text x="%.1f" y="0.3" w="%.1f" h="3.4" font="val"%s>{%s}</text><line x1="%d" y1="0" x2="%d" y2="4" width="0.1"/>)",
        {x + 0.3, widths[i] - 0.6, i == 1 ? " grow=\"true\"" : "", fields[i], x, x});
    x += widths[i];
  }
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<report xmlns="urn:kronfe:report:1" version="1" master="Dados">
  <page size="A4" margin-left="5" margin-top="5" margin-right="5" margin-bottom="5"/>
  <font id="cap" size="5"/><font id="val" size="6"/>
  <pageHeader pages="first" height="75">
    <box x="0" y="0" w="120" h="28" caption="EMITENTE" caption-font="cap" font="val">{xNome}</box>
    <barcode x="125" y="2" w="75" h="12">{Chave}</barcode>
    <text x="125" y="16" w="75" h="4" font="val" align="center">{Chave:key}</text>)" +
                          header + R"(
  </pageHeader>
  <pageHeader pages="others" height="30">
    <box x="0" y="0" w="120" h="28" caption="EMITENTE" caption-font="cap" font="val">{xNome}</box>
    <barcode x="125" y="2" w="75" h="12">{Chave}</barcode>
  </pageHeader>
  <body><detail dataset="DadosItens">
    <head height="4"><text x="0" y="0" w="200" h="4" font="cap">CÓDIGO  DESCRIÇÃO  NCM  CFOP  UN  QTD  V.UNIT  V.TOTAL  ICMS</text></head>
    <row height="4">)" + cells +
                          R"(<line x1="0" y1="4" x2="200" y2="4" width="0.1"/></row>
  </detail></body>
  <pageFooter height="6"><text x="0" y="1" w="200" h="4" font="val" align="right">FOLHA {page}/{pages}</text></pageFooter>
</report>)";
  WriteFileBytes(Folder() + "bench.rtm", xml);
  return Folder() + "bench.rtm";
}

std::string Data(int items) {
  TkroDataSet dados, itens;
  TDataSource dsDados(&dados), dsItens(&itens);
  dados.SetName("Dados");
  for (const char* f : {"Nota", "xNome", "Chave"}) dados.AddTextField(f);
  dados.CreateDataSet();
  itens.SetName("DadosItens");
  for (const char* f : {"Nota", "cProd", "xProd", "NCM", "CFOP", "uCom", "qCom", "vUnCom", "vProd", "pICMS"})
    itens.AddTextField(f);
  itens.CreateDataSet();
  // Items hang from the master row through Nota. The item loop below sets the nine other fields
  // and leaves Nota out, and the master row is posted before the first item is appended, so keep
  // both the link and that order.
  itens.SetMasterSource(&dsDados);
  itens.SetMasterFields("Nota");
  itens.SetIndexFieldNames("Nota");
  dados.Append();
  dados.FieldByName("Nota").SetAsString("1");
  dados.FieldByName("xNome").SetAsString("EMPRESA DE TESTE LTDA");
  dados.FieldByName("Chave").SetAsString("35240312345678000195550010000000011000000010");
  dados.Post();
  // Every item carries the same values, so reports of different sizes differ only in their number
  // of rows.
  for (int i = 1; i <= items; ++i) {
    itens.Append();
    const char* values[] = {
        "PROD-0001", "Produto de teste com descrição", "84713012", "5102", "UN", "2.0000", "10.50", "21.00",
        "18.00"};
    const char* names[] = {"cProd", "xProd", "NCM", "CFOP", "uCom", "qCom", "vUnCom", "vProd", "pICMS"};
    // names and values are matched by position; a new field needs an entry in both arrays and a
    // higher bound here.
    for (int f = 0; f < 9; ++f) itens.FieldByName(names[f]).SetAsString(values[f]);
    itens.Post();
  }
  return SerializeTDataSourceList({&dsDados, &dsItens});
}

// cairo alone: blank pages with one rectangle each, written as PDF.
double BlankPagesPerSecond(int pages) {
  const std::string file = Folder() + "blank.pdf";
  int written = 0;
  auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed{};
  // Whole documents are written until at least 0.3 s have passed. The clock is read only after a
  // document is finished, so the page count and the elapsed time cover the same work, and elapsed
  // starting at zero guarantees at least one document.
  while (elapsed.count() < 0.3) {
    cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 595, 842);
    cairo_t* cr = cairo_create(s);
    for (int p = 0; p < pages; ++p) {
      cairo_rectangle(cr, 10, 10, 100, 100);
      cairo_stroke(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Dropping the last reference to the surface is what completes the PDF, so this must stay
    // inside the timed part; the context goes first because it holds a reference too.
    cairo_surface_destroy(s);
    written += pages;
    elapsed = std::chrono::steady_clock::now() - start;
  }
  return written / elapsed.count();
}

void BM_ReportPdfPages(benchmark::State& state) {
  const std::string model = ModelFile();
  const std::string data = Data(static_cast<int>(state.range(0)));
  const std::string pdf = Folder() + "report.pdf";
  int pages = 0;
  // The model and the data are ready before this clock starts, so the rate covers building the
  // report, saving it and counting its pages.
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    report::TReport r = report::TReport::Build({model, data, {}, {}});
    r.SavePdf(pdf);
    pages += r.PageCount();
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double perSecond = pages / elapsed.count();
  // Every iteration builds the same report, so total pages over iterations is the page count of
  // one report: 30 pages in 10 iterations give 3. The lower bound of 1 keeps the cairo run from
  // writing empty documents.
  const double blank = BlankPagesPerSecond(std::max(1, pages / static_cast<int>(state.iterations())));
  state.counters["pages_per_s"] = perSecond;
  state.counters["blank_pages_per_s"] = blank;
  // A value of 0.25 means that report pages come out at a quarter of the speed of cairo's bare
  // pages.
  state.counters["pages_over_blank"] = perSecond / blank;
}
BENCHMARK(BM_ReportPdfPages)->Arg(1)->Arg(40)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
