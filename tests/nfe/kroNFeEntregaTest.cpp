// Delivery of distribution files to the recipient: e-mail through the
// services object (a recording fake, then the loopback SMTP sink), the
// safekeeping service, and the e-mail test.
#include <gtest/gtest.h>

#include "../vexax/kroVexaXTestSupport.h"
#include "foundation/kroNFeUtils.h"
#include "kroNFeEnvioTest.h"

namespace kro {
namespace {

using namespace test;

// The safekeeping server the host registers; it keeps what it was given.
class ServidorTessara : public IkroTessaraX {
 public:
  // Holds a reference to the test's list, so the list has to outlive each server made from it. The
  // server belongs to the component, and the test can still read what arrived.
  explicit ServidorTessara(std::vector<std::string>& aRecebidos) : recebidos(aRecebidos) {}
  TTessaraStatus Get_Token(std::string&) override { return {}; }
  TTessaraStatus Set_Token(const std::string&) override { return {}; }
  TTessaraStatus Get_Login(std::string&) override { return {}; }
  TTessaraStatus Set_Login(const std::string&) override { return {}; }
  TTessaraStatus Get_Senha(std::string&) override { return {}; }
  TTessaraStatus Set_Senha(const std::string&) override { return {}; }
  TTessaraStatus Get_Servidor(std::string&) override { return {}; }
  TTessaraStatus Set_Servidor(const std::string&) override { return {}; }
  TTessaraStatus Set_Hooked(const std::string&) override { return {}; }
  // aXml is a path. The content is read during the call because the component deletes its
  // temporary copy once the delivery is over.
  TTessaraStatus EnviarXml(const std::string& aXml, std::string& aResposta) override {
    recebidos.push_back(ReadFileBytes(aXml));
    aResposta = "protocolo 77";
    return {};
  }
  std::vector<std::string>& recebidos;
};

class EntregaTest : public EnvioTest {
 protected:
  // Builds on the recording fakes of the base class. The utilities are obtained before the utils
  // pointer is used, and the temporary folder is created because the delivery makes its copies
  // there.
  void SetUp() override {
    EnvioTest::SetUp();
    nfe->GetVexaUtils();
    utils->realEscape = true;
    nfe->SetAnexarDanfePDF(true);
    nfe->EmailSettings()->SetEmailDestinatario("cliente@destino.com.br");
    ForceDirectories(Dir() + "tmp");
    nfe->DiretorioXmlDestinatario();
  }
  void TearDown() override {
    // The provider registered by a test captures a local variable of that test by reference.
    // Clearing it here keeps it from being called after the variable is gone, even when an
    // assertion ends the test early.
    RegistrarProvedorTessara(nullptr);
    EnvioTest::TearDown();
  }
  std::string Recebidos(const std::string& aNome) { return Pasta("XmlDestinatario/") + aNome; }
  // What the last message carried, one path a line.
  std::vector<std::string> Anexos() {
    TStringList l;
    // The fake stores each message as a pair of recipient and attachment list. At least one
    // message must have been recorded before this is called, since back() on an empty vector is
    // undefined.
    l.SetText(vexa->mails.back().second);
    std::vector<std::string> r;
    for (int i = 0; i < l.Count(); ++i) r.push_back(l[i]);
    return r;
  }
  std::string Temp() { return Dir() + "tmp/"; }
};

TEST_F(EntregaTest, TheNoteFromTheRecipientFolderWithItsDanfe) {
  const std::string k = Chave(0);
  // Both names exist in the folder and the comment is added to one of them. The text handed to the
  // DANFE then tells which file was read.
  WriteFileBytes(Recebidos(k + "-nfe.xml"), NotaAssinada(k) + "<!--nfe-->");
  WriteFileBytes(Recebidos(k + ".xml"), NotaAssinada(k));
  // A copy left by an earlier run is not what goes out.
  WriteFileBytes(Temp() + k + "-nfe.xml", "antigo");
  EXPECT_EQ(nfe->EnviarNotaDestinatario(k, "", ""), "");
  // An assertion that stops the test, because the next lines index the list.
  ASSERT_EQ(vexa->mails.size(), 1u);
  EXPECT_EQ(vexa->mails[0].first, "cliente@destino.com.br");
  // The attachment is called -nfe.xml although the text came from the file without that ending,
  // and the PDF follows it.
  EXPECT_EQ(Anexos(), (std::vector<std::string>{Temp() + k + "-nfe.xml", Temp() + k + ".pdf"}));
  // The DANFE was exported from the note's text, in format 1, to the temporary PDF.
  TStringList p;
  // The fake keeps the parameters as name=value lines, which a string list can look up by name.
  p.SetText(danfe->chamadas.back().params);
  EXPECT_EQ(danfe->chamadas.back().verbo, "Exportar");
  EXPECT_EQ(p.Values("FormatoExportacao"), "1");
  EXPECT_EQ(danfe->chamadas.back().xml, NotaAssinada(k)) << "key.xml comes before key-nfe.xml";
  // The temporary copies are gone, the recipient's files stay.
  EXPECT_FALSE(FileExists(Temp() + k + "-nfe.xml"));
  EXPECT_FALSE(FileExists(Temp() + k + ".pdf"));
  EXPECT_TRUE(FileExists(Recebidos(k + ".xml")));

  // With the option off, the same delivery carries the XML alone. The recipient's file is still
  // there to be read a second time.
  nfe->SetAnexarDanfePDF(false);
  nfe->EnviarNotaDestinatario(k, "", "");
  EXPECT_EQ(Anexos(), std::vector<std::string>{Temp() + k + "-nfe.xml"});
}

TEST_F(EntregaTest, FailuresOfTheNoteDelivery) {
  const std::string k = Chave(1);
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarNotaDestinatario(k, "", ""); }),
            "Xml da NFe: " + k + " na pasta XMLDestinatário não encontrado.");
  // A path, a key of 43 digits and one of 45. They are refused as keys before the folder is
  // searched, so the message differs from that of a note that is not found.
  for (const std::string& chave : {std::string("../../etc/passwd"), k.substr(1), k + "0"})
    EXPECT_EQ(Falha<EkroNFeCheckParams>([&] { nfe->EnviarNotaDestinatario(chave, "", ""); }),
              "Chave de acesso inválida: " + chave);

  WriteFileBytes(Recebidos(k + "-nfe.xml"), NotaAssinada(k));
  vexa->mailFailure = "conexão recusada";
  // The message names the address and leaves out the cause given by the fake. The delivery with
  // chosen attachments, tested further down, reports the cause instead.
  EXPECT_EQ(Falha<EkroNFeEnviarNotaDestinatarioException>([&] { nfe->EnviarNotaDestinatario(k, "", ""); }),
            "Erro ao enviar e-mail ao destinatário: cliente@destino.com.br");
  EXPECT_EQ(telemetria.events.back(), "EnviarNotaDestinatario.EkroNFeEnviarNotaDestinatarioException");
  // A failed delivery must clean up as well, or the copies would pile up in the temporary folder.
  EXPECT_FALSE(FileExists(Temp() + k + "-nfe.xml"));
  EXPECT_FALSE(FileExists(Temp() + k + ".pdf"));

  // With logs whose note is not written (logs off), nothing is sent.
  vexa->mailFailure.clear();
  // The send runs while logs are still on, so that both log files exist. Logs are switched off
  // afterwards, and building the note from them then leaves no file to attach.
  intf->resposta = "<retEnviNFe xmlns=\"" + kNS + "\" versao=\"4.00\"><cStat>104</cStat>" +
                   Protocolo(Chave(2), "100") + "</retEnviNFe>";
  nfe->EnviarNFSincrono("1", NotaAssinada(Chave(2)), false);
  nfe->SetSalvarLogsEmDisco(false);
  EXPECT_EQ(Falha<EkroFileNotFoundException>([&] {
              nfe->EnviarNotaDestinatario(Chave(2), Pasta("Log/") + Chave(2) + "-env-sinc-lot.xml",
                                          Pasta("Log/") + Chave(2) + "-env-sinc-ret.xml");
            }),
            "Arquivo não Encontrado: " + Temp() + Chave(2) + "-nfe.xml ");
  EXPECT_TRUE(vexa->mails.empty());
}

