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
    ImpressaoReal([] {
      auto v = CreateVexaX();
      v->EmailSettings().SetCABundle(TTestPki::Get().File("ca.pem"));
      return v;
    });
    nfe = std::make_unique<TkroNFe>();
    nfe->SetDiretorioLog(Dir() + "Log/");
    nfe->SetDiretorioTemporario(Dir() + "tmp/");
    nfe->DiretorioXmlDestinatario();
    ModelosEmbarcados(*nfe);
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

  // The loopback SMTP sink over STARTTLS, writing to Dir()/mail, and the
  // settings that deliver to it with the PDF attached.
  std::unique_ptr<TPeer> Correio() {
    ForceDirectories(Dir() + "mail");
    const auto& pki = TTestPki::Get();
    auto sink = std::make_unique<TPeer>(
        "smtp_peer.py",
        std::vector<std::string>{"--cert", pki.File("server.pem"), "--key", pki.File("server.key"), "--mode",
                                 "starttls", "--out-dir", Dir() + "mail"});
    TkroEmailSettings& m = *nfe->EmailSettings();
    m.SetServidorSmtp("127.0.0.1");
    m.SetPorta(sink->Port());
    m.SetEmailRemetente("nfe@emitente.com.br");
    m.SetEmailDestinatario("cliente@destino.com.br");
    m.SetAssunto("Documento fiscal");
    m.SetMensagem("Segue o documento.");
    m.SetTimeOut(10000);
    nfe->SetAnexarDanfePDF(true);
    return sink;
  }
  // Words only: the report wraps the text where it likes.
  static std::string Palavras(const std::string& aTexto) {
    std::istringstream in(aTexto);
    std::string r;
    for (std::string p; in >> p;) r += (r.empty() ? "" : " ") + p;
    return r;
  }
  // The fixture's correction text appears whole in the PDF.
  void ConferirCCe(const std::string& aPdf) {
    ASSERT_TRUE(FileExists(aPdf)) << aPdf;
    EXPECT_EQ(ReadFileBytes(aPdf).rfind("%PDF-", 0), 0u);
    const std::string correcao = GetValueTag("xCorrecao", ReadFileBytes(kCCe));
    ASSERT_FALSE(correcao.empty());
    EXPECT_NE(Palavras(Saida("pdftotext " + Quote(aPdf) + " -")).find(Palavras(correcao)), std::string::npos);
  }

  std::unique_ptr<TkroNFe> nfe;
  const std::string kCCe =
      SharedFile("fixtures/events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml");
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

// What would print something else than the note is refused, naming it: a
// model that is not there (in the settings or in the call) and a key that is
// not 44 digits. No PDF is left behind.
TEST_F(DanfeEntregaTest, AMissingModelOrABadKeyIsRefusedByName) {
  const std::string faltando = Dir() + "modelos/meu-retrato.rtm";
  const std::string pdf = Dir() + "danfe.pdf";
  nfe->DanfeSettings()->SetModeloRetrato(faltando);
  EXPECT_NE(MessageOf<EkroException>([&] {
              nfe->ExportarDanfe("1", Fixture(k1), "", 1, pdf, false);
            }).find("\"" + faltando + "\""),
            std::string::npos);
  nfe->DanfeSettings()->SetModeloRetrato(SourceDir() + "Templates/vm50a/Danfe/retrato.rtm");
  EXPECT_NE(MessageOf<EkroException>([&] {
              nfe->ExportarDanfe("1", Fixture(k1), Dir() + "outro.rtm", 1, pdf, false);
            }).find(Dir() + "outro.rtm"),
            std::string::npos);
  EXPECT_FALSE(FileExists(pdf));
  for (const std::string& chave : {k1.substr(0, 43), k1 + "7", k1.substr(0, 43) + "X"}) {
    SCOPED_TRACE(chave);
    std::string xml = Fixture(k1);
    xml.replace(xml.find("NFe" + k1), 3 + k1.size(), "NFe" + chave);
    const std::string message =
        MessageOf<EkroException>([&] { nfe->ExportarDanfe("1", xml, "", 1, pdf, false); });
    EXPECT_NE(message.find("\"" + chave + "\""), std::string::npos) << message;
    EXPECT_NE(message.find("44 dígitos"), std::string::npos) << message;
    EXPECT_FALSE(FileExists(pdf));
  }
}

