// Signing a batch through the real services and utilities objects with the
// test certificate; signatures checked by xmlsec1, digests by openssl.
#include <gtest/gtest.h>

#include <regex>

#include "kroNFeFakes.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro {
namespace {

using test::Quote;
using test::RunCommand;
using test::TTestPki;

const char* kFixture = "41170706117473000150550010000463202612756525-nfe.xml";
// The key inside kFixture. ComChave searches for exactly this Id, so the two constants have to
// change together.
const char* kChave = "41170706117473000150550010000463202612756525";
const char* kCSRT = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";  // 36 characters

// Returns the bare infNFe element, since AssinarNota adds the <NFe> wrapper itself. The 9 is the
// length of "</infNFe>", which keeps the end tag in the cut.
std::string InfNFe(const char* aFixture = kFixture) {
  std::string nfe = test::UnsignedNFe(aFixture);
  std::size_t a = nfe.find("<infNFe");
  std::size_t b = nfe.find("</infNFe>") + 9;
  return nfe.substr(a, b - a);
}

// The note with another key in its Id.
std::string ComChave(std::string aNota, const std::string& aChave) {
  // Matching the whole Id attribute leaves any other mention of the same digits in the note alone.
  return StringReplace(aNota, std::string("Id=\"NFe") + kChave + "\"", "Id=\"NFe" + aChave + "\"");
}

// Adds the technical contact as the last child of infNFe. aExtra lands right after <fone>, which
// is where the tests expect idCSRT and hashCSRT.
std::string ComRespTec(const std::string& aNota, const std::string& aExtra = {}) {
  return StringReplace(aNota, "</infNFe>",
                       "<infRespTec><CNPJ>12345678000195</CNPJ><xContato>Fulano de Tal</xContato>"
                       "<email>fulano@example.com</email><fone>1133334444</fone>" +
                           aExtra + "</infRespTec></infNFe>");
}

// Splits signed text into its <NFe> elements, end tags included, and drops what lies between them.
// Every "<NFe" must have its "</NFe>", because the result of the second search is not checked.
std::vector<std::string> Notas(const std::string& aAssinadas) {
  std::vector<std::string> out;
  for (std::size_t p = aAssinadas.find("<NFe"); p != std::string::npos; p = aAssinadas.find("<NFe", p + 1)) {
    std::size_t f = aAssinadas.find("</NFe>", p) + 6;
    out.push_back(aAssinadas.substr(p, f - p));
  }
  return out;
}

// Computes the digest outside the library, so that an error in the library's own hashing cannot
// hide in the expected value. Trim removes the line end that base64 writes. aDir must end with a
// path delimiter.
std::string Sha1Base64Externo(const std::string& aTexto, const std::string& aDir) {
  WriteFileBytes(aDir + "hash-in.txt", aTexto);
  auto r = RunCommand("openssl dgst -sha1 -binary " + Quote(aDir + "hash-in.txt") + " | base64");
  return Trim(r.Output);
}

class AssinaturaTest : public test::NFeTest {
 protected:
  // The base set-up runs first, so nothing it does to the factories can replace the real signing
  // objects installed here.
  void SetUp() override {
    NFeTest::SetUp();
    NFeFactories().Vexa = [] { return CreateVexaX(); };
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
    nfe = std::make_unique<TkroNFe>();
    nfe->SetTipoCertificado(TCertificadoKind::ckFile);
    nfe->SetCaminhoCertificado(TTestPki::Get().File("client.p12"));
    nfe->SetSenhaCertificado(TTestPki::kPassword);
    nfe->SetDiretorioLog(Dir() + "Log");
  }
  // The object goes before the base tears down, in the reverse order of SetUp.
  void TearDown() override {
    nfe.reset();
    NFeTest::TearDown();
  }
  // Without a DTD xmlsec1 does not know that Id is an identifier, and the signature's "#NFe..."
  // reference could not be resolved; --id-attr declares it for infNFe. The certificate must chain
  // to the test authority in ca.pem. Exit status 0 means the note verified.
  test::TRunResult Verificar(const std::string& aNota) {
    WriteFileBytes(Dir() + "signed.xml", aNota);
    return RunCommand("xmlsec1 --verify --trusted-pem " + Quote(TTestPki::Get().File("ca.pem")) +
                      " --id-attr:Id infNFe " + Quote(Dir() + "signed.xml"));
  }