TEST_F(EntregaTest, TheSafekeepingServiceGetsTheCopyAndItsAnswerIsReturned) {
  const std::string k = Chave(3);
  nfe->SetEntregaXML(TEntregaXML::exTessara);
  WriteFileBytes(Recebidos(k + "-nfe.xml"), NotaAssinada(k));
  // Choosing the service without giving the component is an error, not a silent return to e-mail.
  EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarNotaDestinatario(k, "", ""); }),
            "Componente Tessara não instanciado");
  std::vector<std::string> recebidos;
  // The provider is a factory that makes a server when one is asked for. Each server writes to the
  // same local list.
  RegistrarProvedorTessara([&] { return std::make_unique<ServidorTessara>(recebidos); });
  TkroTessaraX tessara;
  nfe->SetComponenteTessara(&tessara);
  EXPECT_EQ(nfe->EnviarNotaDestinatario(k, "", ""), "protocolo 77");
  // The service received the note's content, its answer became the return value, and no mail was
  // sent on the side.
  EXPECT_EQ(recebidos, std::vector<std::string>{NotaAssinada(k)});
  EXPECT_TRUE(vexa->mails.empty());
  EXPECT_FALSE(FileExists(Temp() + k + "-nfe.xml"));
  // The local component is destroyed at the end of this test body, while nfe lives until the
  // teardown. Detaching it avoids a dangling pointer.
  nfe->SetComponenteTessara(nullptr);
}