// Through the doors with the shipped models: a stored note with its stored
// cancellation event (each a file with its declaration) prints stamped; the
// event alone prints as its own document.
TEST_F(DanfeEntregaTest, ACancelledNotePrintsStampedAndItsEventAloneAsItsDocument) {
  const std::string evento =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<procEventoNFe "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
      "versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID110111" +
      k2 + "01\"><cOrgao>41</cOrgao><tpAmb>1</tpAmb><CNPJ>06117473000150</CNPJ><chNFe>" + k2 +
      "</chNFe><dhEvento>2017-07-06T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento>"
      "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
      "<descEvento>Cancelamento</descEvento><nProt>141170000000001</nProt>"
      "<xJust>VENDA DESFEITA A PEDIDO DO CLIENTE</xJust></detEvento></infEvento></evento>"
      "<retEvento versao=\"1.00\"><infEvento><cStat>135</cStat><chNFe>" +
      k2 +
      "</chNFe><tpEvento>110111</tpEvento><nProt>141170000000999</nProt></infEvento></retEvento>"
      "</procEventoNFe>\n";
  nfe->ExportarDanfe("1", Fixture(k2) + evento, "", 1, Dir() + "cancelada.pdf", false);
  ConferirDanfe(Dir() + "cancelada.pdf", k2);
  EXPECT_NE(Saida("pdftotext -raw " + Quote(Dir() + "cancelada.pdf") + " -").find("CANCELADA"),
            std::string::npos);

  nfe->ExportarDanfe("1", evento, "", 1, Dir() + "evento.pdf", false);
  ConferirDanfe(Dir() + "evento.pdf", k2);
  const std::string texto = Saida("pdftotext -layout " + Quote(Dir() + "evento.pdf") + " -");
  for (const char* campo : {"CANCELAMENTO DE NF-e", "06.117.473/0001-50", "141170000000999",
                            "VENDA DESFEITA A PEDIDO DO CLIENTE"})
    EXPECT_NE(texto.find(campo), std::string::npos) << campo << "\n" << texto;
}

TEST_F(DanfeEntregaTest, TheMailCarriesTheNoteAndItsDanfe) {
  const auto sink = Correio();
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

TEST_F(DanfeEntregaTest, TheFixtureCorrectionLetterExportsWithTheShippedModel) {
  nfe->ExportarCCe(kCCe, Dir() + "cce.pdf");
  ConferirCCe(Dir() + "cce.pdf");
  nfe->ExportarCCe(ReadFileBytes(kCCe), Dir() + "texto.pdf");
  ConferirCCe(Dir() + "texto.pdf");
}

TEST_F(DanfeEntregaTest, TheCCeMailCarriesItsPdf) {
  const auto sink = Correio();
  TkroEmailSettings& m = *nfe->EmailSettings();
  // The ending written twice goes from the PDF's name both times.
  const std::string carta = Dir() + "carta.xml-cce.xml";
  CopyFile(kCCe, carta, false);
  nfe->EnviarCCeDestinatario(carta);
  ASSERT_TRUE(WaitForFile(Dir() + "mail/msg-1.meta"));
  TPeerRecord r(Dir() + "mail/msg-1.meta");
  EXPECT_EQ(r.All("attachment"), (std::vector<std::string>{"1 carta.xml-cce.xml application/xml",
                                                           "2 carta-cce.pdf application/pdf"}));
  EXPECT_EQ(ReadFileBytes(Dir() + "mail/msg-1.att-1"), ReadFileBytes(kCCe));
  CopyFile(Dir() + "mail/msg-1.att-2", Dir() + "anexo.pdf", false);
  ConferirCCe(Dir() + "anexo.pdf");

  // A key names the recipient folder's file; a failed delivery says why.
  const std::string chave = "53181011028793000173550010000066701204276800";
  CopyFile(kCCe, nfe->DiretorioXmlDestinatario() + chave + "-cce.xml", false);
  m.SetPorta(1);
  const std::string falha = MessageOf<EkroNFeException>([&] { nfe->EnviarCCeDestinatario(chave); });
  EXPECT_EQ(falha.rfind("Erro ao enviar CCe ao destinatario: ", 0), 0u) << falha;
  EXPECT_EQ(falha.find("não foi encontrado"), std::string::npos) << "the key's file was found: " << falha;
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([&] { nfe->EnviarCCeDestinatario("../" + chave); }),
            "Chave de acesso inválida: ../" + chave);
}

}  // namespace
}  // namespace kro
