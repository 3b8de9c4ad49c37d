// The SCAN contingency component: version limits, what it rewrites in a note
// before signing, where it sends and how it is configured.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/kroNFeUtils.h"
#include "kroNFeStatusTest.h"
#include "nfe/kroNFeSCAN.h"
#include "platform/vcl/kroVclIniFiles.h"

namespace kro {
namespace {

// Checks which parts of a note and of a request TkroNFeSCAN changes for contingency, and which it
// must leave alone. SCANTest lays out templates, schemas and a servers file under Dir(), and
// Configurar points a component at them; the tests that prepare or send XML call it first, while
// those on versions and on the ini file use a bare component. Preparation is judged from the
// rewritten note, sending from the url and content recorded by the inherited cap.
const std::string kChaveAntiga = "35240111222333000181550010000012341000001238";
// Belongs to another issuer, 99888777000166, so finding it intact after preparation shows that the
// rewrite replaces the note's own key and not other keys in the text.
const std::string kReferenciada = "35231299888777000166550010000000011000000017";

// A layout 2.00 note of series 1, emission type 1, that refers to another note.
std::string Nota() {
  // The key repeats the values of the tags: 35, 2401, CNPJ 11222333000181, model 55, series 001,
  // number 000001234, emission type 1, code 00000123 and last digit 8. A value changed in one
  // place has to change in the other.
  return "<infNFe Id=\"NFe" + kChaveAntiga +
         "\" versao=\"2.00\"><ide><cUF>35</cUF><cNF>00000123</cNF><natOp>VENDA</natOp><mod>55</mod>"
         "<serie>1</serie><nNF>1234</nNF><dEmi>2024-01-15</dEmi><tpEmis>1</tpEmis><cDV>8</cDV>"
         "<NFref><refNF><cUF>35</cUF><AAMM>2312</AAMM><CNPJ>99888777000166</CNPJ><mod>01</mod><serie>1</"
         "serie>"
         "<nNF>1</nNF></refNF><refNFe>" +
         kReferenciada +
         "</refNFe></NFref></ide><emit><CNPJ>11222333000181</CNPJ><xNome>EMITENTE</xNome></emit>"
         "<infRespTec><CNPJ>55666777000188</CNPJ><idCSRT>01</idCSRT><hashCSRT>antigo</hashCSRT></infRespTec>"
         "</infNFe>";
}

class SCANTest : public test::OperacoesTest {
 protected:
  // The templates go under vm50/AN, the default manual and the national environment, although
  // Configurar sets SP as the UF. Their %s marks are filled by position: tpAmb and then cUF in the
  // status request, cUF and then the request in the envelope.
  void SetUp() override {
    OperacoesTest::SetUp();
    const std::string an = Dir() + "Templates/vm50/AN/";
    ForceDirectories(an);
    WriteFileBytes(an + "assinar_nota.xml", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">%s%s</NFe>");
    WriteFileBytes(
        an + "pedido_status.xml",
        "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"2.00\"><tpAmb>%s</tpAmb>"
        "<cUF>%s</cUF><xServ>STATUS</xServ></consStatServ>");
    WriteFileBytes(an + "pedido_status.soap",
                   "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Header>"
                   "<nfeCabecMsg><cUF>%s</cUF></nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg>%s"
                   "</nfeDadosMsg></soap12:Body></soap12:Envelope>");
  }
  // Can run once per test folder: create_symlink and copy_file both throw when the target name
  // already exists.
  void Configurar(TkroNFeSCAN& s) {
    s.SetUF("SP");
    // Differs on purpose from the 11222333000181 in the note, so the key check can tell which of
    // the two CNPJs was used.
    s.SetCNPJ("99999999000191");
    s.SetDiretorioTemplates(Dir() + "Templates");
    s.SetArquivoServidoresHom(Dir() + "scan.ini");
    s.SetAtualizarArquivoServidores(false);
    s.SetDiretorioEsquemas(Dir() + "Esquemas");
    namespace fs = std::filesystem;
    const std::string esquemas = Dir() + "Esquemas/vm50/";
    ForceDirectories(esquemas);
    for (const auto& e : fs::directory_iterator(test::SharedFile("schemas/PL_006u")))
      fs::create_symlink(e.path(), esquemas + e.path().filename().string());
    fs::copy_file(test::SourceDir() + "Templates/Schemas/vm50/Mapping.txt", esquemas + "Mapping.txt");
    // Both sections name the same service with different addresses, so the url that gets called
    // reveals which section was read.
    WriteFileBytes(
        Dir() + "scan.ini",
        "[AN]\r\nNfeStatusServico2=https://an.test/status\r\n[SP]\r\nNfeStatusServico2=https://sp.test/\r\n");
  }
};

TEST_F(SCANTest, ManualsWithoutScanAreRefusedAndTheVersionStays) {
  TkroNFeSCAN s;
  EXPECT_EQ(s.VersaoManual(), TVersaoManual::vm50);
  EXPECT_EQ(s.Serie(), "900");
  EXPECT_EQ(s.TpEmis(), "3");
  for (TVersaoManual v : {TVersaoManual::vm50a, TVersaoManual::vm60})
    EXPECT_EQ(
        test::MessageOf<EkroNFeVersaoManualException>([&] { s.SetVersaoManual(v); }),
        "O Modo SCAN não suporta a versão 3.10 ou 4.00 da NF-e (vm50a ou vm60). Deve-se utilizar a vm50 ou "
        "utilizar o modo SVC.");
  // Two refusals later the version is unchanged, so SetVersaoManual must refuse before it stores
  // anything.
  EXPECT_EQ(s.VersaoManual(), TVersaoManual::vm50);
  s.SetVersaoManual(TVersaoManual::vm40);
  EXPECT_EQ(s.VersaoManual(), TVersaoManual::vm40);
}

TEST_F(SCANTest, TheNoteGetsTheContingencySeriesTypeAndKeyOfItsIssuer) {
  TkroNFeSCAN s;
  Configurar(s);
  // Matches the idCSRT inside the note. With the CSRT set as well, preparation has what it needs
  // to replace the stale hashCSRT "antigo".
  s.SetIdCSRT("01");
  s.SetCSRT("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO");
  std::string nota = Nota();
  // The string is passed by reference and rewritten in place, so every check below reads the
  // result from nota.
  s.PrepararXMLAssinar(nota);

  const std::string chave = ObterNotaID(nota);
  ASSERT_EQ(chave.size(), 44u) << nota;
  const TkroDecodeChaveNFe d = DecodeChave(chave, TVersaoManual::vm50);
  // The series moves from 001 to 900 and the emission type from 1 to 3, while the number stays
  // 1234, padded to nine digits in the key.
  EXPECT_EQ(d.Serie, "900");
  EXPECT_EQ(d.tpEmis, "3");
  EXPECT_EQ(d.CNPJ, "11222333000181");  // the note's issuer, not the component's CNPJ
  EXPECT_EQ(d.nNF, "000001234");
  EXPECT_TRUE(ValidaAutenticidadeDV(chave, TVersaoManual::vm50));
  // Index 43 is the last of the 44 digits, the check digit. The cDV tag has to follow it whenever
  // the key is recalculated.
  EXPECT_EQ(GetValueTag("cDV", nota), chave.substr(43));
  // The search is narrowed to ide, where the note's own serie comes before the one inside NFref.
  EXPECT_EQ(GetValueTag("serie", GetValueTag("ide", nota)), "900");
  EXPECT_EQ(GetValueTag("tpEmis", nota), "3");
  // The referenced note keeps its own series and key.
  EXPECT_EQ(GetValueTag("serie", GetValueTag("refNF", nota)), "1");
  EXPECT_NE(nota.find(kReferenciada), std::string::npos);
  EXPECT_EQ(nota.find(kChaveAntiga), std::string::npos);
  // The responsible's digest follows the new key.
  EXPECT_EQ(GetValueTag("hashCSRT", nota), s.CalcularHashCSRT(chave, s.CSRT()));
  // Nota() starts at infNFe, so the NFe element around it can come only from the assinar_nota.xml
  // template.
  EXPECT_TRUE(StartsText("<NFe xmlns=", nota));
}

// Tries an empty series and the nearest values outside 900 to 999. An empty series is an error
// with its own message, whereas an empty emission type falls back to 3.
TEST_F(SCANTest, TheSeriesMustBeOneOfTheContingencyRange) {
  struct Caso {
    const char* serie;
    const char* mensagem;
  } casos[] = {{"", "Obrigatório informar a Série para emissão em contingência SCAN (900 a 999)"},
               {"899", "A Faixa de Séries a ser utilizada pelo SCAN é 900 até 999"},
               {"1000", "A Faixa de Séries a ser utilizada pelo SCAN é 900 até 999"}};
  TkroNFeSCAN s;
  Configurar(s);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.serie);
    s.SetSerie(c.serie);
    // Made anew for each case because preparation may rewrite the string it is given.
    std::string nota = Nota();
    EXPECT_EQ(test::MessageOf<EkroNFeCheckParams>([&] { s.PrepararXMLAssinar(nota); }), c.mensagem);
  }
  std::string vazia;
  // The loop left the series at 1000; with a valid one restored, the empty note is the one thing
  // left to refuse.
  s.SetSerie("900");
  EXPECT_EQ(test::MessageOf<EkroNFeCheckParams>([&] { s.PrepararXMLAssinar(vazia); }),
            "Obrigatório informar o XML que será tratado");
  s.SetTpEmis("");
  std::string nota = Nota();
  s.PrepararXMLAssinar(nota);
  EXPECT_EQ(s.TpEmis(), "3");
}

