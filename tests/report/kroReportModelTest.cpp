/*
 * Checks the report model reader from several sides: the schema against the engine's parser, the
 * messages for refused files, file lookup and re-reading after edits, then value formatting and
 * the expansion of fields and conditions. The model tests build XML with ModelXml and either parse
 * the string directly or write it to the test's own directory and load it from there. The format
 * and data tests touch no files. They call FormatValue, Expand and Holds on tables of input and
 * expected result, so a new rule is normally covered by one more row.
 */
#include <gtest/gtest.h>

#include <regex>

#include "kroReportTestSupport.h"
#include "kroXmlTestSupport.h"
#include "platform/report/kroReportData.h"

namespace kro::test {
namespace {

class ReportModel : public TempDirTest {};

std::string Xsd() { return SourceDir() + "platform/report/kroReportModel.xsd"; }

std::string ReadmeExample() {
  const std::string readme = ReadFileBytes(SourceDir() + "platform/report/README.md");
  // The 7 is the length of the opening fence with its newline, so the slice starts on the first
  // line of XML. The README must keep an xml fence with plain newline endings, and its first such
  // block must stay a complete model, since the agreement test feeds it to both the schema and the
  // parser.
  const auto from = readme.find("```xml\n") + 7;
  return readme.substr(from, readme.find("```", from) - from);
}

// The engine and the schema agree: what one accepts the other does, what one
// refuses the other does.
TEST_F(ReportModel, SchemaAndEngineAgree) {
  const std::string good[] = {
      ReadmeExample(), ModelXml(kItemsDetail), ModelXml("", "size=\"custom\" width=\"80\" height=\"120\""),
      ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" h=\"4\" font=\"val\" "
               "shrink=\"true\" min-size=\"3\">{Chave}</text></band>"),
      ModelXml("<band height=\"5\"><stack x=\"0\" y=\"0\" w=\"9\" h=\"4\"><text font=\"val\">{a}</text>"
               "<text font=\"cap\" each=\"DadosItens\" when=\"cProd\">{cProd}</text></stack></band>")};
  for (const auto& xml : good) {
    EXPECT_EQ(SchemaErrors(Xsd(), xml), "");
    // The model comes from the string. The path names a file this test never writes, so parsing
    // must not depend on it existing.
    EXPECT_NO_THROW(report::ParseModel(xml, Dir() + "m.rtm"));
  }
  // Each entry carries one fault, so a side that accepts it points straight at the missing rule.
  // The last two are near copies of a good model: shrink takes true but not "sim", and min-size
  // takes 3 but not 0.
  const std::string bad[] = {
      ModelXml("<band height=\"5\"><circle/></band>"),
      ModelXml("<band height=\"5\" colour=\"#FFF\"/>"),
      ModelXml("<band height=\"5\"><box x=\"0\" y=\"0\" w=\"1\" h=\"1\" fill=\"red\"/></band>"),
      ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"1\" h=\"-1\" font=\"val\"/></band>"),
      ModelXml("<detail dataset=\"X\"><head height=\"1\"/></detail>"),
      ModelXml("", "size=\"A3\""),
      ModelXml("<band height=\"5\"><stack x=\"0\" y=\"0\" w=\"9\" h=\"4\"><box x=\"0\" y=\"0\" w=\"1\" "
               "h=\"1\"/></stack></band>"),
      ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" h=\"4\" font=\"val\" shrink=\"sim\" "
               "min-size=\"3\">a</text></band>"),
      ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" h=\"4\" font=\"val\" shrink=\"true\" "
               "min-size=\"0\">a</text></band>"),
  };
  for (const auto& xml : bad) {
    EXPECT_NE(SchemaErrors(Xsd(), xml), "") << xml;
    EXPECT_THROW(report::ParseModel(xml, Dir() + "m.rtm"), report::EkroReportException) << xml;
  }
}

