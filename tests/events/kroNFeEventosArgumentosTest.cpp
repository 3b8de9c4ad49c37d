// The argument checks of the event builders, their exact messages and
// classes, and the date-time and time-zone rules they share.
#include <gtest/gtest.h>

#include <functional>

#include "events/kroNFeEventos.h"
#include "nfe/kroNFeFakes.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// A key of exactly 44 digits, which the tests shorten with substr(1) to get 43. Digits 7 to 20 are
// 58716523000119, the same CNPJ the fixture sets as author.
const std::string kChave = "35210258716523000119550000000573661346317847";

class ArgumentosTest : public test::TempDirTest {
 protected:
  // Gives every test a valid author, state and version, so a refusal comes from the argument under
  // test and not from missing setup.
  void SetUp() override {
    test::TempDirTest::SetUp();
    eventos.SeCNPJ("58716523000119");
    eventos.SetUF("SP");
    eventos.SetVersaoManual(TVersaoManual::vm60);
  }
  // One test installs a fixed clock. Clearing it here, which runs even after a failed assertion,
  // keeps that time from leaking into later tests.
  void TearDown() override {
    SetClock(nullptr);
    test::TempDirTest::TearDown();
  }

  // The first three members are handed to eventos as plain pointers. They must stay declared
  // before it, so that they are built first and destroyed last.
  test::FakeVexaX vexa;
  std::unique_ptr<IkroVexaUtils> utils = CreateVexaUtils();
  TkroEmailSettings mail;
  TkroNFeEventos eventos{&vexa, utils.get(), &mail, nullptr, ""};
};

// One refused call: a label for the failure trace, the call itself, and the exact class name and
// full message expected from it.
struct Recusa {
  const char* caso;
  std::function<void(TkroNFeEventos&)> chamada;
  const char* classe;
  const char* mensagem;
};

