// Printing: batch and answer joined and checked, the print data, and the
// shipped model rendered to PDF with every key and a bar code that reads.
#include <filesystem>

#include "cle/kroCLeImpressao.h"
#include "kroCLeTestSupport.h"
#include "kroCupsTestSupport.h"
#include "report/kroReportTestSupport.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro::test {
namespace {

// The key the authority gives to the CL-e itself, apart from the keys of the documents in the
// batch. The page text and the decoded bar code are both compared with it.
const std::string kChaveCLe = "35261258716523000119990000000000011000079190";

// Builds an answer with the status asked for. The reason holds "&amp;", so a printed "&" shows
// that the text was unescaped on its way to the page.
std::string Resposta(const std::string& aCStat) {
  return "<retCadCLe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><tpAmb>2</tpAmb>"
         "<verAplic>T</verAplic><cStat>" +
         aCStat + "</cStat><xMotivo>CL-e registrada &amp; ok</xMotivo><chvCLe>" + kChaveCLe +
         "</chvCLe><dhRecbto>2026-12-27T10:00:00-03:00</dhRecbto></retCadCLe>";
}

// Stands in for the real printer and keeps the jobs, so tests can check printer name and copies,
// or that nothing was printed.
class RecordingPrinter : public report::IReportPrinter {
 public:
  void Print(const report::TPrintJob& aJob) override { jobs.push_back(aJob); }
  std::vector<report::TPrintJob> jobs;
};

class CleImpressaoTest : public CleTest {
 protected:
  void SetUp() override {
    CleTest::SetUp();
    cle_->FabricaVexa = CreateVexaX;
    report::SetReportPrinter(&printer_);
  }
  // The report code holds a plain pointer to printer_, a member of this fixture, so it is
  // withdrawn before the fixture is destroyed.
  void TearDown() override {
    report::SetReportPrinter(nullptr);
    CleTest::TearDown();
  }
  RecordingPrinter printer_;
};

TEST_F(CleImpressaoTest, ExportedPdfShowsEveryKeyAndItsBarCodeReads) {
  Rodoviario();
  const std::string lote = cle_->MontarXmlCLe(kChave1 + "," + kChave2 + "," + kChave3);
  // The request as logged and the answer in CDATA, from files.
  WriteFileBytes(Dir() + "env.xml",
                 "<?xml version=\"1.0\"?><cleCadastroLote xmlns=\"http://www.portalfiscal.inf.br/"
                 "nfe/wsdl/CleCadastro\"><cleDadosMsg>" +
                     lote + "</cleDadosMsg></cleCadastroLote>");
  // ExportarCLe receives paths here and XML text in other tests, so both arguments are accepted in
  // either form.
  WriteFileBytes(Dir() + "ret.xml", "<r><![CDATA[" + Resposta("129") + "]]></r>");
  const std::string pdf = Dir() + "cle.pdf";
  cle_->ExportarCLe(Dir() + "env.xml", Dir() + "ret.xml", pdf);
  const auto pages = PdfPageTexts(pdf);
  // Three keys must fit on one page. The test stops otherwise, since the checks below read
  // pages[0].
  ASSERT_EQ(pages.size(), 1u);
  for (const std::string& k : {kChave1, kChave2, kChave3})
    EXPECT_NE(pages[0].find(KeyGroups(k)), std::string::npos) << k << "\n" << pages[0];
  // Its own key whole, in groups, inside its box (x 122 to 202, y 21 to 29 mm).
  const auto chave = TextBoxOf(pdf, 1, KeyGroups(kChaveCLe));
  ASSERT_TRUE(chave) << KeyGroups(kChaveCLe);
  EXPECT_TRUE(chave->Within(122, 21, 202, 29))
      << chave->X0 << " " << chave->Y0 << " " << chave->X1 << " " << chave->Y1;
  // These show the formatting done for print: 58716523000119 appears as 58.716.523/0001-19, and
  // the escaped "&" as a plain character.
  for (const char* t : {"Transportes Teste & Filhos", "58.716.523/0001-19", "RODOVIARIO", "ABC1D23 / SP",
                        "XYZ9876", "SP / MG", "CL-e registrada & ok"})
    EXPECT_NE(pages[0].find(t), std::string::npos) << t << "\n" << pages[0];
  // With -singlefile the image is named cle.png, without a page number, which is the name read
  // next.
  RunCommand("pdftoppm -r 200 -png -singlefile " + Quote(pdf) + " " + Quote(Dir() + "cle"));
  // The decoder ends its output with a line break, so the expected text has one too.
  EXPECT_EQ(Code128In(Dir() + "cle.png"), kChaveCLe + "\n");
}

TEST_F(CleImpressaoTest, EscapedTextsOfABatchAreNoWrapping) {
  Outro();  // its identification holds "<" and ">"
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  // Puts "&lt;" in the reason of the answer as well, so both documents hold escaped markup that is
  // just text.
  const std::string ret = StringReplace(Resposta("129"), "&amp;", "&lt;", TReplaceFlag::None);
  const std::string xml = cle_->PrepararXML("<?xml version=\"1.0\"?>" + lote, ret);
  // Both documents must come through unchanged apart from the XML declaration, which is dropped
  // because it may not stand inside another element. Unescaping either text would break the joined
  // document.
  EXPECT_EQ(xml, "<xmlPrint><xml1>" + lote + "</xml1><xml2>" + ret + "</xml2></xmlPrint>");
}

TEST_F(CleImpressaoTest, PrintDataOfAnOtherModeBatch) {
  Outro();
  // Used directly, without the component or a report. The two XML texts must be set before
  // PopulaDataSet, which reads them to fill both data sets.
  cle::TkroCLeDadosImpressao d;
  d.xmlEnv = cle_->MontarXmlCLe(kChave1 + " " + kChave2);
  d.xmlRet = Resposta("129");
  d.PopulaDataSet();
  // One record for the CL-e, while the keys go to a second data set with one record each, two
  // here.
  ASSERT_EQ(d.Dados().RecordCount(), 1);
  d.Dados().First();
  auto f = [&](const char* n) { return d.Dados().FieldByName(n).AsString(); };
  EXPECT_EQ(f("ChaveCLe"), kChaveCLe);
  // The carrier has a CPF in this batch, so the CNPJ field stays empty instead of repeating the
  // number.
  EXPECT_EQ(f("TraCPF"), "12345678909");
  EXPECT_EQ(f("TraCNPJ"), "");
  EXPECT_EQ(f("Modalidade"), "OUTRO");
  EXPECT_EQ(f("Quantidade"), "2");
  EXPECT_EQ(f("VeicPlaca"), "");
  EXPECT_EQ(f("UFOrigDest"), "AM / PA");
  ASSERT_EQ(d.DadosChaves().RecordCount(), 2);
  d.DadosChaves().First();
  EXPECT_EQ(d.DadosChaves().FieldByName("ChaveAcesso").AsString(), kChave1);
}

TEST_F(CleImpressaoTest, RefusalsComeBeforeTheReport) {
  Rodoviario();
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  // An answer without a status is refused just like one with a status other than 129, and the two
  // broken texts show that the message tells which document was at fault.
  struct {
    const char* caso;
    std::string env, ret, mensagem;
  } casos[] = {
      {"other status", lote, Resposta("215"), "A CLe não está Autorizada."},
      {"no status", lote, "<retCadCLe/>", "A CLe não está Autorizada."},
      {"broken batch", "<enviCLe>", Resposta("129"), "XML de envio inválido"},
      {"broken answer", lote, "<a><b></a>", "XML de retorno inválido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    EXPECT_EQ(MessageOf<cle::EkroCLeException>([&] { cle_->ImprimirCLe(c.env, c.ret, ""); }), c.mensagem);
  }
  // Checked after all the cases: none of the refused batches may have reached the printer.
  EXPECT_TRUE(printer_.jobs.empty());
  // A missing model is named, raised again as the unlogged base class.
  cle_->ImpressaoSettings()->SetModeloRTM(Dir() + "nenhum.rtm");
  EXPECT_EQ(MessageOf<cle::EkroException>([&] { cle_->ImprimirCLe(lote, Resposta("129"), ""); }),
            "Arquivo " + Dir() + "nenhum.rtm não encontrado.");
  // No file and no choice from the host: nothing happens.
  cle_->ExportarCLe(lote, Resposta("129"), "");
  cle_->OnEscolherArquivo = [] { return std::string(); };
  cle_->ExportarCLe(lote, Resposta("129"), "");
}

TEST_F(CleImpressaoTest, AnEmptyPrinterIsTheDefaultOneAgain) {
  Rodoviario();
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  cle_->ImpressaoSettings()->SetQtdeCopias(2);
  cle_->ImprimirCLe(lote, Resposta("129"), "Laser-2");
  // An empty name right after "Laser-2" must not reuse it: the name passed to one print does not
  // carry over to the next.
  cle_->ImprimirCLe(lote, Resposta("129"), "");
  ASSERT_EQ(printer_.jobs.size(), 2u);
  EXPECT_EQ(printer_.jobs[0].Printer, "Laser-2");
  EXPECT_EQ(printer_.jobs[0].Copies, 2);
  EXPECT_EQ(printer_.jobs[1].Printer, "");
}

// On a real CUPS daemon with PDF queues (tests/peers/cups).
class CleImpressaoCupsTest : public CleTest {
 protected:
  void SetUp() override {
    CleTest::SetUp();
    // The skip leaves SetUp at once, so cups_ stays null. TearDown still runs, and resetting a
    // null pointer does nothing.
    if (::geteuid() != 0) GTEST_SKIP() << "the CUPS peer runs cups-pdf, which needs root";
    // Two queues: one that accepts jobs, and one that rejects them with a reason, which the error
    // message must repeat.
    cups_ = std::make_unique<TCupsPeer>(
        Dir(), std::vector<std::string>{"Armazem", "Fechada:rejecting:Fila em manutencao"});
    cle_->FabricaVexa = CreateVexaX;
    cle_->SetTimeOut(2000);
    Rodoviario();
  }
  // The component goes first, while the daemon it printed to is still running.
  void TearDown() override {
    cle_.reset();
    cups_.reset();
    CleTest::TearDown();
  }
  std::unique_ptr<TCupsPeer> cups_;
};

TEST_F(CleImpressaoCupsTest, TheBatchBecomesAPdfOfItsQueueWithItsCopies) {
  const std::string lote = cle_->MontarXmlCLe(kChave1 + "," + kChave2);
  cle_->ImpressaoSettings()->SetQtdeCopias(3);
  cle_->ImprimirCLe(lote, Resposta("129"), "Armazem");
  const auto jobs = cups_->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Printer, "Armazem");
  EXPECT_EQ(jobs[0].Name, "ModeloCLe.rtm");
  EXPECT_EQ(jobs[0].Copies, 3);
  // The queue writes its PDF after the job has been accepted, so the test has to wait for the
  // file.
  const std::string pdf = cups_->WaitPdf(jobs[0]);
  ASSERT_FALSE(pdf.empty());
  // The three copies are a property of the job; the document itself is still a single page.
  EXPECT_EQ(PdfPages(pdf), 1);
  // The page prints its keys in groups, so blanks are removed to find each key as one run of
  // digits.
  const std::string text = PdfTextWithoutBlanks(pdf);
  for (const std::string& k : {kChaveCLe, kChave1, kChave2}) EXPECT_NE(text.find(k), std::string::npos) << k;
  RunCommand("pdftoppm -r 200 -png -singlefile " + Quote(pdf) + " " + Quote(Dir() + "cle"));
  EXPECT_EQ(Code128In(Dir() + "cle.png"), kChaveCLe + "\n");
  EXPECT_FALSE(cups_->TemporaryFilesLeft());
}

TEST_F(CleImpressaoCupsTest, ARefusingQueueIsNamedWithItsReason) {
  const std::string lote = cle_->MontarXmlCLe(kChave1);
  EXPECT_EQ(MessageOf<cle::EkroException>([&] { cle_->ImprimirCLe(lote, Resposta("129"), "Fechada"); }),
            "A impressora Fechada não está aceitando trabalhos: Fila em manutencao");
  // The refusal must leave neither a queued job nor a temporary file behind.
  EXPECT_TRUE(cups_->Jobs().empty());
  EXPECT_FALSE(cups_->TemporaryFilesLeft());
}

}  // namespace
}  // namespace kro::test