TEST_F(EntregaTest, ChosenAttachments) {
  WriteFileBytes(Dir() + "d.pdf", "%PDF");
  WriteFileBytes(Dir() + "n.xml", "<NFe/>");
  WriteFileBytes(Dir() + "o.txt", "outro");
  // An empty argument is left out, and the rest keep the order of the PDF first and the other
  // files last.
  nfe->EnviarNotaDestinatarioAnexos(Dir() + "d.pdf", "", Dir() + "o.txt");
  EXPECT_EQ(Anexos(), (std::vector<std::string>{Dir() + "d.pdf", Dir() + "o.txt"}));
  // Each case breaks one rule. The second has both a missing PDF and a missing extra file, and the
  // expected message about the extra file fixes the order of the checks.
  struct Caso {
    std::string pdf, xml, outros, mensagem;
  } casos[] = {
      {"", "", "", "É necessário informar pelo menos um arquivo para Anexar no Email"},
      // The other files are checked before the PDF.
      {Dir() + "x.pdf", "", Dir() + "x.txt",
       "Arquivo " + Dir() + "x.txt não encontrado para anexar ao email."},
      {Dir() + "x.pdf", Dir() + "n.xml", "", "Arquivo: [" + Dir() + "x.pdf] PDF da danfe não foi encontrado"},
      {"", Dir() + "x.xml", "", "Arquivo: [" + Dir() + "x.xml] XML da NFe não foi encontrado"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(Falha<EkroNFeException>([&] { nfe->EnviarNotaDestinatarioAnexos(c.pdf, c.xml, c.outros); }),
              c.mensagem);
  // Here the text after the prefix is the cause of the failure and not the address.
  vexa->mailFailure = "caixa cheia";
  EXPECT_EQ(Falha<EkroNFeEnviarNotaDestinatarioException>(
                [&] { nfe->EnviarNotaDestinatarioAnexos("", Dir() + "n.xml", ""); }),
            "Erro ao enviar e-mail ao destinatário: caixa cheia");
}

// The request of the event service and the authority's answer to it.
std::string RetCancelamento(const std::string& aChave) {
  std::string ret = ReadFileBytes(SharedFile("fixtures/events/cancelada_55_new.xml"));
  // Cuts out the first retEvento element whole. The 12 is the length of "</retEvento>", added so
  // that the closing tag is part of the piece.
  ret = ret.substr(ret.find("<retEvento"), ret.find("</retEvento>") + 12 - ret.find("<retEvento"));
  // Rewrites the first occurrence of each tag, so the fixture becomes the answer to a cancellation
  // of the given key: event type 110111 with status 135. The tags must be present in the fixture,
  // as the positions found are used unchecked.
  for (const char* tag : {"chNFe", "tpEvento", "cStat"}) {
    const std::string a = std::string("<") + tag + ">", b = std::string("</") + tag + ">";
    const std::size_t i = ret.find(a) + a.size();
    ret.replace(i, ret.find(b) - i,
                tag == std::string("chNFe")      ? aChave
                : tag == std::string("tpEvento") ? "110111"
                                                 : "135");
  }
  // Wraps the event in a batch answer with a status of its own, 128. The batch status and the
  // event status are different values, and the code under test has to keep them apart.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<retEnvEvento xmlns=\"" + kNS +
         "\" versao=\"1.00\"><idLote>123</idLote><tpAmb>1</tpAmb><verAplic>SP</verAplic><cOrgao>35</cOrgao>"
         "<cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>\r\n" +
         ret + "\r\n</retEnvEvento>";
}

TEST_F(EntregaTest, TheCancelledNoteCarriesTheFileThisCallWrote) {
  // The key has to be the one the request fixture is about, because the request is used as it
  // stands and only the answer is adapted to the key.
  const std::string k = "35150300822602000124550010009923461099234656";
  const std::string pedido = Dir() + "ped-can.xml", resposta = Dir() + "ret-can.xml";
  WriteFileBytes(pedido, ReadFileBytes(SharedFile("fixtures/answers/exemplo_xml_sefazCancela.xml")));
  WriteFileBytes(resposta, RetCancelamento(k));
  // An old-form file of the same note already in the recipient folder.
  WriteFileBytes(Recebidos(k + "-can.xml"), "<procCancNFe/>");
  // The address in the call takes the place of the configured one. The attachment must be the
  // -caneve.xml built from these logs, although a -can.xml of the same note was there first.
  nfe->EnviarNotaCanceladaDestinatario(k, pedido, resposta, "outro@destino.com.br");
  ASSERT_EQ(vexa->mails.size(), 1u);
  EXPECT_EQ(vexa->mails[0].first, "outro@destino.com.br");
  EXPECT_EQ(vexa->mails[0].second, Temp() + k + "-caneve.xml");
  EXPECT_TRUE(FileExists(Recebidos(k + "-caneve.xml")));
  EXPECT_FALSE(FileExists(Temp() + k + "-caneve.xml"));

  // Without logs: the recipient folder's file, to the configured address.
  nfe->EnviarNotaCanceladaDestinatario(k, "", "", "");
  // Both files are in the recipient folder by now, and without logs the older form, -can.xml, is
  // the one sent. An empty address falls back to the configured one.
  EXPECT_EQ(vexa->mails[1], std::make_pair(std::string("cliente@destino.com.br"), Temp() + k + "-can.xml"));

  // The cases are a request without its answer, a note with no cancellation file, and a key made
  // of "../" plus 41 digits, which has the right length of 44 but is not all digits.
  struct Caso {
    std::string chave, pedido, resposta, mensagem;
  } casos[] = {
      {k, pedido, "", "O Log informado está errado ou inválido."},
      {Chave(9), "", "",
       "Xml de Cancelamento da NFe: " + Chave(9) + " não foi encontrado na pasta XMLDestinatário."},
      {"../" + k.substr(3), "", "", "Chave de acesso inválida: ../" + k.substr(3)},
  };
  for (const auto& c : casos)
    EXPECT_EQ(Falha<EkroNFeException>(
                  [&] { nfe->EnviarNotaCanceladaDestinatario(c.chave, c.pedido, c.resposta, ""); }),
              c.mensagem);
  // With the configured address empty and none in the call there is nowhere to send to, and this
  // has its own message.
  nfe->EmailSettings()->SetEmailDestinatario("");
  EXPECT_EQ(Falha<EkroNFeEnviarNotaCanceladaDestinatario>(
                [&] { nfe->EnviarNotaCanceladaDestinatario(k, "", "", ""); }),
            "O endereço de email do destinatário deve ser preenchido antes de executar o envio.");
  // The address given in the call is enough even though the configured one is still empty, and it
  // is the one named in the failure.
  vexa->mailFailure = "recusado";
  EXPECT_EQ(Falha<EkroNFeEnviarNotaCanceladaDestinatario>(
                [&] { nfe->EnviarNotaCanceladaDestinatario(k, "", "", "x@destino.com.br"); }),
            "Erro ao enviar e-mail ao destinatário: x@destino.com.br");
  EXPECT_FALSE(FileExists(Temp() + k + "-can.xml"));
}

TEST_F(EntregaTest, TheEmailTestWritesToTheSenderAndNeverRaises) {
  TkroEmailSettings& m = *nfe->EmailSettings();
  // Errors come back as text with a fixed prefix, and an empty text means success. The server is
  // reported first although other fields are empty too.
  EXPECT_EQ(
      nfe->TestarEmailConfig(),
      "Erro ao testar configurações de email: O campo ServidorSmtp da configuração de e-mail está vazio.");
  // Fills the remaining fields but not the sender, so that the next message can be about nothing
  // else.
  m.SetServidorSmtp("smtp.emitente.com.br");
  m.SetPorta(587);
  m.SetUsuario("u");
  m.SetSenha("s");
  m.SetAssunto("a");
  m.SetMensagem("m");
  EXPECT_EQ(
      nfe->TestarEmailConfig(),
      "Erro ao testar configurações de email: O campo EmailRemetente da configuração de e-mail está vazio.");
  m.SetEmailRemetente("nfe@emitente.com.br");
  EXPECT_EQ(nfe->TestarEmailConfig(), "");
  // The test message goes to the sender's own address, not to the configured recipient, and has no
  // attachments.
  EXPECT_EQ(vexa->mails.back(), std::make_pair(std::string("nfe@emitente.com.br"), std::string()));
  vexa->mailFailure = "sem rota";
  EXPECT_EQ(nfe->TestarEmailConfig(), "Erro ao testar configurações de email: sem rota");
  // The exception is caught and returned as text, but telemetry still records its class.
  EXPECT_EQ(telemetria.events.back(), "TestarEmailConfig.EkroVexaException");
}

TEST_F(EntregaTest, EventFilesComeFromTheEventsComponent) {
  // The events component is created first and the folder is changed after that. The check of the
  // folder below therefore shows that settings are copied again at the time of the call, not just
  // at creation.
  nfe->GetNFeEventos();
  eventos->intercept = true;
  nfe->SetDiretorioXmlDestinatario(Dir() + "Recebidos/");
  EXPECT_EQ(nfe->GerarXMLCCeDestinatario("ID1", "ped.xml", "ret.xml", "cce.xml"), "ok");
  EXPECT_EQ(nfe->GerarXMLManifestoDestinatario("ID2", "p", "r", ""), "ok");
  // The arguments must arrive in order and unchanged, including the empty last one.
  EXPECT_EQ(eventos->calls, (std::vector<std::string>{"GerarXMLCCeDestinatario|ID1|ped.xml|ret.xml|cce.xml",
                                                      "GerarXMLManifestoDestinatario|ID2|p|r|"}));
  // The settings were copied first.
  EXPECT_EQ(eventos->DiretorioXmlDestinatario(), Dir() + "Recebidos/");
  // A failure of the events component passes through with its type and text, and telemetry records
  // it under the name of the outer call.
  eventos->failure = "log vazio";
  EXPECT_EQ(Falha<EkroEventoCheckParams>([&] { nfe->GerarXMLCCeDestinatario("ID1", "", "", ""); }),
            "log vazio");
  EXPECT_EQ(telemetria.events.back(), "GerarXMLCCeDestinatario.EkroEventoCheckParams");
}

// The real services object against the loopback sink, over STARTTLS.
class EntregaSmtpTest : public EntregaTest {
 protected:
  // Starts from the base setup and then swaps the recording service for the real one. The order
  // matters: factory first, then a new component, then its settings, since those made on the
  // base's component do not carry over.
  void SetUp() override {
    EntregaTest::SetUp();
    // A component of its own, made after the services factory is the real one.
    NFeFactories().Vexa = [] {
      auto v = CreateVexaX();
      // The sink uses a certificate of the test authority, so the service needs that authority's
      // file to accept the STARTTLS connection.
      v->EmailSettings().SetCABundle(TTestPki::Get().File("ca.pem"));
      return v;
    };
    nfe = std::make_unique<TkroNFe>();
    nfe->SetDiretorioLog(Dir() + "Log/");
    // The new component gets utilities of its own, so they are obtained and set to real escaping
    // once more.
    nfe->GetVexaUtils();
    utils->realEscape = true;
    ForceDirectories(Dir() + "mail");
    nfe->DiretorioXmlDestinatario();
    const auto& pki = TTestPki::Get();
    sink = std::make_unique<TPeer>(
        "smtp_peer.py",
        std::vector<std::string>{"--cert", pki.File("server.pem"), "--key", pki.File("server.key"), "--mode",
                                 "starttls", "--out-dir", Dir() + "mail"});
    TkroEmailSettings& m = *nfe->EmailSettings();
    m.SetServidorSmtp("127.0.0.1");
    // The sink reports which port it listens on, so it has to be started before this line.
    m.SetPorta(sink->Port());
    m.SetEmailRemetente("nfe@emitente.com.br");
    m.SetEmailDestinatario("cliente@destino.com.br");
    m.SetAutenticacao(true);
    m.SetUsuario("usuario");
    m.SetSenha("segredo");
    m.SetAssunto("NF-e");
    m.SetMensagem("Segue a nota.");
    m.SetTimeOut(10000);
    nfe->SetAnexarDanfePDF(true);
  }
  std::unique_ptr<TPeer> sink;
};

TEST_F(EntregaSmtpTest, TheMessageArrivesWithTheXmlAndTheDanfe) {
  const std::string k = Chave(4);
  WriteFileBytes(Recebidos(k + "-nfe.xml"), NotaAssinada(k));
  nfe->EnviarNotaDestinatario(k, "", "");
  // The sink is a separate process. Waiting for its record file avoids reading the message before
  // it has been written.
  ASSERT_TRUE(WaitForFile(Dir() + "mail/msg-1.meta"));
  TPeerRecord m(Dir() + "mail/msg-1.meta");
  EXPECT_EQ(m.All("rcpt"), std::vector<std::string>{"cliente@destino.com.br"});
  EXPECT_EQ(m.All("attachment"), (std::vector<std::string>{"1 " + k + "-nfe.xml application/xml",
                                                           "2 " + k + ".pdf application/pdf"}));
  // The bytes are compared after the trip through the mail, which shows that encoding and decoding
  // left the XML unchanged.
  EXPECT_EQ(ReadFileBytes(Dir() + "mail/msg-1.att-1"), NotaAssinada(k));
  EXPECT_EQ(ReadFileBytes(Dir() + "mail/msg-1.att-2").rfind("%PDF-", 0), 0u);

  EXPECT_EQ(nfe->TestarEmailConfig(), "");
  // The sink numbers its messages, so the settings test is the second one, addressed to the
  // sender.
  ASSERT_TRUE(WaitForFile(Dir() + "mail/msg-2.meta"));
  EXPECT_EQ(TPeerRecord(Dir() + "mail/msg-2.meta").All("rcpt"),
            std::vector<std::string>{"nfe@emitente.com.br"});

  nfe->EmailSettings()->SetPorta(1);  // nobody listens there
  // A real connection failure ends in the same exception and text as the simulated one in the
  // tests with the fake.
  EXPECT_EQ(Falha<EkroNFeEnviarNotaDestinatarioException>([&] { nfe->EnviarNotaDestinatario(k, "", ""); }),
            "Erro ao enviar e-mail ao destinatário: cliente@destino.com.br");
}

}  // namespace
}  // namespace kro
