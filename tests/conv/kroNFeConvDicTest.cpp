// Dictionary TXT to XML with the shipped dictionaries of layout 2.00: the
// template's notes valid against their package, the block rules, values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "datasets/kroNFeConvDic.h"
#include "datasets/kroNFeConverter.h"
#include "foundation/kroNFeException.h"
#include "kroConvTestSupport.h"

namespace kro {
namespace {

const std::string kPasta = test::SourceDir() + "Templates/vm50/";

std::string Envelope200(const std::string& infNFe) {
  return test::ValidarContraEsquema(test::Envelope(infNFe, "NFe" + ObterNotaID(infNFe)),
                                    test::SharedFile("schemas/PL_006u/nfe_v2.00.xsd"));
}

std::string Template() { return ReadFileBytes(kPasta + "Conversor/template.txt"); }

// A new converter for each call keeps a failed text from affecting the next case. The folder has
// to be set before the conversion.
std::string Converter(const std::string& texto) {
  TkroNFeConvDic c;
  c.SetDiretorioTemplates(kPasta);
  return c.ConverterTexto(texto, "2.00");
}

TEST(Dic, GeneratedNotesAreValidAndEachHasItsOwnKey) {
  TkroNFeConverter f;
  f.SetDiretorioTemplates(kPasta);
  const std::string lote = f.GeraNFs_Random(3, "035", "11222333000181", "2.00");
  std::set<std::string> chaves;
  for (std::size_t i = lote.find("<infNFe"); i != std::string::npos; i = lote.find("<infNFe", i + 1)) {
    // The 9 is the length of "</infNFe>", so the slice ends just after the closing tag.
    const std::string nota = lote.substr(i, lote.find("</infNFe>", i) + 9 - i);
    EXPECT_EQ(Envelope200(nota), "");
    const std::string chave = ObterNotaID(nota);
    chaves.insert(chave);
    // The state was given as "035", yet the key starts with "35": the leading zero is dropped.
    EXPECT_EQ(chave.substr(0, 2), "35");
    // A key has 44 digits, so substr(43) is the last one, the check digit, which must agree with
    // cDV.
    EXPECT_NE(nota.find("<cDV>" + chave.substr(43) + "</cDV>"), std::string::npos);
    EXPECT_NE(nota.find("<CNPJ>11222333000181</CNPJ>"), std::string::npos);
  }
  // The set drops duplicates, so a size of 3 means that no two notes share a key.
  EXPECT_EQ(chaves.size(), 3u);
  EXPECT_EQ(test::MessageOf<EkroNFeCheckTXT>([&] { f.GeraNFs_Random(0, "35", "11222333000181", "2.00"); }),
            "Quantidade de Nfs Inválido ");
  EXPECT_EQ(test::MessageOf<EkroNFeCheckTXT>([&] { f.GeraNFs_Random(1, "S P", "11222333000181", "2.00"); }),
            "Valor para UF inválido. ");
  EXPECT_EQ(test::MessageOf<EkroNFeCheckTXT>([&] { f.GeraNFs_Random(1, "35", "1122233300018", "2.00"); }),
            "CNPJ deve conter 14 dígitos. ");
}

TEST(Dic, ValuesAreEscapedAndTheKeyMarkersCannotCollide) {
  std::string t = StringReplace(Template(), "%UF", "35");
  t = StringReplace(t, "%CNPJ", "11222333000181");
  t = StringReplace(t, "%nNF", "77");
  t = StringReplace(t, "DESTINATARIO DE TESTE", "PAES & DOCES *** \"*****\"");
  const std::string nota = Converter(t);
  EXPECT_EQ(Envelope200(nota), "");
  EXPECT_NE(nota.find("<xNome>PAES &amp; DOCES *** &quot;*****&quot;</xNome>"), std::string::npos) << nota;
  // The recipient's CNPJ comes after "dest" and is not the key's.
  EXPECT_EQ(ObterNotaID(nota).substr(6, 14), "11222333000181");
}

TEST(Dic, BlockAndLineRules) {
  const std::string t = Template();
  const std::size_t d = t.find("D|"), r = t.find("R|");
  ASSERT_NE(r, std::string::npos);
  const struct {
    const char* caso;
    std::string texto;
    std::string mensagem;
  } casos[] = {
      {"detail first", t.substr(d), "O Arquivo deve ser iniciado com cabecalho - C."},
      {"data line first", "x|\r\n" + t,
       "Arquivo TXT inválido. Não foi possível identificar início de Bloco (C/D/R)."},
      {"empty line first", "\r\n" + t, "Não é permitido iniciar Linha sem Caracter válido."},
      {"header then footer", t.substr(0, d) + t.substr(r),
       "O Cabecalho deve possuir pelo menos um registro de detalhe - D."},
      {"data after the footer's empty line", t + "\r\nx|\r\n",
       "Arquivo TXT inválido. Não foi possível identificar início de Bloco (C/D/R)."},
      {"field count", StringReplace(t, "transp|9|/transp|", "transp|9|"),
       "transp|9|\rPossui 2.\rQuando deveria ter: 3"},
  };
  // The template's markers stay unreplaced here, since the expected messages concern only block
  // order and field counts. In the last case "transp|9|" counts as 2 fields where 3 are expected.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    EXPECT_EQ(test::MessageOf<EkroNFeCheckTXT>([&] { Converter(c.texto); }), c.mensagem);
  }
  // Several detail blocks in a row are accepted.
  std::string dois =
      StringReplace(StringReplace(StringReplace(t, "%UF", "35"), "%CNPJ", "11222333000181"), "%nNF", "1");
  const std::size_t rodape = dois.find("R|");
  // Copies the text from the first "D|" up to the footer and puts it just before the footer,
  // giving two identical detail blocks. Both therefore carry nItem="1", as the next check expects.
  dois.insert(rodape, dois.substr(dois.find("D|"), rodape - dois.find("D|")));
  const std::string nota = Converter(dois);
  EXPECT_NE(nota.find("</det><det nItem=\"1\">"), std::string::npos);
  // The facade reads the dictionaries from its own templates folder.
  TkroNFeConverter f;
  f.SetDiretorioTemplates(test::SourceDir() + "Templates/vm60/");
  EXPECT_THROW(f.ConvertTextToXml(t, "2.00", TLayoutConvKind::lkTXTDic, TVersaoEsquema::pl_009, false),
               EkroNFeCheckTXT);
}

}  // namespace
}  // namespace kro
