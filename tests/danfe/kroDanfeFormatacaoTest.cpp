// Display texts of the DANFE: decimals, groups, the complementary box.
#include <gtest/gtest.h>

#include "danfe/kroNFeDanfeDados.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

TEST(DanfeFormatacao, VirgulaDecimalGroupsThousandsAndKeepsEveryDigit) {
  // A number without a decimal separator passes unchanged, so "1500" gets no group point. With
  // one, the digits before the first separator are grouped in threes from the right and a minus
  // sign takes no place in a group: "-1234.5" gives "-1.234,5", but "-234.5" needs no point. A
  // second point also becomes a comma, as "1234.5.6" shows.
  const std::pair<const char*, const char*> casos[] = {
      {"", "0,00"},
      {"0.00", "0,00"},
      {"1234.891", "1.234,891"},
      {"12", "12"},
      {"100000.00", "100.000,00"},
      {"10000.5", "10.000,5"},
      {"999.99", "999,99"},
      {"1234567.1", "1.234.567,1"},
      {"1500", "1500"},
      {"-1234.5", "-1.234,5"},
      {"-234.5", "-234,5"},
      {"1234,5", "1.234,5"},
      {"1234.5.6", "1.234,5,6"},
      {"12345678901.1234567890", "12.345.678.901,1234567890"},
      {".5", ",5"}};
  for (const auto& [xml, exibido] : casos) EXPECT_EQ(VirgulaDecimal(xml), exibido) << xml;
}

// The layout's version is found wherever and in whatever letter case the text writes it.
TEST(DanfeFormatacao, VersionOfTheLayoutIsFoundAsAWordSearchFindsIt) {
  // The expected answers are not written down: ContainsText over the whole attribute text serves
  // as the reference. "4.0" and "4.000" are near misses, because the closing quote belongs to what
  // is sought.
  const char* textos[] = {"<infNFe versao=\"4.00\">",
                          "<infNFe Id=\"x\" VERSAO=\"4.00\">",
                          "<a b=\"1\" versao=\"3.10\"",
                          "versao=\"4.0\" versao=\"4.000\"",
                          "xversao=\"4.00\"",
                          "versao =\"4.00\"",
                          "ersao=\"4.00\"",
                          "\"4.00\"",
                          "versao=\"4.00",
                          ""};
  for (const std::string t : textos)
    for (const char* versao : {"3.10", "4.00"})
      EXPECT_EQ(TemVersao(t, versao), ContainsText(t, std::string("versao=\"") + versao + "\""))
          << t << versao;
}

TEST(DanfeFormatacao, GroupExtractionTurnsTheLineDelimiterIntoABreakAndResolvesEntities) {
  auto utils = CreateVexaUtils();
  const std::string xml = "<infAdic><infCpl>A|B &amp; C</infCpl></infAdic>";
  // The break is a lone \r, not \r\n, and the result keeps the surrounding tag.
  EXPECT_EQ(GetValueTagTratado("infCpl", xml, true, "|", *utils), "<infCpl>A\rB & C</infCpl>");
  EXPECT_EQ(GetValueTagTratado("infCpl", xml, false, "|", *utils), "<infCpl>A|B & C</infCpl>");
  // An absent group gives an empty pair of tags, not an empty string.
  EXPECT_EQ(GetValueTagTratado("veicTransp", xml, true, "|", *utils), "<veicTransp></veicTransp>");
  std::string cdata = "<a><![CDATA[x]]></a><![cdata[y]]>";
  // The text is changed in place, and the markers go in either letter case.
  TratarCDATA(cdata);
  EXPECT_EQ(cdata, "<a>x</a>y");
}

class DanfeBox : public ::testing::Test {
 protected:
  // Sets the wrap flag anew on each call, so an earlier call with true does not linger; row and
  // column limits stay as the test left them.
  std::pair<std::string, std::string> Separar(const std::string& texto, bool quebrar = false) {
    dados.InfCplQuebrarLinhaAut = quebrar;
    std::string box, cont;
    dados.SeparaObservacoes(texto, box, cont, dados.InfCplMaxRow, dados.InfCplMaxCol);
    return {box, cont};
  }
  TkroNFeDanfeDados60 dados;
};

TEST_F(DanfeBox, CutsLinesToTheBoxAndMovesTheRestToTheContinuation) {
  std::string dez;
  for (int i = 1; i <= 10; ++i) dez += "linha " + std::to_string(i) + "\r\n";
  auto [box, cont] = Separar(dez);
  EXPECT_EQ(box, "linha 1\r\nlinha 2\r\nlinha 3\r\nlinha 4\r\nlinha 5\r\nlinha 6\r\nlinha 7\r\n");
  EXPECT_EQ(cont, "CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES\r\nlinha 8\r\nlinha 9\r\nlinha 10\r\n");

  auto [longa, resto] = Separar(std::string(150, 'x'));
  // The default width is 68 columns: 150 = 68 + 68 + 14.
  EXPECT_EQ(longa,
            std::string(68, 'x') + "\r\n" + std::string(68, 'x') + "\r\n" + std::string(14, 'x') + "\r\n");
  EXPECT_EQ(resto, "");

  // Accented letters count as one column each and are never split.
  auto [acentos, r2] = Separar(std::string("ç") + std::string(68, 'a'));
  EXPECT_EQ(acentos, "ç" + std::string(67, 'a') + "\r\na\r\n");
}

TEST_F(DanfeBox, WordWrapKeepsWordsWholeAndContinuesWhatDoesNotFit) {
  dados.InfCplMaxCol = 20;
  dados.InfCplMaxRow = 2;
  auto [box, cont] = Separar("um dois tres quatro cinco seis sete oito nove dez onze doze", true);
  // The four words with their blanks fill the 20 columns exactly.
  EXPECT_EQ(box, "um dois tres quatro \r\n");
  EXPECT_NE(cont.find("cinco seis sete oito nove dez onze doze"), std::string::npos);
  EXPECT_EQ(cont.rfind("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES\r\n", 0), 0u);

  auto [curto, nada] = Separar("cabe tudo", true);
  EXPECT_EQ(curto.rfind("cabe tudo \r\n", 0), 0u);
  EXPECT_EQ(nada, "");
}

}  // namespace
}  // namespace kro
