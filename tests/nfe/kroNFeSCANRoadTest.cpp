// The SCAN road against the loopback authority serving the national
// environment: a layout 2.00 note entered through the data sets, rewritten
// and signed by the contingency component, sent and judged there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "authority/kroAuthorityPeer.h"
#include "datasets/kroNFeDocumentTestSupport.h"
#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeUtils.h"
#include "kroNFeFakes.h"
#include "kroNFeRoadSupport.h"
#include "nfe/kroNFeSCAN.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro {
namespace {

using test::Quote;
using test::RunCommand;

const std::string N = NFeNamespace;

// The request files manual vm50 reads for signing, sending, the receipt
// query and the recipient's file, as small as the 2.00 services take them.
void EscreverTemplates(const std::string& aPasta) {
  ForceDirectories(aPasta);
  WriteFileBytes(aPasta + "assinar_nota.xml", "<NFe xmlns=\"" + N + "\">%s%s</NFe>");
  WriteFileBytes(aPasta + "pedido_enviarnota.xml",
                 "<enviNFe xmlns=\"" + N + "\" versao=\"2.00\"><idLote>%s</idLote>%s%s</enviNFe>");
  WriteFileBytes(
      aPasta + "pedido_consultarecibo.xml",
      "<consReciNFe xmlns=\"" + N + "\" versao=\"2.00\"><tpAmb>%s</tpAmb><nRec>%s</nRec></consReciNFe>");
  WriteFileBytes(aPasta + "envioxml_dest.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"2.00\" xmlns=\"" + N +
                     "\">%s<protNFe xmlns=\"" + N + "\" versao=\"2.00\">%s</protNFe></nfeProc>");
  auto envelope = [&](const std::string& aNome, const std::string& aServico) {
    const std::string ns = N + "/wsdl/" + aServico;
    WriteFileBytes(aPasta + aNome,
                   "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header>"
                   "<nfeCabecMsg xmlns=\"" +
                       ns +
                       "\"><cUF>%s</cUF><versaoDados>2.00</versaoDados></nfeCabecMsg></soap12:Header>"
                       "<soap12:Body><nfeDadosMsg xmlns=\"" +
                       ns + "\">%s</nfeDadosMsg></soap12:Body></soap12:Envelope>");
  };
  envelope("pedido_enviarnfe.soap", "NfeRecepcao2");
  envelope("pedido_consultarecibo.soap", "NfeRetRecepcao2");
}

// The base note of layout 2.00, series 1 and emission type 1, by the
// certificate's issuer. The issuer states when and why it entered
// contingency: the component rewrites the series and type, the
// justification is the issuer's.
std::string NotaPl006u() {
  test::TNota nota = test::NotaPadrao(TVersaoEsquema::pl_006u);
  nota.nota.insert(nota.nota.end(), {{"CNPJ_C02", "58716523000119"},
                                     {"dhCont_B28", "2026-12-27T09:00:00"},
                                     {"xJust_B29", "Falha de comunicacao com a SEFAZ"}});
  return test::Escrever(nota);
}

class SCANRoadTest : public test::NFeTest {
 protected:
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories() = saved;  // the real objects throughout
    peer.Start("AN");
    test::MontarEsquemas(Dir(), "vm50", {"PL_006u"});
    EscreverTemplates(Dir() + "Templates/vm50/AN/");
    scan = test::NFeContraAutoridade<TkroNFeSCAN>(peer, Dir(), TVersaoManual::vm50);
    scan->SetDiretorioTemplates(Dir() + "Templates");
  }
  void TearDown() override {
    scan.reset();
    peer.Stop();
    NFeTest::TearDown();
  }
  // The bodies of the service requests the peer kept, in order.
  std::vector<std::string> Pedidos() const {
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(peer.Dir() + "log"))
      if (e.path().extension() == ".http") nomes.push_back(e.path().string());
    std::sort(nomes.begin(), nomes.end());
    std::vector<std::string> corpos;
    for (const std::string& nome : nomes) {
      const std::string texto = ReadFileBytes(nome);
      corpos.push_back(texto.substr(texto.find("\r\n\r\n") + 4));
    }
    return corpos;
  }

  test::authority::AuthorityPeer peer;
  std::unique_ptr<TkroNFeSCAN> scan;
};