  std::unique_ptr<TkroNFe> nfe;
};

TEST_F(AssinaturaTest, EachNoteOfTheBatchIsWrappedSignedAndVerifies) {
  const std::string outra = "26180875335849000115550010000016871192213331-nfe.xml";
  std::string primeira =
      StringReplace(InfNFe(), "<natOp>VENDA PRODUC.DO ESTABELEC</natOp>", "<natOp>VENDA Nº 1 ação</natOp>");
  // A line break between the notes must not disturb how the batch is split.
  std::string lote = primeira + "\n" + InfNFe(outra.c_str());
  std::string assinadas = nfe->AssinarNota(lote);
  auto notas = Notas(assinadas);
  ASSERT_EQ(notas.size(), 2u);
  for (const auto& nota : notas) {
    EXPECT_EQ(nota.rfind("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe", 0), 0u);
    EXPECT_NE(nota.find("</infNFe><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"),
              std::string::npos);
    // Each note is verified after being cut out of the batch, so its signature may not depend on
    // anything around it.
    auto r = Verificar(nota);
    EXPECT_EQ(r.Exit, 0) << r.Output;
  }
  // Accents of the configured set are gone, the ordinal sign is a letter.
  EXPECT_NE(notas[0].find("<natOp>VENDA No 1 acao</natOp>"), std::string::npos);
  EXPECT_NE(notas[0].find("Id=\"NFe41170706117473000150550010000463202612756525\""), std::string::npos);
  EXPECT_NE(notas[1].find("Id=\"NFe26180875335849000115550010000016871192213331\""), std::string::npos);
}

TEST_F(AssinaturaTest, TheOrdinalSignBecomesALetterEvenWhenNoAccentIsRemoved) {
  // With an empty set the ç and ã stay, so "Nº 1 ação" becomes "No 1 ação": the ordinal sign is
  // replaced independently of the accent list.
  nfe->SetCaracteresRemoverAcentos("");
  std::string nota =
      StringReplace(InfNFe(), "<natOp>VENDA PRODUC.DO ESTABELEC</natOp>", "<natOp>VENDA Nº 1 ação</natOp>");
  std::string assinada = nfe->AssinarNota(nota);
  EXPECT_NE(assinada.find("<natOp>VENDA No 1 ação</natOp>"), std::string::npos);
  auto r = Verificar(assinada);
  EXPECT_EQ(r.Exit, 0) << r.Output;
}

// The Id is read from the text where it can be; however the start tag is
// written, the reference names the same key and the note verifies.
TEST_F(AssinaturaTest, TheKeyIsTheSameHoweverTheStartTagIsWritten) {
  const std::string id = std::string("NFe") + kChave;
  const std::string inicio = InfNFe().substr(0, InfNFe().find('>') + 1);
  // These vary attribute order, quote style and white space around "=". In the fourth, &#52; is
  // the character 4 and kChave + 1 supplies the other 43 digits, so the key appears only once the
  // reference is decoded. In the fifth, xId must not be mistaken for Id.
  const std::string escritas[] = {
      "<infNFe versao=\"4.00\" Id=\"" + id + "\">",
      "<infNFe Id='" + id + "' versao=\"4.00\">",
      "<infNFe\n  versao = \"4.00\"\tId =\n\"" + id + "\">",
      "<infNFe versao=\"4.00\" Id=\"NFe&#52;" + std::string(kChave + 1) + "\">",
      "<infNFe xId=\"x\" versao=\"4.00\" Id=\"" + id + "\">",
  };
  for (const auto& escrita : escritas) {
    SCOPED_TRACE(escrita);
    const std::string assinada = nfe->AssinarNota(StringReplace(InfNFe(), inicio, escrita));
    EXPECT_NE(assinada.find("<Reference URI=\"#" + id + "\">"), std::string::npos);
    auto r = Verificar(assinada);
    EXPECT_EQ(r.Exit, 0) << r.Output;
  }
}

TEST_F(AssinaturaTest, FiftyNotesAreSignedFiftyOneAreRefusedBeforeTheCertificate) {
  std::string nota = InfNFe();
  std::string lote;
  // The same note is repeated, so the limit is on the number of notes and equal keys in a batch
  // are accepted.
  for (int i = 0; i < 50; ++i) lote += nota;
  auto notas = Notas(nfe->AssinarNota(lote));
  ASSERT_EQ(notas.size(), 50u);
  auto r = Verificar(notas.back());
  EXPECT_EQ(r.Exit, 0) << r.Output;

  // An unusable certificate shows that the limit is checked first.
  nfe->SetCaminhoCertificado(Dir() + "nao-existe.p12");
  // Cleared so that the comparison below sees only the events of the refused call.
  telemetria.events.clear();
  try {
    nfe->AssinarNota(lote + nota);
    FAIL();
  } catch (const EkroNFeMaxSizeException& e) {
    EXPECT_EQ(e.Message(), "O Lote não pode possuir mais de 50 notas.");
  }
  // A failing call leaves two events: its own name, then that name with the exception class
  // appended.
  EXPECT_EQ(telemetria.events,
            (std::vector<std::string>{"AssinarNota", "AssinarNota.EkroNFeMaxSizeException"}));
  // Fifty notes get past the limit and fail on the missing certificate, which proves that the path
  // set above really is unusable.
  EXPECT_THROW(nfe->AssinarNota(lote), EkroCertStoreException);
}

TEST_F(AssinaturaTest, RefusedBatchesAndKeys) {
  // The two bad keys each break one half of the rule: the first has 44 characters but ends in a
  // letter, the second is all digits but only 43 long.
  struct Caso {
    std::string lote, classe, mensagem;
  } casos[] = {
      {"", "EkroSignatureException", "XML informado está vazio ou inválido"},
      {"<NFe><ide/></NFe>", "EkroNFeException", "Não foi possível encontrar notas fiscais no arquivo"},
      {ComChave(InfNFe(), "4117070611747300015055001000046320261275652A"), "EkroSignatureException",
       "Chave inválida, a chave deve conter apenas números, e conter 44 caracteres"},
      {ComChave(InfNFe(), "4117070611747300015055001000046320261275652"), "EkroSignatureException",
       "Chave inválida, a chave deve conter apenas números, e conter 44 caracteres"},
  };
  for (const auto& c : casos) {
    try {
      nfe->AssinarNota(c.lote);
      ADD_FAILURE() << c.mensagem;
    } catch (const EkroException& e) {
      // The catch accepts any EkroException, so the exact class has to be compared by name.
      EXPECT_STREQ(e.ClassName(), c.classe.c_str()) << c.mensagem;
      EXPECT_EQ(e.Message(), c.mensagem);
    }
  }
}

TEST_F(AssinaturaTest, CsrtIsWrittenIntoTheTechnicalContactWithTheDigestOfEachKey) {
  nfe->SetIdCSRT("01");
  nfe->SetCSRT(kCSRT);
  const std::string chave2 = "41170706117473000150550010000463212612756520";
  // Two keys under one CSRT: the hash covers the key, so a hash computed once for the batch would
  // be wrong in the second note.
  std::string lote = ComRespTec(InfNFe()) + ComRespTec(ComChave(InfNFe(), chave2));
  auto notas = Notas(nfe->AssinarNota(lote));
  ASSERT_EQ(notas.size(), 2u);
  // The hashed text is the CSRT followed by the key, 36 + 44 = 80 characters. SHA-1 gives 20
  // bytes, which base64 writes as 28 characters, the size asserted below.
  const std::string hash1 = Sha1Base64Externo(std::string(kCSRT) + kChave, Dir());
  const std::string hash2 = Sha1Base64Externo(kCSRT + chave2, Dir());
  ASSERT_EQ(hash1.size(), 28u);
  ASSERT_NE(hash1, hash2);
  // The arguments are key then CSRT, the opposite of their order in the hashed text.
  EXPECT_EQ(nfe->CalcularHashCSRT(kChave, kCSRT), hash1);
  // The worked example the tax authority published with the CSRT.
  EXPECT_EQ(nfe->CalcularHashCSRT("41180678393592000146558900000006041028190697", kCSRT),
            "aWv6LeEM4X6u4+qBI2OYZ8grigw=");
  EXPECT_NE(notas[0].find("<fone>1133334444</fone><idCSRT>01</idCSRT><hashCSRT>" + hash1 +
                          "</hashCSRT></infRespTec></infNFe>"),
            std::string::npos)
      << notas[0];
  EXPECT_NE(notas[1].find("<idCSRT>01</idCSRT><hashCSRT>" + hash2 + "</hashCSRT></infRespTec>"),
            std::string::npos);
  for (const auto& nota : notas) {
    // Verification also shows that the CSRT fields were written before signing, since a later
    // change inside infNFe would break the digest.
    auto r = Verificar(nota);
    EXPECT_EQ(r.Exit, 0) << r.Output;
  }
}

TEST_F(AssinaturaTest, CsrtValuesAlreadyInTheGroupAreReplacedNotRepeated) {
  nfe->SetIdCSRT("02");
  nfe->SetCSRT(kCSRT);
  std::string nota = ComRespTec(InfNFe(), "<idCSRT>01</idCSRT><hashCSRT>antigo=</hashCSRT>");
  std::string assinada = nfe->AssinarNota(nota);
  const std::string hash = Sha1Base64Externo(std::string(kCSRT) + kChave, Dir());
  EXPECT_NE(assinada.find("<idCSRT>02</idCSRT><hashCSRT>" + hash + "</hashCSRT></infRespTec>"),
            std::string::npos)
      << assinada;
  EXPECT_EQ(assinada.find("<idCSRT>01"), std::string::npos);
  EXPECT_EQ(assinada.find("antigo="), std::string::npos);
  // Equal first and last positions mean a single idCSRT; the check for the new value above rules
  // out that both searches found nothing.
  EXPECT_EQ(assinada.find("<idCSRT>"), assinada.rfind("<idCSRT>"));
}

TEST_F(AssinaturaTest, ACsrtOfTheWrongLengthMattersOnlyWhenThereIsAGroupToComplete) {
  nfe->SetIdCSRT("01");
  // One character short of the 36 that are required.
  nfe->SetCSRT(std::string(kCSRT).substr(0, 35));
  try {
    nfe->AssinarNota(ComRespTec(InfNFe()));
    FAIL();
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(e.Message(), "aCSRT inválida para gerar a HashCSRT.");
  }
  // The same short CSRT is still set, but this note has no infRespTec, so it is not examined and
  // nothing is added.
  std::string assinada = nfe->AssinarNota(InfNFe());
  EXPECT_EQ(Notas(assinada).size(), 1u);
  EXPECT_EQ(assinada.find("CSRT"), std::string::npos);
  // Without an identifier the group stays as it is.
  nfe->SetIdCSRT("");
  // An empty identifier switches the step off before the length check: the short CSRT no longer
  // raises even though the group is present.
  EXPECT_EQ(nfe->AssinarNota(ComRespTec(InfNFe())).find("CSRT"), std::string::npos);
}

// The contingency rules, without signing.
class RegraContingenciaTest : public test::NFeTest {};

TEST_F(RegraContingenciaTest, EmissionTypeAgainstManualAndOperationMode) {
  // An empty classe marks a note that must be accepted. "Sem rede." has 9 characters and fails the
  // minimum of 15, while "Sem rede ha horas" has 17 and passes. Type 9 in normal mode is accepted
  // under vm30 but refused as invalid under vm60, so the outcome depends on the manual version as
  // well as the mode.
  struct Caso {
    TVersaoManual versao;
    TModoOperacao modo;
    std::string tpEmis, extra, classe, mensagem;
  } casos[] = {
      {TVersaoManual::vm60, TModoOperacao::moNormal, "1", "", "", ""},
      {TVersaoManual::vm60, TModoOperacao::moNormal, "1", "<xJust>Falha de comunicacao</xJust>",
       "EkroNFeException",
       "556 - Rejeição: Justificativa de entrada em contingência não deve ser informada para tipo de emissão "
       "normal"},
      {TVersaoManual::vm50a, TModoOperacao::moNormal, "1", "<dhCont>2024-01-01T10:00:00-03:00</dhCont>",
       "EkroNFeException",
       "556 - Rejeição: Justificativa de entrada em contingência não deve ser informada para tipo de emissão "
       "normal"},
      {TVersaoManual::vm60, TModoOperacao::moNormal, "6", "", "EkroNFeException",
       "557 - Rejeição: A Justificativa de entrada em contingência deve ser informada"},
      {TVersaoManual::vm60, TModoOperacao::moSVCAN, "6", "<xJust>Sem rede.</xJust>", "EkroNFeException",
       "A justificativa para entrada em contingência deve ter no mínimo 15 dígitos."},
      {TVersaoManual::vm60, TModoOperacao::moSVCAN, "6", "<xJust>Sem rede ha horas</xJust>", "", ""},
      {TVersaoManual::vm60, TModoOperacao::moSVCRS, "6", "<xJust>Sem rede ha horas</xJust>",
       "EkroNFeModoOperacaoException",
       "No Modo Operação SVCRS (SVC-RS), o tipo emissão (tpEmis) deve ser igual a 7."},
      {TVersaoManual::vm40, TModoOperacao::moEPEC, "4", "<xJust>Sem rede ha horas</xJust>", "", ""},
      {TVersaoManual::vm30, TModoOperacao::moEPEC, "1", "", "EkroNFeModoOperacaoException",
       "No Modo Operação EPEC, o tipo emissão (tpEmis) deve ser igual a 4."},
      {TVersaoManual::vm30, TModoOperacao::moSVCAN, "9", "", "EkroNFeModoOperacaoException",
       "No Modo Operação SVCAN (SVC-AN), o tipo emissão (tpEmis) deve ser igual a 6."},
      {TVersaoManual::vm30, TModoOperacao::moNormal, "9", "", "", ""},
      {TVersaoManual::vm60, TModoOperacao::moNormal, "9", "", "EkroNFeException",
       "Tipo de emissão (tpEmis) inválido: \"9\""},
  };
  // One object serves all the cases, so version and mode are both set again in each round and no
  // case inherits them from the one before.
  TkroNFe nfe;
  for (const auto& c : casos) {
    nfe.SetVersaoManual(c.versao);
    nfe.SetModoOperacao(c.modo);
    // A note this small, with no namespace and a one-digit key, is enough because these rules are
    // checked without signing.
    const std::string nota =
        "<NFe><infNFe Id=\"NFe1\"><ide><tpEmis>" + c.tpEmis + "</tpEmis>" + c.extra + "</ide></infNFe></NFe>";
    SCOPED_TRACE(c.tpEmis + c.extra);
    if (c.classe.empty()) {
      EXPECT_NO_THROW(nfe.ValidarRegraDeNegocioNFe(nota));
      continue;
    }
    try {
      nfe.ValidarRegraDeNegocioNFe(nota);
      // Reached only when the rule let the note through although an exception was expected.
      ADD_FAILURE() << c.mensagem;
    } catch (const EkroException& e) {
      EXPECT_STREQ(e.ClassName(), c.classe.c_str());
      EXPECT_EQ(e.Message(), c.mensagem);
    }
  }
}

}  // namespace
}  // namespace kro
