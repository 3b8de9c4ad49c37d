// The event XML readers and the recipient-file builder, on small texts and
// on the public procEventoNFe samples.
#include <gtest/gtest.h>

#include "events/kroNFeEventos.h"
#include "events/kroNFeEventosUtils.h"
#include "nfe/kroNFeFakes.h"
#include "platform/vexa/kroVexaUtils.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro {
namespace {

using test::Quote;
using test::RunCommand;

TEST(EventosXMLUtilsTest, PlainTextReaders) {
  struct Caso {
    const char* texto;
    const char* valor;
  };
  // The reader looks for the bare opening tag and its closing tag. A missing half, or an attribute
  // in the opening tag, gives an empty value and no exception.
  for (const Caso& c : {Caso{"<a><cStat>135</cStat></a>", "135"}, Caso{"<a><cStat>135</a>", ""},
                        Caso{"<a>135</cStat></a>", ""}, Caso{"<a><cStat x=\"1\">135</cStat></a>", ""}})
    EXPECT_EQ(TkroEventosXMLUtils::GetValueTag("cStat", c.texto), c.valor) << c.texto;
  // Escaping is not idempotent: the ampersand of an existing entity is escaped again. Unescaping
  // takes off one level only, so the two calls must be paired.
  EXPECT_EQ(TkroEventosXMLUtils::EscapeXml("&lt;"), "&amp;lt;");
  EXPECT_EQ(TkroEventosXMLUtils::UnEscapeXml("&amp;lt;"), "&lt;");
  EXPECT_EQ(TkroEventosXMLUtils::EscapeXml("a<b>\"c'&"), "a&lt;b&gt;&quot;c&apos;&amp;");
  // A # stands for one digit and other characters such as - and T for themselves. The whole text
  // must fit, so one digit too many is refused.
  EXPECT_TRUE(TkroEventosXMLUtils::SeguePadrao("2024-01-02T03:04:05", "####-##-##T##:##:##"));
  EXPECT_FALSE(TkroEventosXMLUtils::SeguePadrao("2024-01-02T03:04:055", "####-##-##T##:##:##"));
  // In a pattern & takes a lower-case letter and @ an upper-case one, which is why "aZ9" fits and
  // "Za9" does not.
  EXPECT_TRUE(TkroEventosXMLUtils::SeguePadrao("aZ9", "&@#"));
  EXPECT_FALSE(TkroEventosXMLUtils::SeguePadrao("Za9", "&@#"));
  // Without the closing ]]> the content runs to the end of the text.
  EXPECT_EQ(TkroEventosXMLUtils::ExtractEscapedContent("x<![CDATA[<a/>"), "<a/>");
  EXPECT_EQ(TkroEventosXMLUtils::ExtractEscapedContent("<r><![CDATA[<a/>]]></r>"), "<a/>");
  // One level is unescaped: &amp;amp; becomes &amp; and stays valid inside the extracted XML.
  EXPECT_EQ(TkroEventosXMLUtils::ExtractEscapedContent("<r>&lt;a&gt;&amp;amp;</r>"), "<a>&amp;");
  EXPECT_EQ(TkroEventosXMLUtils::RemoveHeaderXml("<?xml version=\"1.0\"?><a><b/></a>"), "<a><b/></a>");
  // A bare name that matches no file comes back as if it were the log text itself, while a missing
  // file given with its full path throws.
  EXPECT_EQ(TkroEventosXMLLogs::LoadLog("nao-existe.xml", "Log"), "nao-existe.xml");
  EXPECT_THROW(TkroEventosXMLLogs::LoadLog("/nao/existe.xml", ""), EkroEventoLogNotFoundException);
}

TEST(EventosXMLUtilsTest, TheAnswerIsTakenOutOfItsEnvelope) {
  const std::string ret =
      "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>128</cStat></retEnvEvento>";
  // Two shapes of envelope: one prefix with a nfeResultMsg wrapper around the answer, and another
  // prefix with the answer directly in the body. Neither the prefix nor the wrapper may matter.
  for (const std::string& envelope :
       {"<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><nfeResultMsg "
        "xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4\">" +
            ret + "</nfeResultMsg></soap:Body></soap:Envelope>",
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>" + ret +
            "</env:Body></env:Envelope>"}) {
    const std::string documento = TkroEventosXMLUtils::Eventos_DesenveloparSOAP(envelope);
    // The start is compared with its namespace, which must survive the unwrapping.
    EXPECT_TRUE(StartsText("<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"", documento))
        << documento;
    EXPECT_EQ(TkroEventosXMLUtils::GetValueTag("cStat", documento), "128");
  }
  // Text that can't be parsed is returned unchanged and not turned into an error.
  EXPECT_EQ(TkroEventosXMLUtils::Eventos_DesenveloparSOAP("não é XML"), "não é XML");
}

// The public samples: a procEventoNFe is both a send log and an answer log.
class AmostrasTest : public test::TempDirTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // These are lent to TkroNFeEventos by pointer. As fixture members they outlive the local object
  // built in each test.
  test::FakeVexaX vexa;
  std::unique_ptr<IkroVexaUtils> utils = CreateVexaUtils();
  TkroEmailSettings mail;
};

TEST_P(AmostrasTest, ASampleFileReadsBackAsItsEventAndAnswer) {
  const std::string arquivo = test::SharedFile(std::string("fixtures/events/") + GetParam());
  const std::string amostra = TkroEventosXMLLogs::LoadLog(arquivo, "");
  const TkroEventoIdentidade original = IdentidadeEvento(amostra);
  // Fatal, because the key becomes part of the output file name below.
  ASSERT_EQ(original.chNFe.size(), 44u);
  ASSERT_EQ(original.tpEvento, "110110");

  const std::string evento = TkroEventosXMLLogs::AchaEventosAssinadaLogEnvio(arquivo, "");
  EXPECT_EQ(IdentidadeEvento(evento).Id, original.Id);
  ASSERT_EQ(RetEventosDaResposta(amostra).size(), 1u);
  // Given the candidate events and one answer, the pairing must return the very text of the event
  // the answer belongs to.
  EXPECT_EQ(EventoDaResposta({evento}, RetEventosDaResposta(amostra)[0]), evento);

  TkroNFeEventos eventos(&vexa, utils.get(), &mail, nullptr, "");
  EXPECT_TRUE(eventos.CheckXmlAutorizado(arquivo));
  const std::string destino = Dir() + original.chNFe + "-cce.xml";
  // The Id is passed with a leading #, as a signature's reference writes it, and must be found all
  // the same. The same file serves as request log and answer log.
  const std::string texto = eventos.GerarXMLCCeDestinatario("#" + original.Id, arquivo, arquivo, destino);
  ASSERT_TRUE(FileExists(destino));
  const TkroEventoIdentidade refeito = IdentidadeEvento(texto);
  EXPECT_EQ(refeito.Id, original.Id);
  EXPECT_EQ(refeito.nSeqEvento, original.nSeqEvento);
  EXPECT_EQ(utils->GetValueTag("cStat", texto, "retEvento", 0), "135");
  EXPECT_EQ(utils->GetValueTag("xCorrecao", texto, "", 0), utils->GetValueTag("xCorrecao", amostra, "", 0));
  // What the sample's own schema check says of it, it says of the copy.
  auto xsd = [&](const std::string& f) {
    // Only the exit code is kept, since the messages name the file and would differ between the
    // two.
    return RunCommand("xmllint --noout --nonet --schema " +
                      Quote(test::SharedFile("schemas/PL_009_V4/procEventoNFe_v1.00.xsd")) + " " + Quote(f))
        .Exit;
  };
  // The result of the sample is the yardstick, so this asks for equal results and not for a valid
  // file.
  EXPECT_EQ(xsd(destino), xsd(arquivo));
}

// The names come from the index because the file names contain hyphens and dots, which are not
// allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Amostras, AmostrasTest,
    ::testing::Values("110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml",
                      "proccce.xml"),
    [](const auto& info) { return std::string(info.index == 0 ? "cce2018" : "cce2011"); });

// A plain test on a parameterized fixture: it runs once, and GetParam must not be called in it.
TEST_F(AmostrasTest, TheCancelledNoteSampleCarriesARegisteredCancellation) {
  const std::string arquivo = test::SharedFile("fixtures/events/cancelada_55_new.xml");
  TkroNFeEventos eventos(&vexa, utils.get(), &mail, nullptr, "");
  EXPECT_TRUE(eventos.CheckXmlAutorizado(arquivo));
  const std::vector<std::string> respostas = RetEventosDaResposta(TkroEventosXMLLogs::LoadLog(arquivo, ""));
  ASSERT_EQ(respostas.size(), 1u);
  // The identity is read from an answer here, not from an event, so IdentidadeEvento has to cope
  // with both.
  const TkroEventoIdentidade id = IdentidadeEvento(respostas[0]);
  EXPECT_EQ(id.tpEvento, "110111");
  EXPECT_EQ(id.chNFe, "35210258716523000119550000000573661346317847");
  // It holds no event of its own: no recipient file comes out of it.
  EXPECT_THROW(eventos.GerarXMLCCeDestinatario("", arquivo, arquivo, ""), EkroEventoXmlDestinatario);
}

}  // namespace
}  // namespace kro
