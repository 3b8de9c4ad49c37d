// SendEmail against the loopback SMTP sink; what arrived is read back by
// Python's email package in the sink.
#include <gtest/gtest.h>

#include <filesystem>

#include "kroVexaXTestSupport.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

using test::TPeer;
using test::TPeerRecord;
using test::TTestPki;

class MailTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(Dir() + "mail");
  }

  std::unique_ptr<TPeer> Sink(const std::string& aMode = "starttls", int aPort = 0,
                              const std::string& aServer = "server") {
    const auto& pki = TTestPki::Get();
    std::vector<std::string> args = {"--cert",    pki.File(aServer + ".pem"),
                                     "--key",     pki.File(aServer + ".key"),
                                     "--mode",    aMode,
                                     "--out-dir", Dir() + "mail"};
    if (aPort) args.insert(args.end(), {"--port", IntToStr(aPort)});
    return std::make_unique<TPeer>("smtp_peer.py", args);
  }

  static std::unique_ptr<IkroVexaX> Vexa(int aPort) {
    auto vexa = CreateVexaX();
    auto& e = vexa->EmailSettings();
    e.SetServer("127.0.0.1");
    e.SetPort(aPort);
    e.SetSenderEmail("nfe@emitente.com.br");
    e.SetAuthentication(true);
    e.SetLogin("usuario");
    e.SetPassword("segredo");
    e.SetSubject("Nota fiscal eletrônica nº 123 – emissão de João");
    e.SetMessage("Prezado cliente,\nsegue a nota fiscal eletrônica.\n");
    e.SetCABundle(TTestPki::Get().File("ca.pem"));
    e.SetTimeout(10000);
    return vexa;
  }

  static std::string Failure(IkroVexaX& aVexa, const std::string& aTo, const std::string& aAttachments = {}) {
    try {
      aVexa.SendEmail(aTo, aAttachments);
    } catch (const EkroVexaException& e) {
      return e.Message();
    }
    return {};
  }

  std::string Mail(const std::string& aName) const { return Dir() + "mail/" + aName; }
};

TEST_F(MailTest, DeliversSubjectBodyCopiesAndAttachmentsOverStartTls) {
  auto sink = Sink();
  auto vexa = Vexa(sink->Port());
  vexa->EmailSettings().SetCC("copia@cliente.com.br");
  vexa->EmailSettings().SetBCC("oculta@escritorio.com.br; arquivo@escritorio.com.br");
  vexa->EmailSettings().SetisContentHTML(true);
  vexa->EmailSettings().SetMessage("<html><body><p>Segue a <b>nota</b> de março.</p></body></html>");
  std::string xml = "<NFe>conteúdo</NFe>";
  std::string pdf = "%PDF-1.4\n";
  for (int i = 0; i < 256; ++i) pdf += static_cast<char>(i);  // every byte value survives
  WriteFileBytes(Dir() + "35240512345678000195550010000001231000001234-nfe.xml", xml);
  WriteFileBytes(Dir() + "danfe ação.pdf", pdf);
  vexa->SendEmail(
      "cliente@destino.com.br",
      Dir() + "35240512345678000195550010000001231000001234-nfe.xml\r\n" + Dir() + "danfe ação.pdf\r\n");

  ASSERT_TRUE(test::WaitForFile(Mail("msg-1.meta")));
  TPeerRecord m(Mail("msg-1.meta"));
  EXPECT_EQ(m.Get("mail_from"), "nfe@emitente.com.br");
  EXPECT_EQ(m.All("rcpt"),
            (std::vector<std::string>{"cliente@destino.com.br", "copia@cliente.com.br",
                                      "oculta@escritorio.com.br", "arquivo@escritorio.com.br"}));
  EXPECT_EQ(m.Get("login"), "usuario");
  EXPECT_EQ(m.Get("subject"), "Nota fiscal eletrônica nº 123 – emissão de João");
  EXPECT_EQ(m.Get("to"), "cliente@destino.com.br");
  EXPECT_EQ(m.Get("cc"), "copia@cliente.com.br");
  EXPECT_EQ(m.Get("bcc_header"), "");
  EXPECT_EQ(m.Get("body_type"), "text/html");
  EXPECT_EQ(ReadFileBytes(Mail("msg-1.body")),
            "<html><body><p>Segue a <b>nota</b> de março.</p></body></html>");
  EXPECT_EQ(m.All("attachment"), (std::vector<std::string>{
                                     "1 35240512345678000195550010000001231000001234-nfe.xml application/xml",
                                     "2 danfe ação.pdf application/pdf"}));
  EXPECT_EQ(ReadFileBytes(Mail("msg-1.att-1")), xml);
  EXPECT_EQ(ReadFileBytes(Mail("msg-1.att-2")), pdf);
  EXPECT_TRUE(m.All("defect").empty());

  std::string raw = ReadFileBytes(Mail("msg-1.eml"));
  EXPECT_EQ(raw.find("oculta@"), std::string::npos) << "BCC only in the envelope";
  EXPECT_EQ(raw.find("arquivo@"), std::string::npos);
  EXPECT_EQ(raw.find("segredo"), std::string::npos);
  for (const auto& line : SplitAny(raw, "\n")) EXPECT_LE(line.size(), 78u) << line;
}

