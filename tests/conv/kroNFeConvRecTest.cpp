// REC texts to NF-e XML through the converter facade: the published samples,
// values in their elements, the errors that name their line.
#include <gtest/gtest.h>

#include "datasets/kroNFeConvRecDataSet.h"
#include "datasets/kroNFeConverter.h"
#include "foundation/kroNFeException.h"
#include "kroConvTestSupport.h"

namespace kro {
namespace {

// Converts REC texts through TkroNFeConverter and checks the XML, the errors that name a line, and
// the reuse of one converter; a few tests go straight to TkroNFeDataSets or TkroRecParser. The
// usual path is Converter for the batch, Notas to cut it into infNFe fragments, then Valor to read
// an element or ValidarNFe to check the schema. Pasta ties the templates folder to the package,
// vm60 for pl_009 and vm50a for the others, so folder and package must be chosen together.
std::string Pasta(TVersaoEsquema v) {
  return test::SourceDir() + (v == TVersaoEsquema::pl_009 ? "Templates/vm60/" : "Templates/vm50a/");
}

// Returns each infNFe fragment with its closing tag and without whatever surrounds it in the
// batch. A batch with no note gives an empty vector.
std::vector<std::string> Notas(const std::string& lote) {
  std::vector<std::string> out;
  for (std::size_t i = lote.find("<infNFe"); i != std::string::npos; i = lote.find("<infNFe", i + 1))
    out.push_back(lote.substr(i, lote.find("</infNFe>", i) + 9 - i));
  return out;
}

// With ignorarErros false a refused value raises EkroNFeCheckTXT; with true the XML is returned
// without that value.
std::string Converter(const std::string& texto, TVersaoEsquema v, bool ignorarErros = false) {
  TkroNFeConverter c;
  c.SetDiretorioTemplates(Pasta(v));
  c.SetIgnorarErrosRec(ignorarErros);
  return c.ConvertTextToXml(texto, "", TLayoutConvKind::lkTXTRec, v, false);
}

// The text of the first element at the path below infNFe ("det/prod/xProd").
std::string Valor(const std::string& infNFe, const std::string& caminho) {
  test::DocPtr doc = test::ParseXml(infNFe);
  // The root of the fragment is infNFe itself, so a path starts at one of its children. Text that
  // does not parse leaves n null and ends in "(none)".
  xmlNodePtr n = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  // For "ide/natOp" the first pass takes "ide" (0 to 3) and moves i to 4; the second finds no
  // slash, takes "natOp" up to 9 and moves i to 10, which ends the loop. A missing step makes n
  // null and ends it early.
  for (std::size_t i = 0; n && i <= caminho.size();) {
    std::size_t fim = caminho.find('/', i);
    if (fim == std::string::npos) fim = caminho.size();
    n = test::Filho(n, caminho.substr(i, fim - i).c_str());
    i = fim + 1;
  }
  // Keeps a missing element apart from an empty one, which gives an empty string.
  if (!n) return "(none)";
  // libxml2 returns an allocated copy with entities resolved: it must be released with xmlFree,
  // and callers compare with plain characters such as "&".
  xmlChar* s = xmlNodeGetContent(n);
  std::string r = reinterpret_cast<const char*>(s);
  xmlFree(s);
  return r;
}

// The sample's payment line carries a card brand "00" and an integration type
// "0", neither of them allowed: by default the conversion fails naming the
// line; a host that keeps going gets the note without them.
TEST(Rec, PublishedNoteOfLayout400ConvertsWithItsValuesInPlace) {
  const std::string texto = ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt"));
  const std::string m = test::MessageOf<EkroNFeCheckTXT>([&] { Converter(texto, TVersaoEsquema::pl_009); });
  EXPECT_NE(m.find("Linha 68: Conteúdo 00 é inválido para o campo tBand_YA06"), std::string::npos) << m;
  EXPECT_NE(m.find("Linha 68: Conteúdo 0 é inválido para o campo tpIntegra_YA04a"), std::string::npos) << m;

  const std::string lote = Converter(texto, TVersaoEsquema::pl_009, true);
  const auto notas = Notas(lote);
  ASSERT_EQ(notas.size(), 1u);
  EXPECT_EQ(test::ValidarNFe(notas[0], TVersaoEsquema::pl_009), "");
  const struct {
    const char* caminho;
    const char* valor;
  } casos[] = {
      {"ide/natOp", "VENDA MERC.SUB.TRIBUTARIA"},
      {"ide/dhEmi", "2018-08-13T17:28:10-03:00"},
      {"emit/CNPJ", "25028332000105"},
      {"emit/enderEmit/xLgr", "RUA CAETEZAL"},
      {"dest/xNome", "SILVANA MARCONI - VL LEOPOLDINA"},
      {"dest/enderDest/CEP", "05302001"},
      {"det/prod/cProd", "11352"},
      {"transp/modFrete", "3"},
      {"det/prod/xProd", "CX DE BOMBOM SORTIDO 105G - 11352"},
      {"det/prod/vUnCom", "2.5300"},
      {"pag/detPag/vPag", "116.39"},
  };
  for (const auto& c : casos) EXPECT_EQ(Valor(notas[0], c.caminho), c.valor) << c.caminho;
}

// Errors are not ignored here, so the sample must convert without a refused value.
TEST(Rec, MultinotaGivesTwoValidNotesOfLayout310) {
  const auto notas = Notas(
      Converter(ReadFileBytes(test::SharedFile("fixtures/txt/Multinota.txt")), TVersaoEsquema::pl_008i2));
  ASSERT_EQ(notas.size(), 2u);
  // The sample holds the same note twice: each "A" line starts a note of its own.
  for (const auto& n : notas) {
    EXPECT_EQ(test::ValidarNFe(n, TVersaoEsquema::pl_008i2), "");
    EXPECT_EQ(Valor(n, "ide/dhEmi"), "2015-12-17T11:39:00-02:00");
    EXPECT_EQ(Valor(n, "det/imposto/ICMSUFDest/pICMSInter"), "7.00");
  }
}

// The sample with line aLinha (from 1) replaced, or aNova inserted before it.
std::string Amostra400(int aLinha, const std::string& aNova, bool aSubstituir) {
  // The list counts from 0, hence aLinha - 1. Replacing keeps the numbers of the later lines,
  // while inserting moves them down by one.
  TStringList linhas;
  linhas.SetText(ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt")));
  if (aSubstituir)
    linhas.SetStrings(aLinha - 1, aNova);
  else
    linhas.Insert(aLinha - 1, aNova);
  return linhas.Text();
}

TEST(Rec, BadLinesFailNamingTheirLine) {
  // The group id is position 1, so "abc" in "QQ9|abc|" is reported at position 2. A blank before
  // the bar is part of the id, which makes "C02 " a different, unknown group. The 400 characters
  // exceed the 360 that the dictionary allows for xNome_E04.
  const struct {
    const char* caso;
    int linha;
    std::string nova;
    bool substituir;
    const char* mensagem;
  } casos[] = {
      {"no group id", 5, "|12345678000195|", false, "Linha 5: linha sem identificador de grupo"},
      {"unknown group", 7, "QQ9|abc|", false, "Linha 7: nenhum campo do grupo QQ9 na posição 2 (abc)"},
      {"blank inside the id", 5, "C02 |25028332000105|", true,
       "Linha 5: nenhum campo do grupo C02  na posição 2"},
      {"value too long", 7, "E|" + std::string(400, 'X') + "|1|142304338112|||a@b.com|", true,
       "Linha 7: E: Value of field 'xNome_E04' is 400 characters long"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string m = test::MessageOf<EkroNFeCheckTXT>(
        [&] { Converter(Amostra400(c.linha, c.nova, c.substituir), TVersaoEsquema::pl_009); });
    // Searches for the message instead of comparing the whole text, because the sample's payment
    // line has refused values of its own that may be reported as well.
    EXPECT_NE(m.find(c.mensagem), std::string::npos) << m;
  }
}

TEST(Rec, GroupIdsInAnyCaseAndMarkupCharactersAreTakenAsWritten) {
  const std::string texto =
      Amostra400(7, "e|PAES & DOCES <LTDA>|1|142304338112|||vilaleopoldina@munik.com.br|", true);
  const auto notas = Notas(Converter(texto, TVersaoEsquema::pl_009, true));
  ASSERT_EQ(notas.size(), 1u);
  // Valor resolves entities, so getting the original characters back shows that the markup was
  // escaped exactly once.
  EXPECT_EQ(Valor(notas[0], "dest/xNome"), "PAES & DOCES <LTDA>");
  EXPECT_EQ(test::ValidarNFe(notas[0], TVersaoEsquema::pl_009), "");
}

// Layout 2.00 takes the places of the older REC layout.
TEST(Rec, DictionariesOfLayout200PlaceTheOlderLayout) {
  TkroNFeDataSets ds;
  ds.SetVersaoEsquema(TVersaoEsquema::pl_006u);
  ds.SetXMLDicionario(test::SourceDir() + "Templates/vm50/Conversor/NFeDataSets.xml");
  // The same position means different fields in different groups: position 5 is pRedBC in N04 but
  // vBC in N10.
  const struct {
    const char* grupo;
    int posicao;
    const char* campo;
  } casos[] = {{"B", 9, "dEmi_B09"},     {"N04", 5, "pRedBC_N14"}, {"N10", 5, "vBC_N15"},
               {"X33", 2, "nLacre_X34"}, {"W02", 15, "vNF_W16"},   {"G", 3, "xLgr_G03"}};
  for (const auto& c : casos)
    EXPECT_TRUE(SameText(ds.Campo(c.grupo, c.posicao)->FieldName(), c.campo)) << c.campo;
  // In this layout the fields of G start at position 3, so position 2 must raise an error instead
  // of giving a neighbouring field.
  EXPECT_THROW(ds.Campo("G", 2), EkroDataSetFieldNotFoundException);
}

// The XML, or the message of the failure.
std::string Resultado(TkroNFeConverter& c, const std::string& texto, TVersaoEsquema v, bool ignorarErros) {
  c.SetDiretorioTemplates(Pasta(v));
  c.SetIgnorarErrosRec(ignorarErros);
  try {
    return c.ConvertTextToXml(texto, "", TLayoutConvKind::lkTXTRec, v, false);
  } catch (const Exception& e) {
    // Turning a failure into text with its class and message lets failed conversions be compared
    // just like successful ones.
    return std::string("falha: ") + e.ClassName() + ": " + e.Message();
  }
}

// One converter fills the same datasets text after text: each text, after
// any other (a failed one too), gives what a fresh converter gives.
TEST(Rec, EveryTextOfOneConverterGivesWhatAFreshOneGives) {
  const std::string multinota = ReadFileBytes(test::SharedFile("fixtures/txt/Multinota.txt"));
  const std::string amostra = ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt"));
  // An identification line ahead of the note: no note is open to take it.
  const std::string antesDaNota = "B|35|12345|VENDA|55|1|1687|\r\n" + amostra;
  // The order of the cases matters, since each one starts from what the previous one left in the
  // shared converter: a failure, stray values, or the dictionary of another package. The texts are
  // held by reference, so the strings above must outlive the table.
  const struct {
    const char* caso;
    const std::string& texto;
    TVersaoEsquema versao;
    bool ignorarErros;
  } casos[] = {
      {"4.00", amostra, TVersaoEsquema::pl_009, true},
      {"4.00 again", amostra, TVersaoEsquema::pl_009, true},
      {"4.00 failing", amostra, TVersaoEsquema::pl_009, false},
      {"4.00 after a failure", amostra, TVersaoEsquema::pl_009, true},
      {"values ahead of the note", antesDaNota, TVersaoEsquema::pl_009, true},
      {"two notes of 3.10", multinota, TVersaoEsquema::pl_008i2, false},
      {"3.10 again", multinota, TVersaoEsquema::pl_008i2, false},
      {"back to 4.00", amostra, TVersaoEsquema::pl_009, true},
  };
  // Declared outside the loop to carry its state from case to case, while novo is built anew each
  // time as the reference.
  TkroNFeConverter mesmo;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    TkroNFeConverter novo;
    EXPECT_EQ(Resultado(mesmo, c.texto, c.versao, c.ignorarErros),
              Resultado(novo, c.texto, c.versao, c.ignorarErros));
  }
}

// A dictionary changed between two texts is read again.
class RecDicionario : public test::TempDirTest {};

TEST_F(RecDicionario, AChangedDictionaryServesTheNextText) {
  ForceDirectories(Dir() + "Conversor");
  const std::string arquivo = Dir() + "Conversor/NFeDataSets.xml";
  const std::string original = ReadFileBytes(Pasta(TVersaoEsquema::pl_009) + "Conversor/NFeDataSets.xml");
  const std::string campo = "nome=\"xNome_E04\" tamanho=\"360\"";
  std::string menor = original;
  ASSERT_NE(menor.find(campo), std::string::npos);
  menor.replace(menor.find(campo), campo.size(), "nome=\"xNome_E04\" tamanho=\"5\"");
  const std::string texto = ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt"));

  // One converter serves every step below. A new one for each step would have no earlier
  // dictionary to hold on to, and the test would prove nothing.
  TkroNFeConverter c;
  c.SetDiretorioTemplates(Dir());
  c.SetIgnorarErrosRec(true);
  auto converter = [&] {
    return c.ConvertTextToXml(texto, "", TLayoutConvKind::lkTXTRec, TVersaoEsquema::pl_009, false);
  };
  WriteFileBytes(arquivo, original);
  EXPECT_EQ(Valor(Notas(converter())[0], "dest/xNome"), "SILVANA MARCONI - VL LEOPOLDINA");
  WriteFileBytes(arquivo, menor);
  c.SetIgnorarErrosRec(false);
  const std::string m = test::MessageOf<EkroNFeCheckTXT>([&] { converter(); });
  // "SILVANA MARCONI - VL LEOPOLDINA" has 31 characters, over the new limit of 5.
  EXPECT_NE(m.find("Value of field 'xNome_E04' is 31 characters long; the field holds 5"), std::string::npos)
      << m;
  // Putting the first dictionary back must also take effect, even after a failed conversion.
  WriteFileBytes(arquivo, original);
  c.SetIgnorarErrosRec(true);
  EXPECT_EQ(Valor(Notas(converter())[0], "dest/xNome"), "SILVANA MARCONI - VL LEOPOLDINA");
  // A change that keeps the file's length is seen too.
  std::string mesmoTamanho = original;
  // "005" is as long as "360" but still means 5, so a check based on file size alone would miss
  // this change.
  mesmoTamanho.replace(mesmoTamanho.find(campo), campo.size(), "nome=\"xNome_E04\" tamanho=\"005\"");
  ASSERT_EQ(mesmoTamanho.size(), original.size());
  WriteFileBytes(arquivo, mesmoTamanho);
  c.SetIgnorarErrosRec(false);
  EXPECT_NE(test::MessageOf<EkroNFeCheckTXT>([&] { converter(); }).find("the field holds 5"),
            std::string::npos);
}

TEST(Rec, ParserEscapesMarkupOnceAndKeepsEntities) {
  // A bare "&" is escaped, but one that already begins an entity is left alone, so "&amp;" does
  // not become "&amp;amp;". Blanks around a value are trimmed.
  const struct {
    const char* linha;
    const char* valor;
  } casos[] = {
      {"E|PAES & DOCES|", "PAES &amp; DOCES"},
      {"E|PAES &amp; DOCES|", "PAES &amp; DOCES"},
      {"E|<b>|", "&lt;b&gt;"},
      {"E|'a' \"b\"|", "&apos;a&apos; &quot;b&quot;"},
      {"E|&lt;&quot;&apos;&gt;|", "&lt;&quot;&apos;&gt;"},
      {"E| sem marcas |", "sem marcas"},
  };
  for (const auto& c : casos) {
    TkroRecParser p;
    std::string visto;
    p.OnGroupSelected = [&](int, const std::string&, const std::vector<TRecElements>& e) {
      // The group id is not among the elements, so e[0] is the first value after it.
      visto = e.empty() ? "(none)" : e[0].Value;
    };
    p.SetREC(c.linha);
    p.Execute();
    EXPECT_EQ(visto, c.valor) << c.linha;
  }
}

TEST(Rec, ParserReportsPositionsFromTwoAndStopsAtTheEndMarker) {
  TkroRecParser p;
  std::vector<std::string> vistos;
  p.OnGroupSelected = [&](int linha, const std::string& g, const std::vector<TRecElements>& e) {
    std::string v = IntToStr(linha) + ":" + g;
    for (const auto& x : e) v += " " + IntToStr(x.Index) + "=" + x.Value;
    vistos.push_back(v);
  };
  p.SetREC("b| 35 |x\r\n\r\nH|\nZ|a|end_of_line|b|\rW| |");
  p.Execute();
  EXPECT_EQ(vistos, (std::vector<std::string>{"1:B 2=35 3=x", "3:", "4:Z 2=a", "5:W 2="}));
}

}  // namespace
}  // namespace kro