TEST_F(SCANTest, RequestsGoToTheNationalEnvironmentWithTheIssuersUFCode) {
  TkroNFeSCAN s;
  Configurar(s);
  // Called for its effect, with the result dropped, before cap is first used to set the answer.
  s.GetVexa();
  cap->answer =
      "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><retConsStatServ "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>107</cStat></retConsStatServ></soap:Body>"
      "</soap:Envelope>";
  s.StatusDoServico();
  EXPECT_EQ(cap->url, "https://an.test/status");
  // The address comes from the AN section, but the header still carries 35, the code of the
  // issuer's state SP.
  EXPECT_EQ(Select(cap->content, "//*[local-name()='nfeCabecMsg']/*[local-name()='cUF']"), "35");
}

TEST_F(SCANTest, ItsSectionHoldsSeriesTypeAndServersFiles) {
  WriteFileBytes(Dir() + "cfg.ini", "[NFE]\r\nUF=SP\r\n");
  TkroNFeSCAN s;
  // A value other than the default, so the 900 read after LoadConfig cannot be a leftover: the
  // file has no SCAN section, and loading resets the series.
  s.SetSerie("950");
  s.LoadConfig(Dir() + "cfg.ini");
  EXPECT_EQ(s.SectionINI(), "SCAN");
  EXPECT_EQ(s.Serie(), "900");
  EXPECT_EQ(s.TpEmis(), "3");
  // With no names configured, the servers files get a SCAN suffix and sit in the folder of
  // cfg.ini.
  EXPECT_EQ(s.ArquivoServidoresHom(), Dir() + "nfeServidoresHomSCAN.ini");
  EXPECT_EQ(s.ArquivoServidoresProd(), Dir() + "nfeServidoresProdSCAN.ini");
  s.SetSerie("901");
  s.SaveConfig(Dir() + "cfg.ini");
  // Opened after SaveConfig because a TMemIniFile works on the copy it read into memory.
  TMemIniFile ini(Dir() + "cfg.ini");
  EXPECT_EQ(ini.ReadString("SCAN", "Serie", ""), "901");
  EXPECT_EQ(ini.ReadString("SCAN", "TpEmis", ""), "3");
}

}  // namespace
}  // namespace kro