TEST_F(MailTest, PlainTextWithoutAttachments) {
  auto sink = Sink();
  auto vexa = Vexa(sink->Port());
  vexa->SendEmail("a@destino.com.br, b@destino.com.br", "");
  ASSERT_TRUE(test::WaitForFile(Mail("msg-1.meta")));
  TPeerRecord m(Mail("msg-1.meta"));
  EXPECT_EQ(m.All("rcpt"), (std::vector<std::string>{"a@destino.com.br", "b@destino.com.br"}));
  EXPECT_EQ(m.Get("body_type"), "text/plain");
  EXPECT_EQ(ReadFileBytes(Mail("msg-1.body")), "Prezado cliente,\nsegue a nota fiscal eletrônica.\n");
  EXPECT_TRUE(m.All("attachment").empty());
}

TEST_F(MailTest, Port465SpeaksTlsFromTheStart) {
  std::unique_ptr<TPeer> sink;
  try {
    sink = Sink("smtps", 465);
  } catch (const std::exception&) {
    GTEST_SKIP() << "port 465 is not free here";
  }
  auto vexa = Vexa(465);
  EXPECT_EQ(Failure(*vexa, "cliente@destino.com.br"), "");
  ASSERT_TRUE(test::WaitForFile(Mail("msg-1.meta")));
  EXPECT_EQ(TPeerRecord(Mail("msg-1.meta")).Get("subject"),
            "Nota fiscal eletrônica nº 123 – emissão de João");
}

TEST_F(MailTest, FailuresNameTheCauseAndNeverThePassword) {
  auto sink = Sink();
  auto stranger = Sink("starttls", 0, "other-server");
  auto smtps = Sink("smtps");
  WriteFileBytes(Dir() + "anexo.xml", "<a/>");
  struct Case {
    const char* what;
    int port;
    std::string to, attachments, password, expected;
  } cases[] = {
      {"wrong password", sink->Port(), "c@d.com.br", "", "errada-xyz",
       "Falha ao enviar e-mail por 127.0.0.1:"},
      {"untrusted server", stranger->Port(), "c@d.com.br", "", "segredo", "Falha ao enviar e-mail"},
      // The client waits for a greeting that a TLS-first server never sends.
      {"TLS-first server on a STARTTLS port", smtps->Port(), "c@d.com.br", "", "segredo",
       "Tempo limite de 1500 ms esgotado no envio de e-mail por 127.0.0.1:"},
      {"missing attachment", sink->Port(), "c@d.com.br", Dir() + "anexo.xml\n" + Dir() + "nada.pdf",
       "segredo", "Arquivo anexo não encontrado: " + Dir() + "nada.pdf"},
      {"no recipient", sink->Port(), " ; ", "", "segredo", "destinatário não informado"},
      {"header injection", sink->Port(), "c@d.com.br\r\nBcc: x@y.com", "", "segredo",
       "Endereço de e-mail inválido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto vexa = Vexa(c.port);
    vexa->EmailSettings().SetPassword(c.password);
    vexa->EmailSettings().SetTimeout(1500);
    std::string failure = Failure(*vexa, c.to, c.attachments);
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
    EXPECT_EQ(failure.find(c.password), std::string::npos) << failure;
  }
  EXPECT_FALSE(FileExists(Mail("msg-1.meta")));
}

}  // namespace
}  // namespace kro
