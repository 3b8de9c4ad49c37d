// The component's print doors on a real CUPS daemon (tests/peers/cups) with
// PDF queues: what a queue made of each job is read back with pdftotext,
// pdftoppm and zbarimg, and the job's attributes with IPP.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "kroCupsTestSupport.h"
#include "kroNFeFakes.h"
#include "report/kroReportTestSupport.h"

namespace kro {
namespace {

using namespace test;

class ImpressaoCupsTest : public NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "the CUPS peer runs cups-pdf, which needs root";
    cups = std::make_unique<TCupsPeer>(
        Dir(), std::vector<std::string>{"Expedicao", "Armazem", "Parada:stopped:Sem papel na bandeja 2",
                                        "Fechada:rejecting:Fila em manutencao"});
    ImpressaoReal();
    nfe = std::make_unique<TkroNFe>();
    nfe->SetDiretorioLog(Dir() + "Log/");
    ModelosEmbarcados(*nfe);
  }
  void TearDown() override {
    nfe.reset();
    cups.reset();
    NFeTest::TearDown();
  }
  static std::string Fixture(const std::string& aChave) {
    return ReadFileBytes(SharedFile("fixtures/nfe/" + aChave + "-nfe.xml"));
  }
  // The job's PDF, once the queue made it: its text without blanks, and the
  // bar codes of its first page.
  struct TLido {
    std::string Texto;
    std::vector<std::string> Codigos;
  };
  TLido Ler(const TCupsJob& aJob) {
    TLido r;
    const std::string pdf = cups->WaitPdf(aJob);
    EXPECT_FALSE(pdf.empty()) << "job " << aJob.Id << " on " << aJob.Printer << " made no PDF";
    if (pdf.empty()) return r;
    r.Texto = PdfTextWithoutBlanks(pdf);
    const std::string png = Dir() + "p" + std::to_string(aJob.Id);
    RunCommand("pdftoppm -r 300 -png -singlefile -f 1 -l 1 " + Quote(pdf) + " " + Quote(png));
    std::istringstream codigos(Code128In(png + ".png"));
    for (std::string l; std::getline(codigos, l);)
      if (!l.empty()) r.Codigos.push_back(l);
    return r;
  }
  // The key in the text and as a bar code.
  void ConferirChave(const TCupsJob& aJob, const std::string& aChave) {
    const TLido lido = Ler(aJob);
    EXPECT_NE(lido.Texto.find(aChave), std::string::npos) << "job " << aJob.Id;
    EXPECT_EQ(lido.Codigos, std::vector<std::string>{aChave}) << "job " << aJob.Id;
  }

  std::unique_ptr<TCupsPeer> cups;
  std::unique_ptr<TkroNFe> nfe;
  const std::string kCCe =
      SharedFile("fixtures/events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml");
  const std::string kChaveCCe = "53181011028793000173550010000066701204276800";
  const std::string k1 = "26180875335849000115550010000016871192213331";
  const std::string k2 = "41170706117473000150550010000463202612756525";
};

TEST_F(ImpressaoCupsTest, DanfePortraitAndLandscapeCarryTheirCopiesSidesAndTitle) {
  nfe->DanfeSettings()->SetQtdeCopias(2);
  nfe->DanfeSettings()->SetImprimirFrenteVerso(TImprimirFrenteVersoKind::fvVertical);
  const std::string paisagem = SourceDir() + "Templates/vm50a/Danfe/paisagem.rtm";
  // A landscape page reaches the portrait paper turned, bar code and all.
  struct {
    std::string modelo, titulo;
  } casos[] = {{"", "retrato.rtm"}, {paisagem, "paisagem.rtm"}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.titulo);
    nfe->ImprimirDanfe("1", Fixture(k1), c.modelo, "Armazem");
    const auto jobs = cups->Jobs();
    ASSERT_FALSE(jobs.empty());
    const TCupsJob& job = jobs.back();
    EXPECT_EQ(job.Printer, "Armazem");
    EXPECT_EQ(job.Name, c.titulo);
    EXPECT_EQ(job.Copies, 2);
    EXPECT_EQ(job.Sides, "two-sided-long-edge");
    ConferirChave(job, k1);
    EXPECT_FALSE(cups->TemporaryFilesLeft());
  }
}

TEST_F(ImpressaoCupsTest, AnEmptyPrinterIsTheServersDefaultQueue) {
  nfe->ImprimirCCe(kCCe, "");
  const auto jobs = cups->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].Printer, "Expedicao");
  EXPECT_EQ(jobs[0].Name, "ModeloCCe.rtm");
  EXPECT_EQ(jobs[0].Copies, 1);
  EXPECT_EQ(jobs[0].Sides, "one-sided");
  ConferirChave(jobs[0], kChaveCCe);
  EXPECT_FALSE(cups->TemporaryFilesLeft());
}