TEST_F(SCANRoadTest, TheNoteGoesToTheNationalEnvironmentWithTheContingencyKeyAndAValidSignature) {
  const std::string original = NotaPl006u();
  ASSERT_EQ(GetValueTag("serie", original), "1") << original;
  ASSERT_EQ(GetValueTag("tpEmis", original), "1") << original;

  const std::string assinada = scan->AssinarNota(original);
  const std::string resposta = scan->EnviarNF("1", assinada, false);
  ASSERT_EQ(GetValueTag("cStat", resposta), "103") << resposta << peer.Stderr();

  const std::vector<std::string> pedidos = Pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  auto envio = test::authority::ParseXml(pedidos[0]);
  ASSERT_TRUE(envio) << pedidos[0];
  EXPECT_EQ(test::authority::XPathText(envio.get(),
                                       "string(//*[local-name()='nfeCabecMsg']/*[local-name()='cUF'])"),
            "35");
  const std::string ide = "//*[local-name()='infNFe']/*[local-name()='ide']/*[local-name()='";
  EXPECT_EQ(test::authority::XPathText(envio.get(), "string(" + ide + "serie'])"), "900");
  EXPECT_EQ(test::authority::XPathText(envio.get(), "string(" + ide + "tpEmis'])"), "3");
  const std::string id = test::authority::XPathText(envio.get(), "string(//*[local-name()='infNFe']/@Id)");
  ASSERT_EQ(id.size(), 47u) << pedidos[0];
  const std::string chave = id.substr(3);
  EXPECT_EQ(chave, CalculaChave("2026-12-27", "35", "58716523000119", "55", "900", "1234", "3", "123"));
  const TkroDecodeChaveNFe partes = DecodeChave(chave, TVersaoManual::vm50);
  EXPECT_EQ(partes.Serie, "900");
  EXPECT_EQ(partes.tpEmis, "3");
  EXPECT_TRUE(ValidaAutenticidadeDV(chave, TVersaoManual::vm50));
  EXPECT_EQ(test::authority::XPathText(envio.get(), "string(" + ide + "cDV'])"), chave.substr(43));

  // The note as the peer received it, checked apart from the peer's own check.
  xmlNode* nfe = test::authority::XPathNode(envio.get(), "//*[local-name()='NFe']");
  ASSERT_NE(nfe, nullptr);
  test::authority::XmlDoc so(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  xmlDocSetRootElement(so.get(), xmlDocCopyNode(nfe, so.get(), 1));
  xmlSaveFormatFileEnc((Dir() + "nota.xml").c_str(), so.get(), "UTF-8", 0);
  auto assinatura = RunCommand("xmlsec1 --verify --trusted-pem " + Quote(peer.Ca()) +
                               " --id-attr:Id infNFe " + Quote(Dir() + "nota.xml"));
  EXPECT_EQ(assinatura.Exit, 0) << assinatura.Output;

  // The authority judged it under that key.
  const std::string retorno = scan->ConsultarRecibo(GetValueTag("nRec", resposta));
  EXPECT_EQ(GetValueTag("cStat", retorno), "104") << retorno;
  EXPECT_EQ(GetValueTag("chNFe", retorno), chave);
  EXPECT_NE(retorno.find("<cStat>100</cStat>"), std::string::npos) << retorno;
  const std::string arquivo = Dir() + "XmlDestinatario/" + chave + "-nfe.xml";
  ASSERT_TRUE(FileExists(arquivo)) << retorno;
  auto esquema =
      RunCommand("xmllint --noout --nonet --schema " +
                 Quote(test::SharedFile("schemas/PL_006u/procNFe_v2.00.xsd")) + " " + Quote(arquivo));
  EXPECT_EQ(esquema.Exit, 0) << esquema.Output;
}

}  // namespace
}  // namespace kro
