// NF-e XML read back into the datasets: published notes and notes written
// here make the trip unchanged; the groups the samples lack; the refusals.
#include <gtest/gtest.h>

#include "foundation/kroNFeException.h"
#include "kroConvTestSupport.h"

namespace kro {
namespace {

using test::InfNFeCanonico;
using test::Ler;

struct TAmostra {
  const char* arquivo;
  TVersaoEsquema versao;
  // The sample's Id or cDV disagrees with its own ide (fictitious samples):
  // the writer computes the key from the fields, so only the key differs.
  bool chaveDivergente = false;
};

class RoundTrip : public ::testing::TestWithParam<TAmostra> {};

TEST_P(RoundTrip, PublishedNoteIsWrittenAgainUnchangedAndValid) {
  const std::string original = ReadFileBytes(test::SharedFile(GetParam().arquivo));
  auto ds = Ler(original, GetParam().versao);
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  const std::string escrito = ds->LoteNFe()[0];
  const test::TChave chave = test::ChaveDe(escrito);
  EXPECT_EQ(InfNFeCanonico(escrito), InfNFeCanonico(original, GetParam().chaveDivergente ? &chave : nullptr));
  if (GetParam().chaveDivergente) {
    EXPECT_NE(InfNFeCanonico(escrito), InfNFeCanonico(original));
  }
  EXPECT_EQ(test::ValidarNFe(escrito, GetParam().versao), "");
}

INSTANTIATE_TEST_SUITE_P(
    Amostras, RoundTrip,
    ::testing::Values(TAmostra{"fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
                               TVersaoEsquema::pl_009, true},
                      TAmostra{"fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml",
                               TVersaoEsquema::pl_009, true},
                      TAmostra{"fixtures/answers/2017protocoled.xml", TVersaoEsquema::pl_008i2},
                      TAmostra{"fixtures/answers/2017signed.xml", TVersaoEsquema::pl_008i2}));

// This sample breaks its own schema (an nFCI of 38 characters, compra before
// infAdic, infCpl before infAdFisco): the reading stops at the value that does
// not fit its field and names it.
TEST(XmlParaDataSet, SampleOutsideItsSchemaIsRefusedNamingTheField) {
  const std::string original = ReadFileBytes(test::SharedFile("fixtures/nfe/mod55-nfe_5.xml"));
  try {
    Ler(original, TVersaoEsquema::pl_009);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("nFCI_I70"), std::string::npos) << e.what();
  }
}

// A note written here with the groups the samples lack: references of two
// kinds, NVE codes, two volumes each with its own seals, the tax
// authority's observations, and an "&" in a name.
TEST(XmlParaDataSet, GroupsTheSamplesLackSurviveTheTrip) {
  test::TNota n = test::NotaPadrao(TVersaoEsquema::pl_009);
  n.nota.push_back({"xNome_E04", "PAES &amp; DOCES LTDA"});
  n.extra = [](TkroNFeDataSets& ds) {
    auto parte = [&](const char* grupo, const test::TValores& v) {
      ds.IncluirPart(grupo);
      test::Preencher(ds, v);
      ds.SalvarPart(grupo);
    };
    parte("NVE", {{"NVE_I05a", "AA0001"}});
    parte("NVE", {{"NVE_I05a", "BB0002"}});
    ds.SalvarItem();
    parte("NREF", {{"refNFe_BA02", "35170358716523000119550010000000301000000300"}});
    parte("NREF", {{"cUF_BA04", "35"},
                   {"AAMM_BA05", "1701"},
                   {"CNPJ_BA06", "11222333000181"},
                   {"mod_BA07", "01"},
                   {"serie_BA08", "1"},
                   {"nNF_BA09", "77"}});
    for (const auto& [qVol, lacres] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"1", {"L-1", "L-2"}}, {"2", {"L-3"}}}) {
      ds.IncluirPart("VOL");
      ds.Campo("qVol_X27")->SetAsString(qVol);
      for (const std::string& l : lacres) parte("LACRE", {{"nLacre_X34", l}});
      ds.SalvarPart("VOL");
    }
    parte("OBSFISCO", {{"xCampo_Z08", "Processo"}, {"xTexto_Z09", "123"}});
    parte("OBSCONT", {{"xCampo_Z05", "email"}, {"xTexto_Z06", "a@b.com"}});
  };
  const std::string original = test::Escrever(n);
  ASSERT_EQ(test::ValidarNFe(original, n.versao), "");
  for (const char* parte :
       {"<NVE>BB0002</NVE>", "<lacres><nLacre>L-3</nLacre></lacres>", "<obsFisco", "<refNF>"})
    ASSERT_NE(original.find(parte), std::string::npos) << parte;

  auto ds = Ler(original, n.versao);
  EXPECT_EQ(InfNFeCanonico(ds->LoteNFe()[0]), InfNFeCanonico(original));
  EXPECT_EQ(ds->Campo("xNome_E04")->AsString(), "PAES &amp; DOCES LTDA");
}