// Each row is meant to break one rule while its other arguments stay valid, so the class and
// message identify the check that fired. Where two arguments are bad, the row fixes the order of
// the checks.
TEST_F(ArgumentosTest, EveryRefusalHasItsClassAndMessage) {
  // Takes its arguments in a different order from MontarXmlCCe, with the organ before the text.
  // Capturing by value matters, because the returned function runs long after these parameters are
  // gone.
  auto cce = [](std::string chave, std::string orgao, std::string texto, int seq, std::string dh,
                std::string fuso) {
    return [=](TkroNFeEventos& e) { e.MontarXmlCCe(chave, texto, dh, orgao, seq, fuso); };
  };
  // Changes the author on the shared object, and the change outlasts the call. The loop below has
  // to restore it before each row.
  auto cnpj = [](std::string doc) {
    return [=](TkroNFeEventos& e) {
      e.SeCNPJ(doc);
      e.MontarXmlCCe(kChave, "Texto de correção válido", "", "35", 1, "");
    };
  };
  // Cancellation raises a separate class for each kind of bad argument, where the correction
  // letter uses EkroEventoCheckParams for all of them. The key messages also differ: here they
  // have no final period.
  auto canc = [](std::string chave, std::string prot, std::string dh, std::string fuso) {
    return
        [=](TkroNFeEventos& e) { e.CancelarNFeEvento("", chave, prot, "Justificativa válida", dh, 1, fuso); };
  };
  // Types 1 to 4 are accepted, and type 4 also needs a justification of at least 15 characters,
  // counted after trimming: "  Catorze letras  " has 18 characters but only 14 remain. A bad
  // recipient document is reported inside a longer message, with the inner text in quotes.
  auto man = [](int tipo, std::string doc, std::string just) {
    return [=](TkroNFeEventos& e) { e.ManifestacaoDestinatario(tipo, kChave, doc, just, "", "", 1); };
  };
  const std::string texto = "Texto de correção válido";
  // The values sit just past a limit. The key with a letter is 43 ones plus x, so its length is
  // right and only the letter is wrong. A batch of 500001 bytes is reported as 500,001 KB,
  // dividing by 1000, and 600000 as plain 600 KB. The "ã" lot number appears with both 500001 and
  // 500000 bytes: the first gives the size error, so size is checked before accents, and the
  // second shows that 500000 itself still fits.
  const std::vector<Recusa> casos = {
      {"cce key blank", cce("  ", "35", texto, 1, "", ""), "EkroEventoCheckParams",
       "Chave da NF-e está vazia."},
      {"cce key letter", cce(std::string(43, '1') + "x", "35", texto, 1, "", ""), "EkroEventoCheckParams",
       "Chave da NF-e deve conter apenas números."},
      {"cce key 43", cce(kChave.substr(1), "35", texto, 1, "", ""), "EkroEventoCheckParams",
       "Chave da NF-e deve conter exatamente 44 dígitos."},
      {"cce organ empty", cce(kChave, "", texto, 1, "", ""), "EkroEventoCheckParams",
       "Favor Preencher Órgão."},
      {"cce organ 3", cce(kChave, "3", texto, 1, "", ""), "EkroEventoCheckParams",
       "Código do Órgão deve conter exatamente 2 dígitos"},
      {"cce organ 34", cce(kChave, "34", texto, 1, "", ""), "EkroEventoCheckParams",
       "Código do Órgão incorreto."},
      {"cce organ 92", cce(kChave, "92", texto, 1, "", ""), "EkroEventoCheckParams",
       "Código do Órgão incorreto."},
      {"cce organ x1", cce(kChave, "x1", texto, 1, "", ""), "EkroEventoCheckParams",
       "Código do Órgão incorreto."},
      {"cce author empty", cnpj(" "), "EkroEventoCheckParams", "Favor preencher CNPJ."},
      {"cce author letter", cnpj("5871652300011A"), "EkroEventoCheckParams",
       "CNPJ deve conter apenas números."},
      {"cce author 12", cnpj("587165230001"), "EkroEventoCheckParams",
       "CNPJ deve conter 14 dígitos ou 11 dígitos quando for CPF."},
      {"cce text empty", cce(kChave, "35", "", 1, "", ""), "EkroEventoCheckParams",
       "Favor preencher o Texto de Correção"},
      {"cce text 14", cce(kChave, "35", "Catorze letras", 1, "", ""), "EkroEventoCheckParams",
       "O Texto de Correção deve ter no mínimo 15 Caracteres"},
      {"cce sequence 0", cce(kChave, "35", texto, 0, "", ""), "EkroEventoCheckParams",
       "Sequência mínima de 1 e máxima de 20."},
      {"cce sequence 21", cce(kChave, "35", texto, 21, "", ""), "EkroEventoCheckParams",
       "Sequência mínima de 1 e máxima de 20."},
      {"cce date", cce(kChave, "35", texto, 1, "2024-13", ""), "EkroEventoCheckParams",
       "Data/Hora do evento inválida"},
      {"cce zone", cce(kChave, "35", texto, 1, "", "-03.00"), "EkroEventoCheckParams",
       "Fuso Horario do evento inválido, o valor deve ser no formato -HH:MM"},
      {"batch 500001", [](TkroNFeEventos& e) { e.EnviarCCe("ã", std::string(500001, 'a')); },
       "EkroEventoMaxSizeException", "O Lote do Evento possui 500,001 KB ultrapassando o limite de 500 KB."},
      {"batch 600000", [](TkroNFeEventos& e) { e.EnviarCCe("1", std::string(600000, 'a')); },
       "EkroEventoMaxSizeException", "O Lote do Evento possui 600 KB ultrapassando o limite de 500 KB."},
      {"batch accent", [](TkroNFeEventos& e) { e.EnviarCCe("ã", std::string(500000, 'a')); },
       "EkroEventoCheckParams", "Numero do Lote não pode conter acentos: ã"},
      {"cancel zone", canc(kChave, "1", "", "-14:00"), "EkroNFeEventosFusoHorarioInvalidException",
       "Fuso Horario do evento inválido, o valor deve ser no formato -HH:MM"},
      {"cancel date", canc(kChave, "1", "31/02/2024", ""), "EkroNFeEventosDataHoraInvalidException",
       "Data/Hora do evento inválida"},
      {"cancel key blank", canc(" ", "1", "", ""), "EkroNFeEventosChaveInvalidException",
       "Chave da NF-e está vazia"},
      {"cancel key 43", canc(kChave.substr(1), "1", "", ""), "EkroNFeEventosChaveInvalidException",
       "Chave da NF-e deve conter exatamente 44 dígitos"},
      {"cancel key letter", canc(std::string(43, '1') + "x", "1", "", ""),
       "EkroNFeEventosChaveInvalidException", "Chave da NF-e deve conter apenas números"},
      {"cancel protocol", canc(kChave, "", "", ""), "EkroNFeEventosNumeroProtException",
       "Código do Protocolo não pode ser vazio."},
      {"manifestation 0", man(0, "58716523000119", ""), "EkroNFeEventosTipoEventoException",
       "Tipo do evento inválido.Apenas 1,2,3 e 4 são aceitos"},
      {"manifestation 5", man(5, "58716523000119", ""), "EkroNFeEventosTipoEventoException",
       "Tipo do evento inválido.Apenas 1,2,3 e 4 são aceitos"},
      {"not carried out, 14", man(4, "58716523000119", "  Catorze letras  "),
       "EkroNFeEventosJustificativaInvalidException", "Justificativa deve possuir no mínimo 15 caracteres."},
      {"recipient cnpj digit", man(1, "58716523000118", ""), "EkroNFeEventosException",
       "Um problema foi encontrado durante o Envio de Manifestação do Destinatário: \"CNPJ é inválido.\""},
      {"recipient 12 digits", man(1, "587165230001", ""), "EkroNFeEventosException",
       "Um problema foi encontrado durante o Envio de Manifestação do Destinatário: \"Campo CNPJ/CPF é "
       "inválido.\""},
      {"recipient cpf digit", man(2, "11144477736", ""), "EkroNFeEventosException",
       "Um problema foi encontrado durante o Envio de Manifestação do Destinatário: \"CPF é inválido.\""},
  };
  for (const Recusa& c : casos) {
    SCOPED_TRACE(c.caso);
    // Undoes the author left by the previous row; otherwise a bad CNPJ would be refused in rows
    // that test something else.
    eventos.SeCNPJ("58716523000119");
    try {
      c.chamada(eventos);
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const EkroException& e) {
      // Compares the name of the class actually thrown. Catching by type alone would also accept a
      // derived class.
      EXPECT_STREQ(e.ClassName(), c.classe);
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
  }
  // Nothing was signed or sent on the way.
  EXPECT_EQ(vexa.checks, 0);
}

// The accepted side of the same limits: sequences 1 and 20, and a text of exactly 15 characters,
// "Quinze letras!!".
TEST_F(ArgumentosTest, TheLimitsThemselvesPass) {
  for (int seq : {1, 20})
    EXPECT_NO_THROW(eventos.MontarXmlCCe(kChave, "Quinze letras!!", "", "35", seq, "")) << seq;
  for (const char* orgao : {"35", "91", "11", "53"})
    EXPECT_NO_THROW(eventos.MontarXmlCCe(kChave, "Quinze letras!!", "", orgao, 1, "")) << orgao;
  // An author of 11 digits is taken as a person's number, so the event carries a CPF tag instead
  // of a CNPJ tag.
  eventos.SeCNPJ("11144477735");
  EXPECT_NE(eventos.MontarXmlCCe(kChave, "Quinze letras!!", "", "35", 1, "").find("<CPF>11144477735</CPF>"),
            std::string::npos);
}

TEST_F(ArgumentosTest, TheTextGoesOnOneLineEscapedOnce) {
  // The text mixes both kinds of line break with characters that XML reserves. "\r\n" must become
  // one space, not two, and & must become &amp; without being escaped again.
  const std::string xml = eventos.MontarXmlCCe(kChave, "Linha um & <dois>\r\nlinha três\nfim",
                                               "2024-05-01T10:00:00", "35", 3, "");
  EXPECT_NE(xml.find("<xCorrecao>Linha um &amp; &lt;dois&gt; linha três fim</xCorrecao>"), std::string::npos)
      << xml;
  // The id is the prefix, the 44-digit key and the sequence padded to two digits, so 3 becomes 03.
  EXPECT_NE(xml.find("Id=\"ID110110" + kChave + "03\""), std::string::npos);
  // With no zone given, a date-time passed by the caller gets -03:00.
  EXPECT_NE(xml.find("<dhEvento>2024-05-01T10:00:00-03:00</dhEvento>"), std::string::npos);
}

// A zone needs a sign, two hour digits, a colon and 00 minutes. The range is uneven: -11:00 passes
// and -12:00 does not, while +12:00 passes and +13:00 does not.
TEST_F(ArgumentosTest, TheTimeZoneIsOneTheSchemaTakes) {
  for (const char* fuso : {"-03:00", "+03:00", "-00:00", "-11:00", "+11:00", "+12:00"})
    EXPECT_TRUE(TkroNFeEventos::ValidaFusoHorario(fuso)) << fuso;
  // The comma row has a purpose: in ASCII the comma lies between + and -, so a check written as a
  // range from one to the other would let it through.
  for (const char* fuso :
       {"", "03:00", "-3:00", "-03.00", "-03:30", "-12:00", "+13:00", ",03:00", "-0a:00", "-03:000"})
    EXPECT_FALSE(TkroNFeEventos::ValidaFusoHorario(fuso)) << fuso;
}

TEST_F(ArgumentosTest, AnEmptyDateTimeIsNowWithItsOwnOffset) {
  // Fixes the clock at 14:05:06 with an offset of two hours behind UTC, different from the -03:00
  // used for dates passed in, so the two sources cannot be confused.
  SetClock([] { return TDateTime::Encode(2024, 3, 9, 14, 5, 6, 0, std::chrono::minutes(-120)); });
  struct Caso {
    const char* dataHora;
    const char* fuso;
    const char* esperado;
  };
  // An empty or blank date takes the clock, and a given zone then converts it: 14:05:06 at -02:00
  // is 16:05:06 UTC, hence 11:05:06 at -05:00. A date passed in is not converted; the zone is just
  // appended. Slashed dates are read day first, and a missing time becomes midnight.
  for (const Caso& c :
       {Caso{"", "", "2024-03-09T14:05:06-02:00"}, Caso{" ", "-05:00", "2024-03-09T11:05:06-05:00"},
        Caso{"2024-01-02T03:04:05", "", "2024-01-02T03:04:05-03:00"},
        Caso{"2024-01-02T03:04:05", "+01:00", "2024-01-02T03:04:05+01:00"},
        Caso{"05/01/2024 10:20:30", "", "2024-01-05T10:20:30-03:00"},
        Caso{"05/01/2024", "-04:00", "2024-01-05T00:00:00-04:00"}})
    EXPECT_EQ(TkroNFeEventos::DataHoraComFuso(c.dataHora, c.fuso), c.esperado) << c.dataHora << c.fuso;
  EXPECT_EQ(TkroNFeEventos::FormataDataHoraEvento(""), "2024-03-09T14:05:06");
  // Empty counts as valid because it means the current time; a month written with one digit does
  // not.
  EXPECT_TRUE(TkroNFeEventos::ValidaDataHoraEvento(""));
  EXPECT_FALSE(TkroNFeEventos::ValidaDataHoraEvento("2024-1-02T03:04:05"));
}

TEST_F(ArgumentosTest, IdsAndTheAuthorisedAnswer) {
  eventos.MontarXmlCCe(kChave, "Quinze letras!!", "", "35", 1, "");
  EXPECT_EQ(eventos.GerarIdEvento(kChave, 1), "ID110110" + kChave + "01");
  // Two digits is a minimum width, not a cut: 2 letters, 6 digits of event code, 44 of key and 3
  // of sequence make 55.
  EXPECT_EQ(eventos.GerarIdEvento(kChave, 100).size(), 55u);
  // The batch status is 128 in these answers, so acceptance has to come from the 135 or 136 inside
  // infEvento.
  for (const char* cStat : {"135", "136"})
    EXPECT_TRUE(eventos.CheckXmlAutorizado(
        std::string("<retEnvEvento><cStat>128</cStat><retEvento><infEvento><cStat>") + cStat +
        "</cStat></infEvento></retEvento></retEnvEvento>"));
  // The reverse case: 135 at batch level does not count when the event itself says 573.
  EXPECT_FALSE(
      eventos.CheckXmlAutorizado("<retEnvEvento><cStat>135</cStat><retEvento><infEvento><cStat>573</cStat></"
                                 "infEvento></retEvento></retEnvEvento>"));
  // The valid codes are not one continuous range: 34 is refused beside 35, and 92 beside 90 and
  // 91.
  for (int codigo : {34, 92, 0}) EXPECT_FALSE(TkroNFeEventos::ValidaCodigoOrgao(codigo)) << codigo;
  for (int codigo : {35, 91, 90}) EXPECT_TRUE(TkroNFeEventos::ValidaCodigoOrgao(codigo)) << codigo;
}

}  // namespace
}  // namespace kro
