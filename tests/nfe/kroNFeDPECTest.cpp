// The DPEC contingency component against a services object that records what
// it is asked to post (the service itself is retired).
#include <gtest/gtest.h>

#include "foundation/kroNFeUtils.h"
#include "kroNFeStatusTest.h"
#include "nfe/kroNFeDPEC.h"
#include "platform/vcl/kroVclIniFiles.h"

namespace kro {
namespace {

// The namespace goes into the signing template here and also prefixes the SOAP action that the
// sending test expects, so both follow from one constant.
const std::string N = "http://www.portalfiscal.inf.br/nfe";

// Returns a cut-down infNFe in which only the key, the recipient's document and the issuer's IE
// vary. aDest is inserted as raw XML so that a caller can choose a CNPJ or a CPF element. The
// totals are fixed, so each note of a batch has the same amounts.
std::string Nota(const std::string& aChave, const std::string& aDest, const std::string& aIE) {
  return "<infNFe Id=\"NFe" + aChave +
         "\" versao=\"2.00\"><ide><cUF>35</cUF></ide><emit><CNPJ>11222333000181</CNPJ>"
         "<IE>" +
         aIE + "</IE></emit><dest>" + aDest +
         "<UF>RJ</UF></dest><total><ICMSTot><vICMS>1.80</vICMS>"
         "<vST>0.00</vST><vNF>10.00</vNF></ICMSTot></total></infNFe>";
}

class DPECTest : public test::OperacoesTest {
 protected:
  // Writes tiny templates whose %s marks the component fills in, which lets the tests compare
  // whole strings. The subfolder must be vm50/DPEC, because the component adds that part to the
  // template folder it is given.
  void SetUp() override {
    OperacoesTest::SetUp();
    const std::string pasta = Dir() + "Templates/vm50/DPEC/";
    ForceDirectories(pasta);
    WriteFileBytes(pasta + "assinar_dpec.xml", "<envDPEC xmlns=\"" + N + "\" versao=\"1.01\">%s%s</envDPEC>");
    WriteFileBytes(pasta + "pedido_enviardpecnfe.soap", "<env>%s</env>");
    WriteFileBytes(pasta + "pedido_consultadpecnfe.soap", "<cons>%s</cons>");
    WriteFileBytes(pasta + "pedido_consultadpecnfe.xml",
                   "<consDPEC><tpAmb>%s</tpAmb><chNFe>%s</chNFe></consDPEC>");
    WriteFileBytes(pasta + "pedido_consultadpecreg.xml",
                   "<consDPEC><tpAmb>%s</tpAmb><nRegDPEC>%s</nRegDPEC></consDPEC>");
    // The servers file gives an address for reception and none for queries. The query test relies
    // on that gap to reach its failure after validation has passed.
    WriteFileBytes(Dir() + "dpec.ini", "[AN]\r\nNfeRecepcao=https://an.test/dpec\r\n");
  }
  // No environment is chosen here. The declaration test then expects tpAmb 2, and the homologation
  // servers file is the one the sending test gets its address from.
  void Configurar(TkroNFeDPEC& d) {
    d.SetUF("SP");
    d.SetCNPJ("11222333000181");
    d.SetDiretorioTemplates(Dir() + "Templates");
    d.SetDiretorioLog(Dir() + "Log/");
    d.SetArquivoServidoresHom(Dir() + "dpec.ini");
  }
};

TEST_F(DPECTest, TheDeclarationSumsUpEveryNoteOfTheBatch) {
  TkroNFeDPEC d;
  Configurar(d);
  const std::string k1 = "35240111222333000181550010000000011000000011";
  const std::string k2 = "35240111222333000181550010000000021000000026";
  // The two notes differ in recipient document and in IE. The expected header has a single IE,
  // 222, taken from the last note, while each note gets its own resNFe in batch order with CNPJ or
  // CPF as it came.
  const std::string lote = "<enviNFe>" + Nota(k1, "<CNPJ>99888777000166</CNPJ>", "111") +
                           Nota(k2, "<CPF>12345678909</CPF>", "222") + "</enviNFe>";
  EXPECT_EQ(
      d.MontarDPEC(lote),
      "<infDPEC Id=\"DPEC11222333000181\"><ideDec><cUF>35</cUF><tpAmb>2</tpAmb><verProc>1.0</verProc>"
      "<CNPJ>11222333000181</CNPJ><IE>222</IE></ideDec><resNFe><chNFe>" +
          k1 +
          "</chNFe><CNPJ>99888777000166</CNPJ><UF>RJ</UF><vNF>10.00</vNF><vICMS>1.80</vICMS><vST>0.00</vST>"
          "</resNFe><resNFe><chNFe>" +
          k2 +
          "</chNFe><CPF>12345678909</CPF><UF>RJ</UF><vNF>10.00</vNF><vICMS>1.80</vICMS><vST>0.00</vST>"
          "</resNFe></infDPEC>");
}

TEST_F(DPECTest, SigningNeedsAnIdAndSignsTheDeclaration) {
  TkroNFeDPEC d;
  Configurar(d);
  d.GetVexa();
  // The Id is what the signature refers to, so a declaration without one is refused with a message
  // of its own.
  EXPECT_EQ(test::MessageOf<EkroSignatureException>([&] { d.AssinarDPEC("<infDPEC><ideDec/></infDPEC>"); }),
            "Campo Id não encontrado para o DPEC");
  const std::string assinado = d.AssinarDPEC("<infDPEC Id=\"DPEC11222333000181\"><ideDec/></infDPEC>");
  EXPECT_EQ(cap->signedElement, "infDPEC");
  EXPECT_EQ(cap->signedId, "DPEC11222333000181");
  EXPECT_TRUE(StartsText("<envDPEC", assinado)) << assinado;
}

TEST_F(DPECTest, SendingPostsToTheNationalReceptionAndKeepsTheCauseOfAFailure) {
  TkroNFeDPEC d;
  Configurar(d);
  d.GetVexa();
  cap->answer = "<retDPEC/>";
  EXPECT_EQ(d.EnviarDPEC("<envDPEC/>", "7"), "<retDPEC/>");
  EXPECT_EQ(cap->url, "https://an.test/dpec");
  EXPECT_EQ(cap->action, N + "/wsdl/SCERecepcaoRFB/sceRecepcaoDPEC");
  EXPECT_EQ(cap->content, "<env><envDPEC/></env>");
  EXPECT_EQ(Logs("envdpec").size(), 1u);
  EXPECT_EQ(Logs("retdpec").size(), 1u);

  // The fake throws from inside the post. The component must turn that into its own SOAP exception
  // and keep the original text after its prefix.
  cap->failure = [] { throw EkroVexaException("certificado recusado"); };
  EXPECT_EQ(test::MessageOf<EkroSoapException>([&] { d.EnviarDPEC("<envDPEC/>", "8"); }),
            "Erro ao enviar DPEC: certificado recusado");
}

TEST_F(DPECTest, QueriesCheckTheirArgumentBeforeAnythingIsLoggedOrPosted) {
  TkroNFeDPEC d;
  Configurar(d);
  d.GetVexa();
  // Each kind of query fails once on length and once on content. 43 digits plus "x" has the right
  // length of 44 but a letter in it. In UTF-8 the "á" takes two bytes, so 13 digits plus "á" make
  // 15 bytes, and a test of length alone would let it through.
  struct Caso {
    TParamConsDPEC tipo;
    std::string param;
    const char* mensagem;
  } casos[] = {
      {TParamConsDPEC::pcChaveNFe, std::string(43, '1'), "A Chave da Nota deve possuir 44 dígitos."},
      {TParamConsDPEC::pcChaveNFe, std::string(43, '1') + "x", "A Chave da Nota deve possuir 44 dígitos."},
      {TParamConsDPEC::pcRegDpec, "12345678901234", "O Registro de DPEC deve possuir 15 dígitos."},
      {TParamConsDPEC::pcRegDpec, "1234567890123á", "O Registro de DPEC deve possuir 15 dígitos."}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.param);
    EXPECT_EQ(test::MessageOf<EkroNFeCheckParams>([&] { d.ConsultarDPEC(c.tipo, c.param); }), c.mensagem);
  }
  EXPECT_EQ(cap->posts, 0);
  EXPECT_TRUE(Logs("ped-sit-dpec").empty());

