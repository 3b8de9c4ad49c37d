// The voiding identifier and the voiding of a number range.
#include <gtest/gtest.h>

#include "kroNFeStatusTest.h"

namespace kro {
namespace {

const std::string N = NFeNamespace;
const std::string kCNPJ = "12345678000195";

std::string RetInut(const std::string& aCStat) {
  return test::Envelope("<retInutNFe xmlns=\"" + N + "\" versao=\"4.00\"><infInut><tpAmb>2</tpAmb>" +
                        "<verAplic>SP</verAplic><cStat>" + aCStat +
                        "</cStat><xMotivo>x</xMotivo><cUF>35</cUF>" +
                        "<nProt>135240000000001</nProt></infInut></retInutNFe>");
}

class InutilizacaoTest : public test::OperacoesTest {
 protected:
  void SetUp() override {
    OperacoesTest::SetUp();
    SetClock([] { return TDateTime::Encode(2025, 6, 1, 10, 0, 0, 0, std::chrono::minutes(-180)); });
  }
};

TEST_F(InutilizacaoTest, TheIdentifierJoinsTheFieldsPadded) {
  TkroNFe nfe;
  Configure(nfe);
  EXPECT_EQ(nfe.CalculaChaveInutilizacao("24", kCNPJ, "55", "1", "10", "20"),
            "3524" + kCNPJ + "55" + "001" + "000000010" + "000000020");
  // A CPF is written with three zeros in front; series and numbers keep longer widths.
  EXPECT_EQ(nfe.CalculaChaveInutilizacao("25", "12345678901", "55", "123", "1234567890", "1234567891"),
            "3525" + std::string("00012345678901") + "55" + "123" + "1234567890" + "1234567891");
  // Manual vm30 has no year.
  nfe.SetVersaoManual(TVersaoManual::vm30);
  EXPECT_EQ(nfe.CalculaChaveInutilizacao("24", kCNPJ, "55", "1", "10", "20"),
            "35" + kCNPJ + "55" + "001" + "000000010" + "000000020");
  EXPECT_EQ(telemetria.events.front(), "CalculaChaveInutilizacao");
}

TEST_F(InutilizacaoTest, TheIdentifierRefusesWhatCannotBeVoided) {
  TkroNFe nfe;
  Configure(nfe);
  struct {
    std::vector<std::string> a;  // ano, CNPJ/CPF, modelo, série, inicial, final
    std::string mensagem;
    std::string classe;
  } casos[] = {
      {{"24", kCNPJ, "", "1", "10", "20"},
       "Os Campos: Ano de inutilização = 24 \rCNPJ/CPF do Emitente = " + kCNPJ +
           " \rCódigo do Modelo do Documento Fiscal =  \rSérie do Documento Fiscal = 1\rNúmero da Nota "
           "Fiscal "
           "Inicial = 10\rNúmero da Nota Fiscal Final = 20\rsão campos obrigatórios para o cálculo da chave "
           "de "
           "inutilização.",
       "EkroNFeCheckParams"},
      {{"24", kCNPJ, "55", "1", "1O", "20"},
       "O Número da Nota Fiscal Inicial \"1O\" deve ser um número Inteiro.",
       "EkroNFeCheckParams"},
      {{"2x", kCNPJ, "55", "A", "10", "20"},
       "O Ano da Inutilização \"2x\" deve ser um número Inteiro.",
       "EkroNFeCheckParams"},
      {{"05", kCNPJ, "55", "1", "10", "20"},
       "O Ano da Inutilização deve ser entre 06 e 25",
       "EkroNFeCheckParams"},
      {{"26", kCNPJ, "55", "1", "10", "20"},
       "O Ano da Inutilização deve ser entre 06 e 25",
       "EkroNFeCheckParams"},
      {{"24", kCNPJ, "55", "1000", "10", "20"},
       "A Série do Documento Fiscal não pode ser maior que 999",
       "EkroCheckParams"},
      {{"24", kCNPJ, "55", "0001", "10", "20"},
       "A Série do Documento Fiscal não pode ser maior que 999",
       "EkroCheckParams"},
      {{"6", kCNPJ, "55", "1", "10", "20"},
       "O Ano informado na Inutilização deve possuir exatamente 2 dígitos.",
       "EkroNFeIDInutilizacao"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.mensagem);
    try {
      nfe.CalculaChaveInutilizacao(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5]);
      ADD_FAILURE() << "no failure";
    } catch (const EkroNFeException& e) {
      EXPECT_EQ(e.Message(), c.mensagem);
      EXPECT_EQ(e.ClassName(), c.classe);
    }
    EXPECT_EQ(telemetria.events.back(), "CalculaChaveInutilizacao." + c.classe);
  }
}

TEST_F(InutilizacaoTest, AnAcceptedVoidingLeavesTheRecipientFile) {
  TkroNFe nfe;
  Configure(nfe);
  nfe.GetVexa();
  cap->answer = RetInut("102");
  const std::string id = "3524" + kCNPJ + "55001000000010000000020";
  std::string resposta =
      nfe.InutilizarNF("ignorado", "24", kCNPJ, "55", "1", "10", "20", "Falha no sistema & na serie");
  EXPECT_NE(resposta.find("<cStat>102</cStat>"), std::string::npos);

  // The signed infInut as posted: its Id, the issuer element, the values unpadded, the text escaped.
  EXPECT_EQ(cap->signedElement, "infInut");
  EXPECT_EQ(cap->signedId, "ID" + id);
  EXPECT_EQ(cap->url, "https://sp.test/NfeInutilizacao4");
  const std::string inf = "//*[local-name()='infInut']/*[local-name()='";
  EXPECT_EQ(Select(cap->content, inf + "CNPJ']"), kCNPJ);
  EXPECT_EQ(Select(cap->content, inf + "serie']"), "1");
  EXPECT_EQ(Select(cap->content, inf + "nNFIni']"), "10");
  EXPECT_EQ(Select(cap->content, inf + "cUF']"), "35");
  EXPECT_EQ(Select(cap->content, inf + "tpAmb']"), "2");
  EXPECT_EQ(Select(cap->content, inf + "xJust']"), "Falha no sistema & na serie");

  const std::string idLog = "24" + kCNPJ + "55" + "1" + "10" + "20";
  ASSERT_EQ(Logs("ped-inu").size(), 1u);
  ASSERT_EQ(Logs("inu").size(), 1u);
  EXPECT_NE(Logs("inu")[0].find(idLog), std::string::npos);
  std::string arquivo = nfe.DiretorioXmlDestinatario() + id + "-inut.xml";
  ASSERT_TRUE(FileExists(arquivo));
  std::string proc = ReadFileBytes(arquivo);
  EXPECT_TRUE(IsValidUtf8(proc));
  EXPECT_EQ(
      Select(proc, "/*[local-name()='ProcInutNFe']/*[local-name()='inutNFe']/*[local-name()='infInut']/@Id"),
      "ID" + id);
  EXPECT_EQ(Select(proc, "/*/*[local-name()='retInutNFe']//*[local-name()='cStat']"), "102");
  EXPECT_EQ(telemetria.events, (std::vector<std::string>{"InutilizarNF", "CalculaChaveInutilizacao"}));
}

TEST_F(InutilizacaoTest, ARefusedVoidingLeavesNoFile) {
  TkroNFe nfe;
  Configure(nfe);
  nfe.GetVexa();
  cap->answer = RetInut("241");
  nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "10", "20", "Falha no sistema emissor");
  EXPECT_EQ(Logs("inu").size(), 1u);
  for (const auto& e : std::filesystem::directory_iterator(nfe.DiretorioXmlDestinatario()))
    EXPECT_FALSE(EndsText("-inut.xml", e.path().string())) << e.path();
}

