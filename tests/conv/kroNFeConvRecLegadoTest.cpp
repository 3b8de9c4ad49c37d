// The older REC layout with fixed positions: a 1.10 note (the layout's own;
// it has no room for what 2.00 requires, such as indTot), the lines it drops,
// the positions that differ by line kind.
#include <gtest/gtest.h>

#include "datasets/kroNFeConvRecLegado.h"
#include "foundation/kroNFeException.h"
#include "kroConvTestSupport.h"

namespace kro {
namespace {

const std::string kDicionario110 = test::SourceDir() + "Templates/vm30/Conversor/NFeDataSets.xml";

// A 1.10 note; aAntesDoItem goes among the recipient's lines, aExtra before the transport.
std::string Nota(const std::string& aAntesDoItem = {}, const std::string& aExtra = {}) {
  // Positions count the group id as 1, so the date on the "B" line is at position 9. The text ends
  // with the "X" line, so lines a caller appends to the result follow the transport, as the
  // volumes do.
  return "NOTAFISCAL|1|\r\n"
         "A|1.10|NFe|\r\n"
         "B|35|12345678|VENDA|0|55|1|77|2026-12-27||1|3550308|1|1||2|1|0|kro 1.0|\r\n"
         "C|EMITENTE DE TESTE LTDA||111222333444||||\r\n"
         "C02|11222333000181|\r\n"
         "C05|RUA DAS FLORES|100||CENTRO|3550308|SAO PAULO|SP|01001000|1058|BRASIL||\r\n"
         "E|DESTINATARIO & CIA|ISENTO||\r\n" +
         aAntesDoItem +
         "E05|AVENIDA BRASIL|200||JARDIM|3304557|RIO DE JANEIRO|RJ||||\r\n"
         "H|1||\r\n"
         "I|P1|7897112913525|PRODUTO DE "
         "TESTE|61091000|||5102|UN|1.0000|10.00|10.00|7897112913525|UN|1.0000|10.00||||\r\n"
         "M|\r\nN|\r\nN02|0|00|3|10.00|18.00|1.80|\r\n"
         "Q|\r\nQ02|01|10.00|1.65|0.17|\r\n"
         "S|\r\nS02|01|10.00|7.60|0.76|\r\n"
         "V|qualquer|\r\n"
         "W|\r\nW02|10.00|1.80|0.00|0.00|10.00|0.00|0.00|0.00|0.00|0.00|0.17|0.76|0.00|10.00|\r\n" +
         aExtra + "X|9|\r\n";
}

std::unique_ptr<TkroNFeDataSets> Ler(const std::string& texto, TVersaoEsquema v = TVersaoEsquema::pl_005f) {
  TkroNFeConvRecDataSet r;
  r.SetVersaoEsquema(v);
  r.SetXMLDicionario(kDicionario110);
  r.SetTexto(texto);
  // Converter fills this pointer and the caller becomes the owner, so the datasets outlive the
  // local converter.
  std::unique_ptr<TkroNFeDataSets> ds;
  r.Converter(ds);
  return ds;
}

TEST(RecLegado, NoteOfLayout110IsWrittenWithItsValues) {
  const std::string volumes =
      "X26|2|CAIXA||||1.000|\r\nX33|L-1|\r\nX33|L-2|\r\nX26|1|SACO||||\r\nX33|L-3|\r\n";
  auto ds = Ler(Nota("E02|99888777000166|\r\n", "Y|\r\nY07|001|2027-01-10|10.00|\r\n") + volumes);
  // No line of the text asks for a save, so a count of 1 shows that the open note was saved by the
  // time the conversion ended.
  ASSERT_EQ(ds->LoteNFe().Count(), 1);
  const std::string nota = ds->LoteNFe()[0];
  ASSERT_NE(test::ParseXml(nota), nullptr) << nota;
  // Each X33 seal belongs to the X26 volume before it: L-1 and L-2 go to the first, L-3 to the
  // second. The closing tags after L-2 prove that the first volume ends there.
  for (const char* parte : {"<xNome>DESTINATARIO &amp; CIA</xNome>", "<dEmi>2026-12-27</dEmi>",
                            "<dup><nDup>001</nDup>", "<qVol>2</qVol>", "<nLacre>L-2</nLacre></lacres></vol>",
                            "<qVol>1</qVol><esp>SACO</esp><lacres><nLacre>L-3</nLacre>"})
    EXPECT_NE(nota.find(parte), std::string::npos) << parte << "\n" << nota;
}

TEST(RecLegado, LineRules) {
  // Each case reads one field after the conversion. A CPF recipient leaves the CNPJ field with the
  // text "NULL", not an empty string. The misplaced Q07 must not overwrite the 10.00 that came
  // from Q02. On N10, position 5 holds vBC (10.00) and position 6 holds pRedBC (5.00).
  const struct {
    const char* caso;
    std::string texto;
    const char* campo;
    const char* valor;
  } casos[] = {
      {"recipient by CPF alone", Nota("E03|12345678909|\r\n"), "CNPJ_E02", "NULL"},
      {"Q07 out of place is dropped", Nota("E02|99888777000166|\r\n", "Q07|99.00|1.00|\r\n"), "vBC_Q07",
       "10.00"},
      {"unknown group is dropped", Nota("E02|99888777000166|\r\nZZ9|x|\r\n"), "xNome_E04",
       "DESTINATARIO &amp; CIA"},
      {"N10: vBC before pRedBC",
       StringReplace(Nota("E02|99888777000166|\r\n"), "N02|0|00|3|10.00|18.00|1.80|",
                     "N10|0|90|3|10.00|5.00|18.00|1.80||||||"),
       "pRedBC_N14", "5.00"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    std::unique_ptr<TkroNFeDataSets> ds;
    try {
      ds = Ler(c.texto);
    } catch (const std::exception& e) {
      // A conversion that throws leaves ds null, so the case is recorded as failed and skipped,
      // and the remaining cases still run.
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(ds->Campo(c.campo)->AsString(), c.valor);
  }
}

TEST(RecLegado, DateTimesFromLayout310On) {
  // Positions 9 and 10 of "B" go to the date-time fields for pl_008a and every later package.
  for (TVersaoEsquema v : {TVersaoEsquema::pl_008a, TVersaoEsquema::pl_008g, TVersaoEsquema::pl_009}) {
    SCOPED_TRACE(VersaoEsquemaToStr(v));
    TkroNFeConvRecDataSet r;
    r.SetVersaoEsquema(v);
    r.SetXMLDicionario(test::DicionarioDe(v));
    // A second "A" saves the first note: its values are seen just before.
    std::string emissao, saida;
    // The hook copies the values out before the save fails, so they can still be checked after the
    // exception.
    r.BeforeSalvar = [&](TkroNFeConvRecDataSet& c) {
      emissao = c.kroNFeDataset()->Campo("dhEmi_B09")->AsString();
      saida = c.kroNFeDataset()->Campo("dhSaiEnt_B10")->AsString();
    };
    r.SetTexto(
        "A|x|\r\nB|35|1|VENDA||55|1|77|2026-12-27T10:00:00-03:00|2026-12-27T11:00:00-03:00|\r\nA|x|\r\n");
    std::unique_ptr<TkroNFeDataSets> ds;
    EXPECT_ANY_THROW(r.Converter(ds));  // the incomplete note is not saved
    EXPECT_EQ(emissao, "2026-12-27T10:00:00-03:00");
    EXPECT_EQ(saida, "2026-12-27T11:00:00-03:00");
  }
  // Blank text is refused by SetTexto itself, before a dictionary is set or a conversion starts.
  EXPECT_EQ(test::MessageOf<EkroNFeDataSetException>([] { TkroNFeConvRecDataSet().SetTexto(" \r\n"); }),
            "Conteúdo a ser convertido é inválido.");
}

}  // namespace
}  // namespace kro