// Anything that is not a model is refused with a message naming the file and
// the fault.
TEST_F(ReportModel, NonModelsAreRefused) {
  // The content is a valid model, so the extension alone must cause the refusal.
  WriteFileBytes(Dir() + "nota.xml", ModelXml(""));
  WriteFileBytes(Dir() + "texto.rtm", "isto não é um modelo");
  // Well-formed and with the right root name, but without the namespace, which the reader must
  // also check.
  WriteFileBytes(Dir() + "outro.rtm", "<report version=\"1\"/>");
  // The first four rows name files written above, or none at all for falta.rtm; the others give
  // their own XML. The page 20 mm wide fails because two 10 mm margins leave 20 - 10 - 10 = 0 to
  // print on. The regex rows depend on the exact text ModelXml produces: if it changes, nothing is
  // replaced and the case loads a valid model.
  struct {
    std::string file;
    std::string xml;  // written to the file when not empty
    const char* message;
  } cases[] = {
      {"nota.xml", "", "não é um modelo de relatório (.rtm)"},
      {"falta.rtm", "", "Modelo de relatório não encontrado"},
      {"texto.rtm", "", "não é XML"},
      {"outro.rtm", "", "o elemento raiz não é report de urn:kronfe:report:1"},
      {"m.rtm", ModelXml("", "size=\"A4\" colour=\"x\""), "atributo desconhecido colour"},
      {"m.rtm",
       ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"1\" h=\"1\" font=\"nenhuma\">a</text></band>"),
       "fonte não declarada: nenhuma"},
      {"m.rtm",
       ModelXml(
           "<band height=\"5\"><text x=\"0\" y=\"0\" w=\"1\" h=\"1\" font=\"val\">{vNF:moeda}</text></band>"),
       "formato desconhecido \"moeda\""},
      {"m.rtm",
       ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"1\" h=\"1\" font=\"val\">{vNF</text></band>"),
       "chave sem fechamento"},
      {"m.rtm",
       ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"1\" h=\"1\" font=\"val\">{a b}</text></band>"),
       "referência de campo inválida"},
      {"m.rtm", ModelXml("<band height=\"5\" when=\"=1\"/>"), "referência de campo inválida"},
      {"m.rtm", ModelXml("<detail dataset=\"X\"/>"), "falta o elemento row"},
      {"m.rtm",
       ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" h=\"4\" font=\"val\" "
                "shrink=\"true\">a</text></band>"),
       "falta o atributo min-size"},
      {"m.rtm",
       ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" h=\"4\" font=\"val\" shrink=\"true\" "
                "min-size=\"9\">a</text></band>"),
       "min-size deve ser maior que zero e não maior que a fonte"},
      {"m.rtm",
       ModelXml("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"9\" h=\"4\" font=\"val\" shrink=\"true\" "
                "min-size=\"3\" wrap=\"true\">a</text></band>"),
       "shrink é de uma linha só"},
      {"m.rtm", ModelXml("", "size=\"custom\" width=\"20\" height=\"100\""), "página sem área de impressão"},
      {"m.rtm", std::regex_replace(ModelXml(""), std::regex("version=\"1\""), "version=\"2\""),
       "versão do modelo não suportada"},
      {"m.rtm",
       std::regex_replace(ModelXml(""), std::regex("<font id=\"cap\" size=\"6\"/>"),
                          "<font id=\"cap\" size=\"6\" file=\"nada.ttf\"/>"),
       "arquivo de fonte não encontrado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (!c.xml.empty()) WriteFileBytes(Dir() + c.file, c.xml);
    // LoadModel, not ParseModel, so that the checks on extension and existence run as well as
    // those on content.
    std::string message = MessageOf<report::EkroReportException>([&] { report::LoadModel(Dir() + c.file); });
    // Only a fragment is compared, so the wording around it may change freely.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find(c.file), std::string::npos) << message;
  }
}

TEST_F(ReportModel, NamesAreFoundWithoutRegardToLetterCase) {
  WriteModel(Dir(), ModelXml(""), "retrato.rtm");
  // The returned File is the name as it stands on disk, not the spelling that was asked for.
  EXPECT_EQ(report::LoadModel(Dir() + "Retrato.RTM").File, Dir() + "retrato.rtm");
  // A name that differs by more than letter case must still be reported as missing.
  EXPECT_NE(MessageOf<report::EkroReportException>([&] {
              report::LoadModel(Dir() + "paisagem.rtm");
            }).find("Modelo de relatório não encontrado"),
            std::string::npos);
}

// Models are kept between prints, but an edited model is read again at once,
// even when its size stays the same.
TEST_F(ReportModel, EditedModelIsReadAgain) {
  TPrintData data;
  data.Note("1", 0);
  // All the words have four letters, so the file size cannot reveal the edit. Returning to the
  // first word checks that a second edit is noticed too.
  for (const char* word : {"AAAA", "BBBB", "AAAA"}) {
    const std::string model =
        WriteModel(Dir(), ModelXml(std::string("<band height=\"5\"><text x=\"0\" y=\"0\" w=\"50\" h=\"5\" "
                                               "font=\"val\">") +
                                   word + "</text></band>"));
    Build(model, data.Text()).SavePdf(Dir() + "r.pdf");
    EXPECT_NE(PdfPageTexts(Dir() + "r.pdf").at(0).find(word), std::string::npos) << word;
  }
}