// The authority accepted: its answer reaches the host and the "inu" log even
// when the recipient file cannot be written.
TEST_F(InutilizacaoTest, AnAcceptedVoidingIsNeverHiddenByItsFile) {
  TkroNFe nfe;
  Configure(nfe);
  WriteFileBytes(Dir() + "arquivo", "");
  nfe.SetDiretorioXmlDestinatario(Dir() + "arquivo/destino/");
  nfe.GetVexa();
  cap->answer = RetInut("102");
  std::string resposta;
  ASSERT_NO_THROW(resposta =
                      nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "10", "20", "Falha no sistema emissor"));
  EXPECT_NE(resposta.find("<nProt>135240000000001</nProt>"), std::string::npos);
  EXPECT_EQ(Logs("inu").size(), 1u);
  EXPECT_EQ(telemetria.events.back(), "InutilizaNF.EkroNFeXmlDestinatario");
  EXPECT_NE(ReadFileBytes(nfe.DiretorioLogErro() + "nfe_exception.log").find("homologada"),
            std::string::npos);
}

TEST_F(InutilizacaoTest, ChecksBeforeTheExchangeReachTheHostUnreported) {
  TkroNFe nfe;
  Configure(nfe);
  nfe.GetVexa();
  cap->answer = RetInut("102");
  try {
    nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "10", "20", "Curta demais!!");
    FAIL();
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "Justificativa deve conter no mínimo 15 caracteres: Curta demais!!");
  }
  try {
    nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "1", "10002", "Falha no sistema emissor");
    FAIL();
  } catch (const EkroNFeRuleException& e) {
    EXPECT_EQ(e.Message(),
              "[I04]: 201 - Rejeição: Número máximo de numeração a inutilizar ultrapassou o limite (10000).");
  }
  cap->signFailure = "chave privada indisponível";
  try {
    nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "1", "10001", "Falha no sistema emissor");
    FAIL();
  } catch (const EkroSignatureException& e) {
    EXPECT_EQ(e.Message(), "chave privada indisponível");
  }
  EXPECT_EQ(cap->posts, 0);
  for (const auto& e : telemetria.events) EXPECT_EQ(e.find("InutilizarNF."), std::string::npos) << e;
  // Exactly 10000 numbers apart passes.
  cap->signFailure.clear();
  EXPECT_NO_THROW(nfe.InutilizarNF("", "24", kCNPJ, "55", "1", "1", "10001", "Falha no sistema emissor"));
}

}  // namespace
}  // namespace kro
