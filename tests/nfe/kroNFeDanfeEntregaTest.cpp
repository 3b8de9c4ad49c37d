// The component's print and delivery doors with the real DANFE object: the
// PDFs are read back with pdfinfo, pdftotext, pdftoppm and zbarimg, and the
// mail goes to the loopback SMTP sink over STARTTLS.
#include <gtest/gtest.h>

#include <sstream>

#include "../vexax/kroVexaXTestSupport.h"
#include "kroNFeFakes.h"

namespace kro {
namespace {

using namespace test;

std::string Saida(const std::string& aComando) {
  return RunCommand("{ " + aComando + "; } 2>/dev/null").Output;
}

// The key as the DANFE writes it: groups of four.
std::string Grupos(const std::string& aChave) {
  std::string r;
  for (std::size_t i = 0; i < aChave.size(); i += 4) r += (i ? " " : "") + aChave.substr(i, 4);
  return r;
}

class DanfeEntregaTest : public NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    // The real DANFE object, services object and utilities.
    NFeFactories().Danfe = saved.Danfe;
    NFeFactories().Vexa = [] {
      auto v = CreateVexaX();
      v->EmailSettings().SetCABundle(TTestPki::Get().File("ca.pem"));
      return v;
    };
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
    nfe = std::make_unique<TkroNFe>();
    nfe->SetDiretorioLog(Dir() + "Log/");
    nfe->SetDiretorioTemporario(Dir() + "tmp/");
    nfe->DiretorioXmlDestinatario();
    // The shipped models, as a host names them in its settings.
    const std::string modelos = SourceDir() + "Templates/vm50a/Danfe/";
    nfe->DanfeSettings()->SetModeloRetrato(modelos + "retrato.rtm");
    nfe->DanfeSettings()->SetModeloPaisagem(modelos + "paisagem.rtm");
  }
  void TearDown() override {
    nfe.reset();
    NFeTest::TearDown();
  }
  static std::string Fixture(const std::string& aChave) {
    return ReadFileBytes(SharedFile("fixtures/nfe/" + aChave + "-nfe.xml"));
  }
  // The key in groups on the first page, and the key as its bar code.
  void ConferirDanfe(const std::string& aPdf, const std::string& aChave) {
    ASSERT_TRUE(FileExists(aPdf)) << aPdf;
    EXPECT_EQ(ReadFileBytes(aPdf).rfind("%PDF-", 0), 0u);
    EXPECT_NE(Saida("pdftotext -layout -f 1 -l 1 " + Quote(aPdf) + " -").find(Grupos(aChave)),
              std::string::npos);
    const std::string png = aPdf + "-p1";
    Saida("pdftoppm -r 300 -png -singlefile -f 1 -l 1 " + Quote(aPdf) + " " + Quote(png));
    std::istringstream codigos(Saida("zbarimg -q --raw " + Quote(png + ".png")));
    std::vector<std::string> lidos;
    for (std::string l; std::getline(codigos, l);)
      if (!l.empty()) lidos.push_back(l);
    EXPECT_NE(std::find(lidos.begin(), lidos.end(), aChave), lidos.end()) << aPdf;
  }

  std::unique_ptr<TkroNFe> nfe;
  const std::string k1 = "26180875335849000115550010000016871192213331";
  const std::string k2 = "41170706117473000150550010000463202612756525";
};

TEST_F(DanfeEntregaTest, ExportsAFixtureNoteAndAFolderOfNotes) {
  nfe->ExportarDanfe("1", Fixture(k1), "", 1, Dir() + "danfe.pdf", false);
  ConferirDanfe(Dir() + "danfe.pdf", k1);

  const std::string pasta = Dir() + "notas/";
  ForceDirectories(pasta + "sub");
  WriteFileBytes(pasta + k1 + ".xml", Fixture(k1));
  WriteFileBytes(pasta + k2 + ".XML", Fixture(k2));
  WriteFileBytes(pasta + "sub/" + k1 + ".xml", Fixture(k1));
  nfe->ImprimirDanfeXmlDiretorio(pasta, "", pasta, "");
  for (const std::string& xml : {pasta + k1 + ".xml", pasta + k2 + ".XML", pasta + "sub/" + k1 + ".xml"}) {
    EXPECT_EQ(ReadFileBytes(xml).rfind("<?xml", 0), 0u) << xml << " must stay the note";
    EXPECT_TRUE(FileExists(ChangeFileExt(xml, ".pdf"))) << xml;
  }
  ConferirDanfe(pasta + k2 + ".pdf", k2);
}

TEST_F(DanfeEntregaTest, TheMailCarriesTheNoteAndItsDanfe) {
  ForceDirectories(Dir() + "mail");
  const auto& pki = TTestPki::Get();
  TPeer sink("smtp_peer.py", {"--cert", pki.File("server.pem"), "--key", pki.File("server.key"), "--mode",
                              "starttls", "--out-dir", Dir() + "mail"});
  TkroEmailSettings& m = *nfe->EmailSettings();
  m.SetServidorSmtp("127.0.0.1");
  m.SetPorta(sink.Port());
  m.SetEmailRemetente("nfe@emitente.com.br");
  m.SetEmailDestinatario("cliente@destino.com.br");
  m.SetAssunto("NF-e");
  m.SetMensagem("Segue a nota.");
  m.SetTimeOut(10000);
  nfe->SetAnexarDanfePDF(true);
  WriteFileBytes(nfe->DiretorioXmlDestinatario() + k2 + "-nfe.xml", Fixture(k2));
  nfe->EnviarNotaDestinatario(k2, "", "");
  ASSERT_TRUE(WaitForFile(Dir() + "mail/msg-1.meta"));
  TPeerRecord r(Dir() + "mail/msg-1.meta");
  EXPECT_EQ(r.All("attachment"), (std::vector<std::string>{"1 " + k2 + "-nfe.xml application/xml",
                                                           "2 " + k2 + ".pdf application/pdf"}));
  EXPECT_EQ(ReadFileBytes(Dir() + "mail/msg-1.att-1"), Fixture(k2));
  CopyFile(Dir() + "mail/msg-1.att-2", Dir() + "anexo.pdf", false);
  ConferirDanfe(Dir() + "anexo.pdf", k2);
  EXPECT_FALSE(FileExists(Dir() + "tmp/" + k2 + ".pdf"));
}

}  // namespace
}  // namespace kro