  // No query address in the servers file: the request is logged, the failure names its cause.
  const std::string m = test::MessageOf<EkroSoapException>(
      [&] { d.ConsultarDPEC(TParamConsDPEC::pcRegDpec, "123456789012345"); });
  EXPECT_TRUE(StartsText("Erro no envio do pacote de consulta DPEC: Servidor para NfeConsulta", m)) << m;
  // A count of exactly one also confirms that the refused queries above left no log.
  EXPECT_EQ(Logs("ped-sit-dpec").size(), 1u);
}

TEST_F(DPECTest, ItsFoldersSectionAndVersionsAreItsOwn) {
  TkroNFeDPEC d;
  d.SetDiretorioTemplates(Dir() + "Templates");
  EXPECT_EQ(d.DiretorioTemplates(), Dir() + "Templates/vm50/DPEC/");
  EXPECT_EQ(d.DanfeSettings()->QtdeCopias(), 2);
  // A refused version must leave the current one in place, which is why vm50 is read back after
  // both attempts.
  EXPECT_THROW(d.SetVersaoManual(TVersaoManual::vm60), EkroNFeVersaoManualException);
  EXPECT_THROW(d.SetVersaoManual(TVersaoManual::vm50a), EkroNFeVersaoManualException);
  EXPECT_EQ(d.VersaoManual(), TVersaoManual::vm50);

  // The file sets just the UF, so the server file names checked below are the component's
  // defaults, placed in the test folder.
  WriteFileBytes(Dir() + "cfg.ini", "[DPEC]\r\nUF=SP\r\n");
  d.LoadConfig(Dir() + "cfg.ini");
  EXPECT_EQ(d.SectionINI(), "DPEC");
  EXPECT_EQ(d.ArquivoServidoresHom(), Dir() + "nfeServidoresHomDPEC.ini");
  EXPECT_EQ(d.ArquivoServidoresProd(), Dir() + "nfeServidoresProdDPEC.ini");
}

}  // namespace
}  // namespace kro