TEST_F(ImpressaoCupsTest, AFolderOfNotesIsOneJobPerNote) {
  const std::string pasta = Dir() + "notas/";
  ForceDirectories(pasta + "sub");
  WriteFileBytes(pasta + k1 + ".xml", Fixture(k1));
  WriteFileBytes(pasta + k2 + ".XML", Fixture(k2));
  WriteFileBytes(pasta + "sub/" + k1 + ".xml", Fixture(k1));
  nfe->ImprimirDanfeXmlDiretorio(pasta, "", "", "Armazem");
  const auto jobs = cups->Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  std::vector<std::string> chaves;
  for (const auto& job : jobs) {
    EXPECT_EQ(job.Printer, "Armazem");
    const TLido lido = Ler(job);
    ASSERT_EQ(lido.Codigos.size(), 1u) << "job " << job.Id;
    chaves.push_back(lido.Codigos[0]);
    // The homologation note's translucent stamp makes the queue's PostScript
    // step send its page as a picture: only its bar code can be read back.
    if (chaves.back() == k1) {
      EXPECT_NE(lido.Texto.find(k1), std::string::npos) << "job " << job.Id;
    }
  }
  std::sort(chaves.begin(), chaves.end());
  EXPECT_EQ(chaves, (std::vector<std::string>{k1, k1, k2}));
  EXPECT_FALSE(cups->TemporaryFilesLeft());
}

// What a user meets when the print cannot be done: the printer's name and
// CUPS's own reason, within the component's TimeOut, no job left waiting and
// no temporary file left behind; every door says the same.
TEST_F(ImpressaoCupsTest, FailuresNameThePrinterAndTheSpoolersReason) {
  constexpr int kTimeOut = 2000;
  nfe->SetTimeOut(kTimeOut);
  TSilentServer mudo;
  const std::string fechado = "127.0.0.1:" + std::to_string(ClosedPort());
  const std::string semResposta = "127.0.0.1:" + std::to_string(mudo.Port());
  enum TPorta { Danfe, CCe, Pasta };
  const std::string pasta = Dir() + "notas/";
  ForceDirectories(pasta);
  WriteFileBytes(pasta + k1 + ".xml", Fixture(k1));
  struct {
    std::string servidor;  // empty: the peer
    std::string impressora;
    TPorta porta;
    std::vector<std::string> mensagem;
  } casos[] = {
      {"",
       "Inexistente",
       Danfe,
       {"A impressora Inexistente não existe", "The printer or class does not exist."}},
      {"", "Parada", Danfe, {"A impressora Parada está parada: Sem papel na bandeja 2"}},
      {"", "Fechada", Danfe, {"A impressora Fechada não está aceitando trabalhos: Fila em manutencao"}},
      {"", "Parada", CCe, {"A impressora Parada está parada: Sem papel na bandeja 2"}},
      {"",
       "Fechada",
       Pasta,
       {k1 + ".xml com problema(s): A impressora Fechada não está aceitando trabalhos"}},
      {fechado,
       "Armazem",
       Danfe,
       {"A impressora Armazem não foi alcançada: o servidor de impressão " + fechado}},
      {fechado, "", Danfe, {"A impressora padrão não foi alcançada: o servidor de impressão " + fechado}},
      {semResposta,
       "Armazem",
       Danfe,
       {"A impressora Armazem não foi alcançada: o servidor de impressão " + semResposta +
        " não responde: nenhuma resposta em 2000 ms"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.impressora + " " + c.servidor);
    std::optional<TEnvVar> servidor;
    if (!c.servidor.empty()) servidor.emplace("CUPS_SERVER", c.servidor);
    const auto inicio = std::chrono::steady_clock::now();
    const std::string message = MessageOf<Exception>([&] {
      switch (c.porta) {
        case Danfe:
          nfe->ImprimirDanfe("1", Fixture(k1), "", c.impressora);
          break;
        case CCe:
          nfe->ImprimirCCe(kCCe, c.impressora);
          break;
        case Pasta:
          nfe->ImprimirDanfeXmlDiretorio(pasta, "", "", c.impressora);
          break;
      }
    });
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio)
            .count();
    for (const auto& m : c.mensagem) EXPECT_NE(message.find(m), std::string::npos) << m << "\n" << message;
    // Rendering the report comes first (slow under the sanitizers); the
    // spooler gets the TimeOut, not its own minute.
    EXPECT_LT(ms, kTimeOut + 15000);
    if (c.servidor == semResposta) {
      EXPECT_GE(ms, kTimeOut);
    }
    EXPECT_FALSE(cups->TemporaryFilesLeft());
  }
  EXPECT_TRUE(cups->Jobs().empty());
}

}  // namespace
}  // namespace kro