// ISSQNtot shares its tags with ICMSTot: a note without services keeps
// its service totals empty in every 3.10 package.
TEST(XmlParaDataSet, ServiceTotalsComeFromISSQNtotAlone) {
  const std::string original = ReadFileBytes(test::SharedFile("fixtures/answers/2017signed.xml"));
  for (TVersaoEsquema v : {TVersaoEsquema::pl_008a, TVersaoEsquema::pl_008b, TVersaoEsquema::pl_008f,
                           TVersaoEsquema::pl_008g, TVersaoEsquema::pl_008i2}) {
    SCOPED_TRACE(VersaoEsquemaToStr(v));
    auto ds = Ler(original, v);
    for (const char* campo : {"vOutro_W22c", "vBC_W19", "vPIS_W21"})
      EXPECT_EQ(ds->Campo(campo)->AsString(), "");
    EXPECT_EQ(ds->Campo("vOutro_W15")->AsString(), "0.00");
    EXPECT_EQ(ds->LoteNFe()[0].find("ISSQNtot"), std::string::npos);
  }
}

// A value is held as the XML's text escaped again, whatever form the XML gives
// it: references, CDATA, comments and instructions inside it, a carriage
// return; in elements and attributes alike.
TEST(XmlParaDataSet, ValuesAreHeldEscapedWhateverFormTheTextTakes) {
  const std::string original =
      ReadFileBytes(test::SharedFile("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml"));
  const std::string nome = "<xNome>Teste Produtos Médicos Ltda - ME</xNome>";
  const std::string item = "nItem=\"1\"";
  ASSERT_NE(original.find(nome), std::string::npos);
  ASSERT_NE(original.find(item), std::string::npos);
  struct TCaso {
    const char* xml;
    const char* valor;
  } casos[] = {
      {"A &amp; B", "A &amp; B"},
      {"<![CDATA[A & <B>]]>", "A &amp; &lt;B&gt;"},
      {"a<![CDATA[b]]>c", "abc"},
      {"A<!-- nota -->B<?pi x?>C", "ABC"},
      {"&#x22;Q&#34; &gt; &#39;&#x3C;", "&quot;Q&quot; &gt; '&lt;"},
      {"L1&#13;L2", "L1&#13;L2"},
      {"Médicos", "Médicos"},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.xml);
    std::string xml = original;
    xml.replace(xml.find(nome), nome.size(), std::string("<xNome>") + c.xml + "</xNome>");
    xml.replace(xml.find(item), item.size(), "nItem=\"&#x31;\"");
    auto ds = Ler(xml, TVersaoEsquema::pl_009);
    EXPECT_EQ(ds->Campo("xNome_C03")->AsString(), c.valor);
    const std::string nota = ds->LoteNFe()[0];
    EXPECT_NE(nota.find(std::string("<xNome>") + c.valor + "</xNome>"), std::string::npos);
    EXPECT_NE(nota.find("<det nItem=\"1\">"), std::string::npos);
  }
}

TEST(XmlParaDataSet, AuthorisationDataComesFromTheProtocol) {
  TkroNFeConvXmlToDataset c;
  Ler(ReadFileBytes(test::SharedFile("fixtures/answers/2017protocoled.xml")), TVersaoEsquema::pl_008i2, &c);
  EXPECT_EQ(
      c.DadosAutorizacao().Text(),
      "tpAmb=2\r\nverAplic=SP_NFE_PL_008i2\r\nchNFe=35170358716523000119550010000000301000000300\r\n"
      "dhRecbto=2017-03-16T15:50:02-03:00\r\nnProt=135170001136476\r\ndigVal=EqYTTcw4JWqY8+nKOnqSvYh+LXA=\r\n"
      "cStat=100\r\nxMotivo=Autorizado o uso da NF-e\r\n");
  Ler(ReadFileBytes(test::SharedFile("fixtures/answers/2017signed.xml")), TVersaoEsquema::pl_008i2, &c);
  ASSERT_EQ(c.DadosAutorizacao().Count(), 8);
  EXPECT_EQ(c.DadosAutorizacao()[2], "chNFe=");
}

TEST(XmlParaDataSet, DocumentsThatAreNotOneNoteAreRefused) {
  const std::string nota = ReadFileBytes(test::SharedFile("fixtures/answers/2017signed.xml"));
  const std::string inf =
      nota.substr(nota.find("<infNFe"), nota.find("</infNFe>") + 9 - nota.find("<infNFe"));
  const std::string ns = "<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe>";
  struct TCaso {
    std::string xml, mensagem;
  } casos[] = {
      {ns + inf + "</NFe><NFe>" + inf + "</NFe></enviNFe>",
       "O XML contém 2 NF-e; converta uma nota por vez."},
      {"<nfeProc><protNFe/></nfeProc>", "O XML não contém uma NF-e (infNFe)."},
      {"", "XML da NF-e mal formado"},
      {nota.substr(0, nota.size() / 2), "XML da NF-e mal formado"},
  };
  for (const TCaso& c : casos) {
    const std::string m =
        test::MessageOf<EkroConvXmlException>([&] { Ler(c.xml, TVersaoEsquema::pl_008i2); });
    EXPECT_EQ(m.substr(0, c.mensagem.size()), c.mensagem);
  }
}

}  // namespace
}  // namespace kro