// Numbers take a dot for thousands and a comma for decimals, and halves round away from zero:
// 1234567.125 gives 1.234.567,13 and -1999.995 gives -2.000,00. A negative that rounds to zero
// loses its sign, as -0.001 does.
TEST(ReportFormat, PlaceholderFormats) {
  struct {
    // A value that does not suit its format comes back unchanged: "abc" as a number, seven digits
    // as cnpj, or a date already in day/month/year form.
    const char* value;
    // Times are printed as written, without applying the -03:00 offset, and datetime on a bare
    // date prints just the date. The doc format chooses by length: 11 digits are laid out as cpf,
    // 14 as cnpj.
    const char* format;
    const char* expected;
  } cases[] = {
      {"1234.5", "n2", "1.234,50"},
      {"1234567.125", "n2", "1.234.567,13"},
      {"0.999", "n2", "1,00"},
      {"-0.001", "n2", "0,00"},
      {"-1999.995", "n2", "-2.000,00"},
      {"12", "n4", "12,0000"},
      {"10.5", "n0", "11"},
      {"abc", "n2", "abc"},
      {"", "n2", ""},
      {"2024-03-05T14:07:09-03:00", "date", "05/03/2024"},
      {"2024-03-05T14:07:09-03:00", "time", "14:07:09"},
      {"2024-03-05T14:07:09-03:00", "datetime", "05/03/2024 14:07:09"},
      {"2024-03-05", "datetime", "05/03/2024"},
      {"05/03/2024", "date", "05/03/2024"},
      {"12345678000195", "cnpj", "12.345.678/0001-95"},
      {"12345678909", "cpf", "123.456.789-09"},
      {"12345678909", "doc", "123.456.789-09"},
      {"12345678000195", "doc", "12.345.678/0001-95"},
      {"1234567", "cnpj", "1234567"},
      {"01310100", "cep", "01310-100"},
      {"35240312345678000195550010000000011000000010", "key",
       "3524 0312 3456 7800 0195 5500 1000 0000 0110 0000 0010"},
      {"ação", "upper", "AÇÃO"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(report::FormatValue(c.value, c.format), c.expected) << c.value << " " << c.format;
}

// Fields are found through the current rows, then the other datasets; Params
// reads the print parameters; conditions test them.
TEST(ReportData, FieldsConditionsAndBraces) {
  TPrintData data;
  data.Note("1", 2);
  data.Note("2", 1, "Q");
  // Parameters are name=value lines. Vazio is present but empty and Zero holds "0", two cases the
  // conditions below must tell from a set flag. The last argument is what {logo} expands to.
  report::TReportData d(DeserializeTDataSourceList(data.Text()),
                        "ImprimirTarjaCancelada=1\r\nVazio=\r\nZero=0", "/l.png");
  const int dados = d.TableIndex("dados"), itens = d.TableIndex("DadosItens");
  // Rows count from zero, so row 1 is the second note.
  report::TReportData::TScope note2{{{dados, 1}}};
  // The item scope adds a row below the note's. RowsOf needs the note's scope to pick its items,
  // and front() relies on note 2 having one.
  report::TReportData::TScope item{{{dados, 1}, {itens, d.RowsOf(itens, note2).front()}}};
  // Unknown parameters, fields and datasets expand to nothing rather than failing, so four
  // references in a row leave just "1". Doubled braces give literal ones.
  struct {
    const char* text;
    const report::TReportData::TScope* scope;
    const char* expected;
  } cases[] = {
      {"{xNome} {cProd}", &note2, "Loja 2 Q0001"},  // the note's first item
      {"{cProd}", &item, "Q0001"},
      {"{DadosItens.vProd:n2}|{Dados.Nota}", &item, "1,50|2"},
      {"{Params.ImprimirTarjaCancelada}{Params.Falta}{Ausente}{Nada.Campo}", &note2, "1"},
      {"{{literal}} {logo}", &note2, "{literal} /l.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(d.Expand(report::ParseTemplate(c.text), *c.scope), c.expected) << c.text;
  // Page numbers are not known while fields are expanded, so control characters hold their places
  // until the pages are counted.
  EXPECT_EQ(d.Expand(report::ParseTemplate("{page}/{pages}"), note2), "\x01/\x02");

  // A bare name holds when its value is neither empty nor "0"; a missing one counts as empty, so
  // its negation holds. Terms joined by & must all hold, in either order. In the last row Nota is
  // 2, Falta is missing and xNome is "Loja 2", so all three do. Compared values may contain
  // spaces.
  struct {
    const char* when;
    bool holds;
  } conditions[] = {{"Params.ImprimirTarjaCancelada", true},
                    {"!Params.ImprimirTarjaCancelada", false},
                    {"Params.Zero", false},
                    {"Params.Vazio", false},
                    {"!Params.Falta", true},
                    {"Nota=2", true},
                    {"Nota!=2", false},
                    {"Dados.xNome=Loja 2", true},
                    {"Nota=2&Params.ImprimirTarjaCancelada", true},
                    {"Nota=2&Params.Zero", false},
                    {"Params.Zero&Nota=2", false},
                    {"Nota=2&!Params.Falta&Dados.xNome!=Loja 1", true}};
  for (const auto& c : conditions)
    EXPECT_EQ(d.Holds(report::ParseCondition(c.when), note2), c.holds) << c.when;
  // An empty term beside & is refused when the condition is parsed, not taken as true or false.
  for (const char* bad : {"Nota=2&", "&Nota=2", "Nota=2&&Params.Zero"})
    EXPECT_THROW(report::ParseCondition(bad), report::EkroReportException) << bad;
}

}  // namespace
}  // namespace kro::test
