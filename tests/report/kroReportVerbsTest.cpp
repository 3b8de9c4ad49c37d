/*
 * Runs the print, preview, export and edit verbs over a report of two notes, then the real spooler
 * against an address that refuses connections. The fixture loads the model and the serialised
 * notes into the print settings, and each verb works from those settings, ending at the fake
 * printer, the preview hook or the SaveAs path. Printer and hook are set through free functions
 * outside the component, so they are reset after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "kroReportTestSupport.h"
#include "platform/vexa/kroVexaX.h"

namespace kro::test {
namespace {

// Stands in for CUPS: keeps each job, and the page count of its PDF, which
// exists only while the job is handed over.
class TFakePrinter final : public report::IReportPrinter {
 public:
  struct TSeen {
    report::TPrintJob Job;
    int Pages = 0;
  };
  std::vector<TSeen> Jobs;
  // The pages are counted during the call because pdfinfo would find no file once PrintReport has
  // returned.
  void Print(const report::TPrintJob& aJob) override { Jobs.push_back({aJob, PdfPages(aJob.File)}); }
};

class ReportVerbs : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    report::SetReportPrinter(&Printer);
    // The mixed-case name comes back unchanged as the job title in the print test.
    Model = WriteModel(Dir(), ModelXml(kItemsDetail), "Retrato.RTM");
    TPrintData data;
    // One row more than the first page holds makes this note two pages; with the single page of
    // note 2 the report has the three pages the tests expect.
    data.Note("1", kFirstPageRows + 1);
    data.Note("2", 1);
    IPrintSettings& s = Vexa->PrintSettings();
    s.SetRTMFile(Model);
    s.SetDataSources(data.Text());
    s.SetParams("Impressora=x");
  }
  void TearDown() override {
    // The registered pointer refers to a member of this fixture and the hook may capture a test's
    // locals, so neither may outlive the test.
    report::SetReportPrinter(nullptr);
    report::SetReportPreviewHook({});
    TempDirTest::TearDown();
  }

  TFakePrinter Printer;
  std::unique_ptr<IkroVexaX> Vexa = CreateVexaX();
  std::string Model;
};

TEST_F(ReportVerbs, PrintHandsThePdfToTheSpooler) {
  struct {
    const char* printer;
    int copies, duplex;
  } cases[] = {{"", 1, 0}, {"Fila_2", 3, 1}, {"Fila_3", 1, 2}};
  // One component serves all the cases, so going from 3 copies back to 1 also shows that each
  // print takes the current settings.
  for (const auto& c : cases) {
    IPrintSettings& s = Vexa->PrintSettings();
    s.SetPrinterName(c.printer);
    s.SetCopies(c.copies);
    s.SetReportDuplex(c.duplex);
    Vexa->PrintReport();
    // Must stay an ASSERT: back() on an empty vector is undefined.
    ASSERT_FALSE(Printer.Jobs.empty());
    const auto& seen = Printer.Jobs.back();
    EXPECT_EQ(seen.Job.Printer, c.printer);
    EXPECT_EQ(seen.Job.Copies, c.copies);
    EXPECT_EQ(seen.Job.Duplex, c.duplex);
    EXPECT_EQ(seen.Job.Title, "Retrato.RTM");
    EXPECT_EQ(seen.Pages, 3);
    EXPECT_FALSE(FileExists(seen.Job.File));  // the temporary PDF is gone
  }
}

TEST_F(ReportVerbs, PreviewHandsThePdfToTheHost) {
  // Comes before a hook is set, since the missing viewer is what makes the preview fail.
  EXPECT_NE(MessageOf<EkroVexaException>([&] { Vexa->PreviewReport(); }).find("nenhum visualizador"),
            std::string::npos);
  std::string seenFile;
  int pages = 0;
  report::SetReportPreviewHook([&](const std::string& aPdf) {
    seenFile = aPdf;
    pages = PdfPages(aPdf);
  });
  Vexa->PreviewReport();
  EXPECT_EQ(pages, 3);
  EXPECT_FALSE(FileExists(seenFile));
}

// ReportFormat and SaveAs serve one verb: an HTML export does not turn the
// next export into HTML.
TEST_F(ReportVerbs, ExportFormatAndTargetDoNotStick) {
  IPrintSettings& s = Vexa->PrintSettings();
  // Format 2 yields HTML even though the name ends in .pdf. The later exports leave the format at
  // 0, and there the extension decides.
  s.SetReportFormat(2);
  s.SetSaveAs(Dir() + "a.pdf");
  Vexa->ExportReport();
  EXPECT_EQ(ReadFileBytes(Dir() + "a.pdf").rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(s.ReportFormat(), 0);
  EXPECT_EQ(s.SaveAs(), "");

  s.SetSaveAs(Dir() + "b.pdf");
  Vexa->ExportReport();
  EXPECT_EQ(PdfPages(Dir() + "b.pdf"), 3);

  s.SetSaveAs(Dir() + "c.png");
  Vexa->ExportReport();
  // A picture export writes one numbered file per page, so the third page proves that all of the
  // report was drawn.
  EXPECT_TRUE(FileExists(Dir() + "c-3.png"));

  s.SetSaveAs(Dir() + "d.htm");
  Vexa->ExportReport();
  // Page totals are counted per note: the 47-item note ends at 2/2, although the report has three
  // pages.
  EXPECT_NE(ReadFileBytes(Dir() + "d.htm").find("FOLHA 2/2"), std::string::npos);

  // The last verb's target is not reused either.
  EXPECT_NE(MessageOf<EkroVexaException>([&] { Vexa->ExportReport(); }).find("SaveAs"), std::string::npos);
}

TEST_F(ReportVerbs, FailuresComeBackAsServiceExceptions) {
  IPrintSettings& s = Vexa->PrintSettings();
  struct {
    std::string model, data;
    void (IkroVexaX::*verb)();
    // The table copies the data sources before the loop overwrites that setting, so the last case
    // still gets the valid notes.
    const char* message;
  } cases[] = {
      {Dir() + "nota.xml", s.DataSources(), &IkroVexaX::PrintReport, "não é um modelo de relatório"},
      {Model, "<lixo/>", &IkroVexaX::PrintReport, "fontes de dados"},
      {Model, "", &IkroVexaX::PrintReport, "o dataset mestre Dados está vazio ou ausente"},
      {Model, s.DataSources(), &IkroVexaX::EditReport, "Edição de modelos de relatório não disponível"},
  };
  for (const auto& c : cases) {
    s.SetRTMFile(c.model);
    s.SetDataSources(c.data);
    // Set anew for each case, to show that a failing verb clears the target as well.
    s.SetSaveAs(Dir() + "x.html");
    std::string message = MessageOf<EkroVexaException>([&] { ((*Vexa).*c.verb)(); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(s.SaveAs(), "");
  }
  EXPECT_TRUE(Printer.Jobs.empty());
}

}  // namespace
}  // namespace kro::test

namespace kro::test {
namespace {

// The real spooler against a CUPS server that does not answer: the failure
// comes back, naming the printer, instead of a print reported as done.
TEST(ReportCups, UnreachableSpoolerIsAnError) {
  const char* saved = std::getenv("CUPS_SERVER");
  // Copied at once, because setenv may invalidate the pointer getenv returned.
  const std::string before = saved ? saved : "";
  setenv("CUPS_SERVER", "127.0.0.1:1", 1);
  // CUPS takes a default destination from these two variables, which would put a name into the
  // case without a printer.
  unsetenv("PRINTER");
  unsetenv("LPDEST");
  const std::string pdf = (std::filesystem::temp_directory_path() / "kro-cups-test.pdf").string();
  WriteFileBytes(pdf, "%PDF-1.4\n");
  struct {
    const char* printer;
    const char* message;
  } cases[] = {
      {"", "A impressora padrão não foi alcançada: o servidor de impressão 127.0.0.1:1 não responde: "},
      {"Fila_1",
       "A impressora Fila_1 não foi alcançada: o servidor de impressão 127.0.0.1:1 não responde: "}};
  for (const auto& c : cases) {
    std::string message = MessageOf<report::EkroReportException>([&] {
      report::GetReportPrinter()->Print({c.printer, pdf, "t", 1, 0});
    });
    // The expected text stops at the colon, leaving the cause that follows it open.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  DeleteFile(pdf);
  // The pointer is only tested for null here, which tells a variable that was unset from one that
  // was set but empty.
  if (saved)
    setenv("CUPS_SERVER", before.c_str(), 1);
  else
    unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace kro::test
