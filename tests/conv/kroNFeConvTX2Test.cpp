// TX2 texts replayed on the datasets: a note valid against its package, and
// the line rules (commands, values, the name and product text limits).
#include <gtest/gtest.h>

#include "datasets/kroNFeConvTXTDataSet.h"
#include "foundation/kroNFeException.h"
#include "kroConvTestSupport.h"

namespace kro {
namespace {

// Builds TX2 texts, which are name=value lines between commands, and runs them through
// TkroNFeConvTXTDataSet to check the XML, single fields or error messages. Linhas writes the
// sample values as lines, Nota wraps them in the commands that open and save the note and its
// item, and Converter runs the text with the dictionary of the chosen package. The closing save
// command is needed: a note still open at the end of the text is an error.
std::string Linhas(const test::TValores& v) {
  std::string out;
  for (const auto& [nome, valor] : v) out += nome + "=" + valor + "\r\n";
  return out;
}

// The base note of the document tests as TX2, aExtra after the item's fields.
std::string Nota(TVersaoEsquema v, const std::string& aExtra = {}, const std::string& aSalvar = "SALVAR") {
  // aExtra comes after the base fields and before SALVARITEM, so a value given there is the last
  // one written to its field. An empty aSalvar leaves the note unsaved.
  return "INCLUIR\r\n" + Linhas(test::NotaBase(v)) + "INCLUIRITEM\r\n" + Linhas(test::ItemBase(v)) + aExtra +
         "SALVARITEM\r\n" + aSalvar + "\r\n";
}

std::string Converter(const std::string& texto, TVersaoEsquema v = TVersaoEsquema::pl_009) {
  TkroNFeConvTXTDataSet c;
  c.SetVersaoEsquema(v);
  c.SetXMLDicionario(test::DicionarioDe(v));
  c.SetTexto(texto);
  return c.Converter();
}

TEST(TX2, NotesOfBothLayoutsAreValid) {
  for (TVersaoEsquema v : {TVersaoEsquema::pl_009, TVersaoEsquema::pl_008i2}) {
    SCOPED_TRACE(VersaoEsquemaToStr(v));
    // Commands may be indented and in any letter case, and so may the part's name: "vol" opens
    // what "VOL" saves. Text after "=" on the save line is ignored.
    const std::string extra = "  incluirParte=vol\r\nqVol_X27=2\r\nSalvarParte=VOL\r\n";
    const std::string lote = Converter(Nota(v, extra, "  salvar = ignorado") + Nota(v), v);
    const std::size_t segunda = lote.find("<infNFe", 1);
    ASSERT_NE(segunda, std::string::npos);
    // Notes in the batch are separated by a line break, so the first one is everything before it.
    const std::string primeira = lote.substr(0, lote.find("\r\n"));
    EXPECT_EQ(test::ValidarNFe(primeira, v), "");
    EXPECT_NE(primeira.find("<vol><qVol>2</qVol></vol>"), std::string::npos);
  }
}

TEST(TX2, FieldLineRules) {
  // 54 letters put "&" at position 55, the last place where it is accepted; one more letter, as in
  // FailuresNameTheLine, is refused.
  const std::string nome55 = std::string(54, 'N') + "&B";
  const std::string longo = std::string(130, 'P');
  // Only the first "=" separates name from value, and a TAB inside the value is dropped. Plain
  // product text of 130 characters is cut to 120, but with a "&" in it the whole text is kept.
  const struct {
    const char* caso;
    std::string linhas;
    const char* campo;
    std::string valor;
  } casos[] = {
      {"value holding = and a TAB", "infCpl_Z03=a=b\tc\r\n", "infCpl_Z03", "a=bc"},
      {"blanks around the value", "infCpl_Z03=  x  \r\n", "infCpl_Z03", "x"},
      {"& at position 55", "xNome_E04=" + nome55 + "\r\n", "xNome_E04", std::string(54, 'N') + "&amp;B"},
      {"entities kept", "infCpl_Z03=a &amp; b < c\r\n", "infCpl_Z03", "a &amp; b &lt; c"},
      {"product text cut to its size", "xProd_I04=" + longo + "\r\n", "xProd_I04", std::string(120, 'P')},
      {"escaped product text kept whole", "xProd_I04=" + longo + "&\r\n", "xProd_I04", longo + "&amp;"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    TkroNFeConvTXTDataSet conv;
    conv.SetVersaoEsquema(TVersaoEsquema::pl_009);
    conv.SetXMLDicionario(test::DicionarioDe(TVersaoEsquema::pl_009));
    conv.SetTexto(Nota(TVersaoEsquema::pl_009, c.linhas));
    TkroNFeDataSets* ds = nullptr;
    conv.Converter(ds);
    // The fields can still be read after the note was saved, which lets the test see the stored
    // value without parsing XML.
    EXPECT_EQ(ds->Campo(c.campo)->AsString(), c.valor);
  }
}

TEST(TX2, FailuresNameTheLine) {
  const std::string nome56 = std::string(55, 'N') + "&B";
  const struct {
    const char* caso;
    std::string texto;
    std::string mensagem;
  } casos[] = {
      {"& at position 56", "INCLUIR\r\nxNome_E04=" + nome56 + "\r\n",
       "Não foi possível converter a Linha: [1] xNome_E04=" + nome56 +
           "\rErro: O campo não suporta o caracter & a partir da posição 55 da String"},
      {"first line", "   \r\nINCLUIR\r\n", "Não foi possível converter a Linha: [0]    \rErro: "},
      {"line without = that is no command", "INCLUIR\r\nxNome_E04\r\n",
       "Não foi possível converter a Linha: [1] xNome_E04\rErro: "},
      {"unknown field", "INCLUIR\r\nnada_X99=1\r\n",
       "Não foi possível converter a Linha: [1] nada_X99=1\rErro: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string m = test::MessageOf<EkroNFeConvTX2>([&] { Converter(c.texto); });
    // Compares only the beginning, because three of the expected messages stop at "Erro: " and
    // leave the detail after it open. The number in brackets counts from 0, so the line after
    // INCLUIR is [1].
    EXPECT_EQ(m.substr(0, c.mensagem.size()), c.mensagem);
  }
  // The part's name is not trimmed, so " VOL" is unknown and the message shows two blanks.
  EXPECT_EQ(test::MessageOf<EkroDataSetException>([] { Converter("INCLUIR\r\nINCLUIRPARTE= VOL\r\n"); }),
            "Parte  VOL não encontrada.");
  EXPECT_EQ(test::MessageOf<EkroNFeDataSetException>([] { Converter(Nota(TVersaoEsquema::pl_009, "", "")); }),
            "NFe não foi Salva.");
  EXPECT_EQ(test::MessageOf<EkroNFeDataSetException>([] { Converter(" \r\n"); }),
            "Conteúdo a ser convertido é inválido.");
  // A text that saves no note is no conversion.
  EXPECT_EQ(test::MessageOf<EkroNFeDataSetException>([] { Converter("CANCELAR\r\n"); }),
            "O texto não contém nenhuma NF-e.");
}

}  // namespace
}  // namespace kro
