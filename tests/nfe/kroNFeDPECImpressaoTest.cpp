// The DANFE doors of the DPEC component through the real DANFE object, report
// engine and utilities: what the spooler, the host's preview and the export
// get is read back with pdftotext.
#include <gtest/gtest.h>

#include "../danfe/kroDanfeTestSupport.h"
#include "nfe/kroNFeDPEC.h"
#include "platform/report/kroReport.h"

namespace kro {
namespace {

using namespace test;

// Keeps the text of every PDF handed over, which lives only during the call.
class TTextoEntregue final : public report::IReportPrinter {
 public:
  void Print(const report::TPrintJob& aJob) override {
    impressora = aJob.Printer;
    Ler(aJob.File);
  }
  void Ler(const std::string& aPdf) {
    textos.push_back(RunCommand("{ pdftotext -layout " + Quote(aPdf) + " -; } 2>/dev/null").Output);
  }
  std::vector<std::string> textos;
  std::string impressora;
};

class DPECImpressaoTest : public NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories().Danfe = saved.Danfe;
    NFeFactories().Vexa = [] { return CreateVexaX(); };
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
    report::SetReportPrinter(&entregue);
    report::SetReportPreviewHook([this](const std::string& aPdf) { entregue.Ler(aPdf); });
    dpec = std::make_unique<TkroNFeDPEC>();
    dpec->SetDiretorioLogErro(Dir() + "LogErro/");
    // No model ships for the DPEC's manual versions: the host names one.
    const std::string modelos = SourceDir() + "Templates/vm50a/Danfe/";
    dpec->DanfeSettings()->SetModeloRetrato(modelos + "retrato.rtm");
    dpec->DanfeSettings()->SetModeloPaisagem(modelos + "paisagem.rtm");
    nota.tpEmis = "4";
    nota.protocolo = false;
  }
  void TearDown() override {
    dpec.reset();
    report::SetReportPrinter(nullptr);
    report::SetReportPreviewHook({});
    NFeTest::TearDown();
  }
  // The parameter lines of the last door.
  TStringList& Params() { return dpec->PrintSettings(); }

  TTextoEntregue entregue;
  std::unique_ptr<TkroNFeDPEC> dpec;
  TNotaTeste nota;
};

TEST_F(DPECImpressaoTest, TheRegistrationPrintsWhereTheProtocolGoes) {
  const std::string xml = NotaTeste(nota);
  const std::string prot = "835240000012345", dh = "2024-01-15T10:20:30-03:00";
  struct Caso {
    const char* porta;
    std::function<void()> chamar;
    std::string protocolo, dataHora, impresso;
  } casos[] = {
      {"ImprimirDanfe", [&] { dpec->ImprimirDanfe(xml, prot, dh, "", "Fila_DPEC"); }, prot, dh,
       "15/01/2024 10:20:30"},
      {"VisualizarDanfe", [&] { dpec->VisualizarDanfe(xml, prot, dh, ""); }, prot, dh, "15/01/2024 10:20:30"},
      {"ExportarDanfe",
       [&] {
         dpec->ExportarDanfe(xml, prot, dh, "", 1, Dir() + "dpec.pdf");
         entregue.Ler(Dir() + "dpec.pdf");
       },
       prot, dh, "15/01/2024 10:20:30"},
      // A stored note, declaration and all, before its declaration is sent.
      {"PreverDanfe", [&] { dpec->PreverDanfe("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml, ""); },
       "000000000000000", "0000-00-00T00:00:00", "00/00/0000 00:00:00"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.porta);
    entregue.textos.clear();
    c.chamar();
    ASSERT_EQ(entregue.textos.size(), 1u);
    const std::string& texto = entregue.textos[0];
    EXPECT_NE(texto.find(c.protocolo + " " + c.impresso), std::string::npos) << texto;
    EXPECT_NE(texto.find("PRODUTO NUMERO 1"), std::string::npos) << texto;
    TStringList& p = Params();
    EXPECT_EQ(p.Values("ProtocoloDPEC"), c.protocolo);
    EXPECT_EQ(p.Values("DataHoraDPEC"), c.dataHora);
  }
  EXPECT_EQ(entregue.impressora, "Fila_DPEC");
  EXPECT_EQ(Params().Values("ValidarRegrasNegocio"), "") << "the registration's preview keeps the rules";
}

TEST_F(DPECImpressaoTest, ARegistrationWithoutProtocolOrDateIsRefusedBeforeTheDanfeObject) {
  const std::string xml = NotaTeste(nota);
  const std::string semProt = "Número de Protocolo do DPEC não foi informado";
  const std::string semData = "Data Hora do DPEC não foi informado";
  struct Caso {
    const char* porta;
    std::function<void(const std::string&, const std::string&)> chamar;
  } casos[] = {
      {"ImprimirDanfe", [&](auto& p, auto& d) { dpec->ImprimirDanfe(xml, p, d, "", ""); }},
      {"VisualizarDanfe", [&](auto& p, auto& d) { dpec->VisualizarDanfe(xml, p, d, ""); }},
      {"EditarModeloDanfe", [&](auto& p, auto& d) { dpec->EditarModeloDanfe(xml, p, d, ""); }},
      {"ExportarDanfe", [&](auto& p, auto& d) { dpec->ExportarDanfe(xml, p, d, "", 1, Dir() + "x.pdf"); }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.porta);
    EXPECT_EQ(MessageOf<EkroCheckParams>([&] { c.chamar("", "2024-01-15T10:20:30"); }), semProt);
    EXPECT_EQ(MessageOf<EkroCheckParams>([&] { c.chamar("835240000012345", ""); }), semData);
  }
  EXPECT_TRUE(entregue.textos.empty());
  EXPECT_FALSE(FileExists(Dir() + "x.pdf"));
  EXPECT_TRUE(telemetria.events.empty()) << "these doors report nothing";

  // The designer is the report engine's to refuse, once the parameters are there.
  EXPECT_THROW(dpec->EditarModeloDanfe(xml, "835240000012345", "2024-01-15T10:20:30", ""), EkroException);
  EXPECT_EQ(Params().Values("ProtocoloDPEC"), "835240000012345");

  // An export without a target asks the host; no answer exports nothing.
  dpec->ExportarDanfe(xml, "835240000012345", "2024-01-15T10:20:30", "", 1, "");
  dpec->OnEscolherArquivoExportacao = [&] { return Dir() + "escolhido.pdf"; };
  dpec->ExportarDanfe(xml, "835240000012345", "2024-01-15T10:20:30", "", 1, "");
  EXPECT_TRUE(FileExists(Dir() + "escolhido.pdf"));
  EXPECT_EQ(Params().Values("FormatoExportacao"), "1");
}

}  // namespace
}  // namespace kro
