/*
 * Checks the digit arithmetic of the note key and of the other check-digit codes around it.
 * CalculaChave turns the fields of a note into 43 digits and adds the modulus 11 digit;
 * DecodeChave cuts a key back into fields, and ValidaAutenticidadeDV tests its last digit. Two
 * layouts of equal length exist, with and without tpEmis, and the manual version passed to the
 * decoder decides how the digits are cut. The expected values come from sample notes, from
 * literals and from CalculaDigitoModulo11, which is therefore tested first. Refusals are compared
 * by their full message, so the wording and the order of the checks are fixed here too.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <string>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

// The temporary folder is needed because refusals are written to nfe_exception.log, which one test
// reads back from Dir().
class ChaveTest : public test::TempDirTest {};

using test::MessageOf;

// ---- modulus 11 ------------------------------------------------------------

TEST_F(ChaveTest, Modulo11RemaindersAndWeights) {
  // The weights run 2 to 9 from the right and start again. The digit is 11 minus the remainder:
  // for "10000000" the sum is 9 and the digit 2. A remainder of 0 or 1 would give 11 or 10, which
  // don't fit in one digit, so both become 0.
  struct Case {
    const char* digits;
    bool resto;
    const char* expected;
  } cases[] = {
      {"0", false, "0"},          // remainder 0
      {"6", false, "0"},          // 12 -> remainder 1
      {"1", false, "9"},          // 2 -> remainder 2
      {"6", true, "1"},           // the remainder itself
      {"10000000", false, "2"},   // eighth digit from the right weighs 9
      {"100000000", false, "9"},  // ninth weighs 2 again
      {"", false, "0"},
  };
  // With resto true the remainder is returned without the subtraction: "6" gives 12, remainder 1,
  // digit "1" and not "0".
  for (const auto& c : cases)
    EXPECT_EQ(CalculaDigitoModulo11(c.digits, 9, c.resto), c.expected) << c.digits << " " << c.resto;
  // A letter is an error and is not skipped, as skipping it would shift the weights of the digits
  // to its left.
  EXPECT_THROW(CalculaDigitoModulo11("12a4", 9, false), EConvertError);
}

// ---- keys of the sample notes ----------------------------------------------

struct NoteFields {
  // The values are kept as the text of the XML, without padding. A field that is absent stays
  // empty, and cnpj may hold a CPF.
  std::string id, cUF, dhEmi, cnpj, mod, serie, nNF, cNF;
};

// Reads the note with libxml2 directly, so the expected values don't depend on the XML readers of
// the project.
NoteFields ReadNote(const std::string& path) {
  NoteFields f;
  // The document is declared before the XPath context, so it is freed after it; the context points
  // into the document.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET),
                                                     xmlFreeDoc);
  if (!doc) {
    // The ASSERT macros can't be used in a function that returns a value. The failure is recorded,
    // and the empty id then stops the caller at its length check.
    ADD_FAILURE() << "cannot parse " << path;
    return f;
  }
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                       xmlXPathFreeContext);
  // XPath 1.0 does not apply a default namespace to plain names. Without this prefix every query
  // below would match nothing.
  xmlXPathRegisterNs(ctx.get(), BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
  auto text = [&](const char* xpath) {
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
        xmlXPathEvalExpression(BAD_CAST xpath, ctx.get()), xmlXPathFreeObject);
    std::string out;
    // An absent element gives an empty string; when there are several, the first in the node set
    // is taken.
    if (r && r->nodesetval && r->nodesetval->nodeNr > 0) {
      // The content is a copy made by libxml2 and has to be released with xmlFree once it is in
      // the string.
      xmlChar* s = xmlNodeGetContent(r->nodesetval->nodeTab[0]);
      out = reinterpret_cast<const char*>(s);
      xmlFree(s);
    }
    return out;
  };
  f.id = text("//n:infNFe/@Id");
  f.cUF = text("//n:ide/n:cUF");
  f.dhEmi = text("//n:ide/n:dhEmi");
  f.cnpj = text("//n:emit/n:CNPJ");
  // An issuer who is a person has a CPF in place of the CNPJ.
  if (f.cnpj.empty()) f.cnpj = text("//n:emit/n:CPF");
  f.mod = text("//n:ide/n:mod");
  f.serie = text("//n:ide/n:serie");
  f.nNF = text("//n:ide/n:nNF");
  f.cNF = text("//n:ide/n:cNF");
  return f;
}

// A class of its own keeps the parameter away from ChaveTest, whose other tests run without one.
class SampleNoteKeyTest : public ChaveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleNoteKeyTest, KeyRecomputedFromTheNoteFields) {
  NoteFields f = ReadNote(test::SharedFile(GetParam()));
  // 47 is the prefix "NFe" plus 44 digits. It is fatal because the offsets below rely on that
  // length.
  ASSERT_EQ(f.id.size(), 47u) << f.id;
  // The key is made of UF 2, year and month 4, CNPJ 14, model 2, series 3 and number 9, which puts
  // tpEmis at offset 34; then come cNF with 8 digits and the check digit at offset 43.
  const std::string chave = f.id.substr(3);
  // The samples were anonymised: one Id carries another tpEmis than its ide and
  // the ide's cDV does not always match, so the Id's own tpEmis is used.
  EXPECT_EQ(CalculaChave(f.dhEmi, f.cUF, f.cnpj, f.mod, f.serie, f.nNF, chave.substr(34, 1), f.cNF), chave);

  EXPECT_TRUE(ValidaAutenticidadeDV(chave, TVersaoManual::vm60));
  std::string errada = chave;
  // Moves the check digit to another digit, with 9 going round to 0, so that only the check can
  // refuse the key and not its length or a stray character.
  errada[43] = errada[43] == '9' ? '0' : static_cast<char>(errada[43] + 1);
  EXPECT_FALSE(ValidaAutenticidadeDV(errada, TVersaoManual::vm60));

  TkroDecodeChaveNFe d = DecodeChave(chave, TVersaoManual::vm60);
  EXPECT_EQ(d.cUF, f.cUF);
  // Takes the two-digit year and the month: a date starting with 2018-08 gives 1808.
  EXPECT_EQ(d.AAMM, f.dhEmi.substr(2, 2) + f.dhEmi.substr(5, 2));
  EXPECT_EQ(d.CNPJ, f.cnpj);
  EXPECT_EQ(d.Modelo, f.mod);
  // Compared as numbers, because the key pads the series to 3 digits and the number to 9 while the
  // XML has them unpadded.
  EXPECT_EQ(std::stoi(d.Serie), std::stoi(f.serie));
  EXPECT_EQ(std::stoi(d.nNF), std::stoi(f.nNF));
  EXPECT_EQ(d.cNF, f.cNF);
  EXPECT_EQ(d.cDV, chave.substr(43));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SampleNoteKeyTest,
    ::testing::Values("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
                      "fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml",
                      "fixtures/nfe/mod55-nfe_5.xml", "fixtures/answers/2017signed.xml"));

// ---- the key with tpEmis ---------------------------------------------------

TEST_F(ChaveTest, KeyWithTpEmisLayout) {
  // The fields follow the argument order of CalculaChave. The expected text is the 43 digits
  // before the check digit; the first row splits into 35, 2103, 00012345678901, 55, 001,
  // 000000123, 1 and 00001234.
  struct Case {
    const char *dt, *uf, *doc, *mod, *serie, *nnf, *tpemis, *cnf, *expected;
  } cases[] = {
      // a CPF issuer gets "000" in front of the CPF
      {"2021-03-09", "35", "12345678901", "55", "1", "123", "1", "1234",
       "3521030001234567890155001000000123100001234"},
      // an empty series is written "000"; a 25-character date-time
      {"2021-03-09T14:05:33-03:00", "35", "99999999000191", "55", "", "1", "1", "1",
       "3521039999999900019155000000000001100000001"},
      // a one-digit UF is padded
      {"2019-12-31", "5", "99999999000191", "65", "999", "999999999", "9", "99999999",
       "0519129999999900019165999999999999999999999"},
  };
  for (const auto& c : cases) {
    std::string body = c.expected;
    std::string key = CalculaChave(c.dt, c.uf, c.doc, c.mod, c.serie, c.nnf, c.tpemis, c.cnf);
    // Fatal, since the comparisons below cut the key at position 43.
    ASSERT_EQ(key.size(), 44u);
    EXPECT_EQ(key.substr(0, 43), body) << c.doc;
    // The check digit is worked out from the expected body and not from the key, so a wrong body
    // can't confirm itself.
    EXPECT_EQ(key.substr(43), CalculaDigitoModulo11(body, 9, false));
  }
}

TEST_F(ChaveTest, KeyWithTpEmisRefusesInOrder) {
  // This overload puts its own sentence in front of the cause; the overload without tpEmis does
  // not.
  const std::string W = "Falha ao montar chave da NFe - Motivo: ";
  // Several fields are wrong at once in many rows, to show which check speaks first. The order is:
  // length of cNF, series above 999, length of tpEmis, date, required fields, then whole numbers
  // from the UF to cNF with tpEmis last, and finally the digit counts of document and model.
  struct Case {
    const char *dt, *uf, *doc, *mod, *serie, *nnf, *tpemis, *cnf, *motivo;
  } cases[] = {
      // the cNF length is the first check, before the date
      {"bad", "35", "99999999000191", "55", "1", "1", "1", "123456789",
       "O Código da nota(cNF) \"123456789\", excede o máximo de 8 dígitos (Manual 4.01)"},
      {"bad", "35", "99999999000191", "55", "1000", "1", "1", "1", "A série não pode ser maior que 999"},
      {"bad", "35", "99999999000191", "55", "1", "1", "12", "1",
       "O valor do tipo de emissão(tpEmis) \"12\" é inesperado."},
      {"bad", "35", "99999999000191", "55", "1", "1", "", "1",
       "O valor do tipo de emissão(tpEmis) \"\" é inesperado."},
      {"2021-03", "35", "99999999000191", "55", "1", "1", "1", "1",
       "2021-03 Data de Emissão no Formato inválido.Utilizar YYYY-MM-DD para NF-e 2.0 ou "
       "YYYY-MM-DDTHH:mm:ssTZD "
       "para NF-e 3.10 e 4.00"},
      {"2021-03-09", "", "99999999000191", "55", "1", "", "1", "1",
       "Os Campos: Código da UF Emitente =  \rCNPJ/CPF do Emitente = 99999999000191 \rCódigo do Modelo do "
       "Documento Fiscal = 55 \rNúmero da Nota Fiscal = \rTipo de Emissão = 1\rCódigo (controle do sistema) "
       "Nota "
       "Fiscal = 1\rsão campos obrigatórios para o cálculo do dígito verificador."},
      {"2021-03-09", "S", "x", "y", "z", "w", "v", "u",
       "O Código da UF Emitente \"S\" deve ser um número Inteiro."},
      {"2021-03-09", "35", "x", "y", "z", "w", "v", "u",
       "O CNPJ/CPF do Emitente \"x\" deve ser um número Inteiro."},
      {"2021-03-09", "35", "1", "y", "z", "w", "v", "u",
       "O Código do Modelo do Documento Fiscal \"y\" deve ser um número Inteiro."},
      {"2021-03-09", "35", "1", "55", "z", "w", "v", "u",
       "A Série do Documento Fiscal \"z\" deve ser um número Inteiro."},
      {"2021-03-09", "35", "1", "55", "", "w", "v", "u",
       "O Número da Nota Fiscal \"w\" deve ser um número Inteiro."},
      {"2021-03-09", "35", "1", "55", "1", "1", "v", "u",
       "O Código (controle do sistema) Nota Fiscal \"u\" deve ser um número Inteiro."},
      {"2021-03-09", "35", "1", "55", "1", "1", "v", "1",
       "O Tipo de Emissão \"v\" deve ser um número Inteiro."},
      // a key is always 44 digits: neither CNPJ nor CPF, a model of one digit
      {"2021-03-09", "35", "123456789012", "55", "1", "1", "1", "1",
       "O CNPJ/CPF do Emitente \"123456789012\" deve possuir 14 dígitos (CNPJ) ou 11 dígitos (CPF)."},
      {"2021-03-09", "35", "1", "55", "1", "1", "1", "1",
       "O CNPJ/CPF do Emitente \"1\" deve possuir 14 dígitos (CNPJ) ou 11 dígitos (CPF)."},
      {"2021-03-09", "35", "+9999999000191", "55", "1", "1", "1", "1",
       "O CNPJ/CPF do Emitente \"+9999999000191\" deve possuir 14 dígitos (CNPJ) ou 11 dígitos (CPF)."},
      {"2021-03-09", "35", "99999999000191", "5", "1", "1", "1", "1",
       "O Código do Modelo do Documento Fiscal \"5\" deve possuir 2 dígitos."},
      {"2021-03-09", "35", "99999999000191", "055", "1", "1", "1", "1",
       "O Código do Modelo do Documento Fiscal \"055\" deve possuir 2 dígitos."},
  };
  for (const auto& c : cases) {
    std::string msg = MessageOf<EkroNFeCheckParams>(
        [&] { CalculaChave(c.dt, c.uf, c.doc, c.mod, c.serie, c.nnf, c.tpemis, c.cnf); });
    EXPECT_EQ(msg, W + c.motivo);
  }
  // Both the cause and the wrapper leave their line in the log.
  std::string log = ReadFileBytes(Dir() + "nfe_exception.log");
  // The cause and its wrapper are different classes, and each line starts with the class name.
  // Both appear although the test caught the exception itself.
  EXPECT_NE(log.find("EkroCheckParams : O Código da nota(cNF)"), std::string::npos);
  EXPECT_NE(log.find("EkroNFeCheckParams : Falha ao montar chave da NFe - Motivo: O Código da nota(cNF)"),
            std::string::npos);
}

// ---- the key of manuals vm202a and vm30 ------------------------------------

TEST_F(ChaveTest, KeyWithoutTpEmis) {
  // Here cNF has nine digits and fills the place that the other layout shares between tpEmis and
  // an eight-digit cNF: 41, 0905, 76472349000430, 55, 001, 000000104, 167182188. Both layouts end
  // up with 43 digits.
  std::string key = CalculaChave("2009-05-20", "41", "76472349000430", "55", "1", "104", "167182188");
  EXPECT_EQ(key.substr(0, 43), "4109057647234900043055001000000104167182188");
  // The check digit covers the digits and not their meaning.
  EXPECT_TRUE(ValidaAutenticidadeDV(key, TVersaoManual::vm30));
  EXPECT_TRUE(ValidaAutenticidadeDV(key, TVersaoManual::vm202a));
  // a CPF issuer still makes a 44-digit key
  EXPECT_EQ(CalculaChave("2009-05-20", "41", "12345678901", "55", "", "1", "1").substr(0, 43),
            "4109050001234567890155000000000001000000001");

  TkroDecodeChaveNFe d = DecodeChave(key, TVersaoManual::vm30);
  EXPECT_EQ(d.tpEmis, "");
  EXPECT_EQ(d.cNF, "167182188");
  EXPECT_EQ(d.nNF, "000000104");
  // The same key under a later manual: the 1 at offset 34 is now read as tpEmis and the remaining
  // eight digits as cNF. Nothing in the key tells the layouts apart, so the caller must pass the
  // right version.
  EXPECT_EQ(DecodeChave(key, TVersaoManual::vm40).cNF, "67182188");
  EXPECT_EQ(DecodeChave(key, TVersaoManual::vm40).tpEmis, "1");
}

TEST_F(ChaveTest, KeyWithoutTpEmisRefuses) {
  // The date is refused before the document "1", which is too short as well.
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([] { CalculaChave("09/05/09", "41", "1", "55", "1", "1", "1"); }),
            "09/05/09 Data de Emissão no Formato inválido. Utilizar YYYY-MM-DD para NF-e 2.0 ou "
            "YYYY-MM-DDTHH:mm:ssTZD para NF-e 3.10 e 4.00");
  // The empty series is not among the fields reported: it is optional and written as 000.
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>([] { CalculaChave("2009-05-20", "41", "", "55", "", "1", "1"); }),
            "Os Campos: Código da UF Emitente =  41\rCNPJ/CPF do Emitente =  \rCódigo do Modelo do Documento "
            "Fiscal "
            "= 55 \rNúmero da Nota Fiscal = 1\rCódigo (controle do sistema) Nota Fiscal = 1\rsão campos "
            "obrigatórios para o cálculo do dígito verificador.");
  // A document that is not a number raises another exception class than the other refusals here,
  // which matters to callers that catch by type.
  EXPECT_EQ(MessageOf<EkroNFeCheckTXT>([] { CalculaChave("2009-05-20", "41", "7647A", "55", "", "1", "1"); }),
            "O campo CNPJ/CPF: 7647A deve ser um número Inteiro");
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>(
                [] { CalculaChave("2009-05-20", "41", "764723490004", "55", "", "1", "1"); }),
            "O CNPJ/CPF do Emitente \"764723490004\" deve possuir 14 dígitos (CNPJ) ou 11 dígitos (CPF).");
  // In this overload a model with a letter is reported by its digit count; the overload with
  // tpEmis first complains that it is not a whole number.
  EXPECT_EQ(MessageOf<EkroNFeCheckParams>(
                [] { CalculaChave("2009-05-20", "41", "76472349000430", "5A", "", "1", "1"); }),
            "O Código do Modelo do Documento Fiscal \"5A\" deve possuir 2 dígitos.");
}

TEST_F(ChaveTest, DecodeRefuses) {
  EXPECT_EQ(MessageOf<EkroCheckParams>([] { DecodeChave(std::string(43, '1'), TVersaoManual::vm60); }),
            "A Chave da NFe " + std::string(43, '1') + " deve possuir exatamente 44 dígitos.");
  // One digit too many is refused like one too few, so nothing is cut off silently.
  EXPECT_THROW(DecodeChave(std::string(45, '1'), TVersaoManual::vm60), EkroCheckParams);
  // The key has the right length so that the call gets past that check and reaches the choice of
  // manual, where 99 matches no version.
  EXPECT_EQ(MessageOf<EkroChaveNFeException>(
                [] { DecodeChave(std::string(44, '1'), static_cast<TVersaoManual>(99)); }),
            "Versão de Manual não suportada para decodificação.");
  EXPECT_THROW(ValidaAutenticidadeDV(std::string(10, '1'), TVersaoManual::vm60), EkroCheckParams);
}

// ---- contingency data code -------------------------------------------------

TEST_F(ChaveTest, DadosDaNFe) {
  // The UF is padded to 2 digits and the value 12345 to 14. The document has 17 digits here, so
  // the result grows to 38 plus the check digit, 39 in all.
  std::string dados = CalculaDadosDaNFe("5", "2", "00099999999000191", "12345", "1", "2", "09");
  // the document is written as given; the caller pads it
  EXPECT_EQ(dados.substr(0, 38),
            std::string("05") + "2" + "00099999999000191" + "00000000012345" + "1" + "2" + "09");
  EXPECT_EQ(dados.size(), 39u);
  // With a 14-digit document the parts are 2, 1, 14, 14, 1, 1 and 2, which makes 35 digits and a
  // check digit.
  std::string d36 = CalculaDadosDaNFe("35", "2", "99999999000191", "12345", "1", "2", "09");
  ASSERT_EQ(d36.size(), 36u);
  EXPECT_EQ(d36.substr(35), CalculaDigitoModulo11(d36.substr(0, 35), 9, false));
  EXPECT_EQ(MessageOf<EkroNFeCheckTXT>([] { CalculaDadosDaNFe("35", "2", "9999.9", "1", "1", "1", "01"); }),
            "O campo CNPJ: 9999.9 deve ser um número Inteiro");
}

// ---- GTIN and municipality -------------------------------------------------

TEST_F(ChaveTest, Gtin) {
  // The usual GTIN rule weighs the digits 3 and 1 in turn from the right of the check digit. For
  // 4006381333931 the sum is 89, and 1 is missing to reach 90. An empty code passes, a length such
  // as 10 does not, and zeros alone are refused although their check digit would fit.
  struct Case {
    const char* gtin;
    bool valid;
  } cases[] = {
      {"", true},
      {"73513537", true},
      {"036000291452", true},
      {"4006381333931", true},
      {"10012345678902", true},
      {"376104250021234569", true},
      {"4006381333932", false},
      {"00000000", false},
      {"4006381333", false},
      {"400638133393", false},
      {"0000000000000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidaEAN(c.gtin), c.valid) << c.gtin;
  // A character that is not a digit throws instead of giving false, so callers need to handle
  // both.
  EXPECT_THROW(ValidaEAN("400638133393X"), EConvertError);
}

TEST_F(ChaveTest, Municipio) {
  // The digits are weighed 1 and 2 in turn and the digits of each product added: 355030 gives
  // 3+1+5+0+3+0 = 12, and 8 completes the 20. 4305871 and 5203939 break this rule, since it would
  // end them in 6 and 0. The exception covers the exact code, so 4305872 is still refused.
  struct Case {
    const char* codigo;
    bool valid;
  } cases[] = {
      {"3550308", true},  {"2611606", true}, {"3550307", false}, {"4305871", true},  // accepted as issued
      {"4305872", false}, {"5203939", true}, {"355030", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidaCodigoMunicipio(c.codigo), c.valid) << c.codigo;
  EXPECT_THROW(ValidaCodigoMunicipio("35503O8"), EConvertError);
  EXPECT_EQ(CalcDigVerificadorCodMunicipio("355030"), "8");
  EXPECT_EQ(CalcDigVerificadorCodMunicipio("261160"), "6");
  // An empty code has the sum 0 and gives 0, not an error.
  EXPECT_EQ(CalcDigVerificadorCodMunicipio(""), "0");
}

}  // namespace
}  // namespace kro
