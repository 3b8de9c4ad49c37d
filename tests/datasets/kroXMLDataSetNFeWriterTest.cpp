/*
 * Checks how field values become XML: one field at a time, as a list, as a whole group, and
 * through templates holding references such as @c(name). Each test gets a temporary directory,
 * writes the small dictionary there, loads it into an engine and opens a record before it sets any
 * value. Values stay in that engine until overwritten, so later assertions in a test often depend
 * on what earlier ones stored. Most of the tests run on a subclass that writes values as stored.
 * The last one runs on the base engine, whose writer passes the text through a utilities object
 * first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datasets/kroXMLDataSetNFe.h"
#include "foundation/kroNFeException.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

// Utilities whose only working member is the accent removal the engine's
// own field writer asks for.
class TAccentUtils : public IkroVexaUtils {
 public:
  // Replaces just the two accented letters the test value holds. "Ação" turns into "Acão" after
  // the first pass and "Acao" after the second. The counter goes up on every call, so a test can
  // also tell when the writer did not ask at all.
  std::string RemoveAccents(const std::string& aText) override {
    ++Calls;
    std::string r = StringReplace(aText, "ç", "c");
    return StringReplace(r, "ã", "a");
  }
  // Public so that a test can read it through a plain pointer after ownership of the object has
  // moved into the engine.
  int Calls = 0;

  bool XPathSelectSingleNode(const std::string&, const std::string&, std::string&, const std::string&,
                             bool) override {
    return false;
  }
  bool XPathSelectNodes(const std::string&, const std::string&, std::string&, const std::string&,
                        bool) override {
    return false;
  }
  bool XPathSelectNodeList(const std::string&, const std::string&, std::vector<std::string>&,
                           const std::string&, bool) override {
    return false;
  }
  std::string GetValueTag(const std::string&, const std::string&, const std::string&, int) override {
    return {};
  }
  std::string GetXMLNamespace(const std::string&) override { return {}; }
  std::string GetNodeNamespaceURI(const std::string&) override { return {}; }
  std::string GetXMLAttributeByIndex(const std::string&, const std::string&, int) override { return {}; }
  void PreAddXPathCache(const std::string&) override {}
  void RemovePreAddedXPathCache(const std::string&) override {}
  std::string Escape(const std::string& a) override { return a; }
  std::string Unescape(const std::string& a) override { return a; }
  std::string DynamicRemoveAccents(const std::string& a, const std::string&) override { return a; }
  std::string RemoveBOM(const std::string& a) override { return a; }
  std::string Czro(const std::string& a, int) override { return a; }
  bool IsValidXml(const std::string&) override { return true; }
  std::string GetValueParam(const std::string&, const std::string&) override { return {}; }
  std::vector<std::string> ParseString(const std::string&, const std::string&) override { return {}; }
  std::string LoadFromFile(const std::string&) override { return {}; }
  std::string LoadFromFileUTF8(const std::string&) override { return {}; }
  void SaveToFile(const std::string&, const std::string&) override {}
  void SaveToFileUtf8(const std::string&, const std::string&) override {}
  void AppendToFile(const std::string&, const std::string&) override {}
  std::string ExpandPath(const std::string& a) override { return a; }
  std::string FixSlash(const std::string& a) override { return a; }
  std::string GetSpecialDirectories(int) override { return {}; }
  std::string GetLogFileName(const std::string&, const std::string&) override { return {}; }
  void Log(const std::string&, const std::string&, const std::string&, const std::string&,
           const std::string&) override {}
  bool SaveLogToFile() const override { return false; }
  void SetSaveLogToFile(bool) override {}
  bool ValidateSchema(const std::string&, const std::string&, const std::string&) override { return true; }
  bool ValidateSchemaByDirectory(const std::string&, const std::string&) override { return true; }
  std::string ValidatorErrors() const override { return {}; }
  std::string GZipString(const std::string& a) override { return a; }
  std::string EncodeBase64(const std::string& a) override { return a; }
  std::string DecodeBase64(const std::string& a) override { return a; }
  std::string CompressBase64Gz(const std::string& a) override { return a; }
  std::string DecompressBase64Gz(const std::string& a, bool, const std::string&) override { return a; }
  std::string HashSha1Base64(const std::string& a) override { return a; }
  TDateTime XsdDateTimeToDateTime(const std::string&) override { return {}; }
  bool ValidateCNPJ(const std::string&) override { return true; }
  bool ValidateCPF(const std::string&) override { return true; }
  std::string Encrypt(const std::string& a) override { return a; }
  std::string Decrypt(const std::string& a) override { return a; }
};

// Writes values as stored, like the document classes.
class TPlainEngine : public TkroXMLDataSetNFe {
 public:
  // FieldWritesXML decides whether the field comes out at all, and the stored text then goes to
  // the node unchanged. No utilities object is involved, which is why the fixture can leave it
  // unset.
  void AppendFieldXML(std::string& out, const TXmlFieldNFe& field) override {
    if (FieldWritesXML(field)) AppendFieldNode(out, field, field.AsStringView());
  }
};

// Each group differs in what it lets a test reach. In C the handle is visible, while in the other
// groups it is not; xBairro_E09 has a node type but no visible flag; versao_A02 is an attribute;
// and tagvazia="s" marks the fields that come out even when empty. Changing a flag here changes
// the expected XML in several tests.
constexpr const char* kDictionary = R"(<NFe>
  <A><c>
    <f nome="handle" tamanho="10"/>
    <f nome="versao_A02" tamanho="4" visible="s" tpnode="atributo"/>
  </c><l/></A>
  <C><c>
    <f nome="handle" tamanho="10" visible="s" tpnode="elemento"/>
    <f nome="CNPJ_C02" tamanho="14" visible="s" tpnode="elemento"/>
    <f nome="xNome_C03" tamanho="60" visible="s" tpnode="elemento"/>
  </c><l/></C>
  <D><c>
    <f nome="handle" tamanho="10"/>
    <f nome="CNPJ_D02" tamanho="14" visible="s" tpnode="elemento"/>
    <f nome="xOrgao_D03" tamanho="60" visible="s" tpnode="elemento"/>
    <f nome="matr_D04" tamanho="60" visible="s" tpnode="elemento" tagvazia="s"/>
  </c><l/></D>
  <E><c>
    <f nome="handle" tamanho="10"/>
    <f nome="CNPJ_E02" tamanho="14" visible="s" tpnode="elemento"/>
    <f nome="CPF_E03" tamanho="11" visible="s" tpnode="elemento"/>
    <f nome="idEstrangeiro_E03a" tamanho="20" visible="s" tpnode="elemento"/>
    <f nome="xNome_E04" tamanho="60" visible="s" tpnode="elemento" tagvazia="s"/>
    <f nome="xCpl_E08" tamanho="60" visible="s" tpnode="elemento" tagvazia="s"/>
    <f nome="xBairro_E09" tamanho="60" tpnode="elemento"/>
  </c><l/></E>
  <J><c>
    <f nome="handle" tamanho="10"/>
    <f nome="tpOp_J02" tamanho="4" visible="s" tpnode="elemento"/>
    <f nome="chassi_J03" tamanho="17" visible="s" tpnode="elemento"/>
  </c><l/></J>
</NFe>)";

// GoogleTest builds a new fixture for each test, so values and group tags set in one test do not
// reach the next.
class Writer : public test::TempDirTest {
 protected:
  // The order matters: the base SetUp comes before Dir() is used, the file must exist before the
  // engine is pointed at it, and the dictionary must be known before Incluir opens a record to
  // hold values.
  void SetUp() override {
    TempDirTest::SetUp();
    std::string path = Dir() + "dic.xml";
    WriteFileBytes(path, kDictionary);
    e.SetXMLDicionario(path);
    e.Incluir();
  }
  void Set(const char* field, const char* value) { e.Campo(field)->SetAsString(value); }
  std::string Field(const char* name) { return e.ConvertFieldParaXML(*e.Campo(name)); }
  // Dereferences the lookup result directly, so the name has to be a group of the dictionary. Case
  // does not matter: "e" and "E" both reach group E.
  TXmlDataSetNFe& Group(const char* name) { return *e.FindDataSet(name); }
  TPlainEngine e;
};

// Covers the outcomes for a single field: nothing, an element, an empty pair of tags, or an
// attribute. The tag is the field name up to the underscore, so xNome_E04 gives xNome.
TEST_F(Writer, OneField) {
  struct Case {
    const char* field;
    const char* value;
    const char* xml;
  } const cases[] = {
      {"xNome_E04", "NULL", ""},  // the marker wins over the empty tag
      {"xNome_E04", "null", ""},
      {"xNome_E04", "Null", ""},
      {"xNome_E04", "Nulo", "<xNome>Nulo</xNome>"},
      {"xCpl_E08", "", "<xCpl></xCpl>"},  // empty tag asked for: never self-closing
      {"CNPJ_E02", "", ""},
      {"xBairro_E09", "Centro", ""},  // invisible
      {"versao_A02", "4.00", "versao=\"4.00\""},
      {"handle", "", "<handle>1</handle>"},  // no underscore: the whole name (group C's handle)
      {"xNome_C03", "a &amp; b", "<xNome>a &amp; b</xNome>"},  // written as stored
  };
  for (const auto& k : cases) {
    // The handle is not set by the test; its expected value of 1 is already there after SetUp, and
    // a Set call would overwrite it.
    if (std::string(k.field) != "handle") Set(k.field, k.value);
    // Every group has a field called handle, so the name alone does not say which one is meant.
    // The overload taking a group settles it.
    std::string xml =
        k.field == std::string("handle") ? e.ConvertFieldParaXML(Group("C"), "handle") : Field(k.field);
    EXPECT_EQ(xml, k.xml) << k.field << "=" << k.value;
  }
  // Lookup ignores case, but the tag keeps the dictionary's spelling. The value is still the empty
  // string left by the xCpl_E08 row above.
  EXPECT_EQ(e.ConvertFieldParaXML(Group("e"), "XCPL_E08"), "<xCpl></xCpl>");
  EXPECT_THROW(e.ConvertFieldParaXML(Group("E"), "nada_E99"), EkroDataSetFieldNotFoundException);
}

// An empty idEstrangeiro_E03a has no tagvazia flag, yet it comes out as a self-closing tag when no
// other field of the list wrote anything. With a CPF or CNPJ written, it leaves nothing.
TEST_F(Writer, FieldListAndTheEmptyForeignId) {
  struct Case {
    const char* cnpj;
    const char* cpf;
    const char* foreign;
    const char* xml;
  } const cases[] = {
      {"", "12345678901", "", "<CPF>12345678901</CPF>"},
      {"", "", "", "<idEstrangeiro/>"},
      {"", "", "X1", "<idEstrangeiro>X1</idEstrangeiro>"},
      {"11222333000181", "", "", "<CNPJ>11222333000181</CNPJ>"},
      {"NULL", "NULL", "", "<idEstrangeiro/>"},
  };
  // All three fields are set in every round, because a value left from the previous row would
  // change which tag is written.
  for (const auto& k : cases) {
    Set("CNPJ_E02", k.cnpj);
    Set("CPF_E03", k.cpf);
    Set("idEstrangeiro_E03a", k.foreign);
    EXPECT_EQ(e.ConvertFieldsParaXML(Group("E"), {"CNPJ_E02", "CPF_E03", "idEstrangeiro_E03a"}), k.xml);
  }
  // The rule looks only at what this list wrote.
  std::string out = "<CPF>1</CPF>";
  // The buffer already holds a CPF tag, but this call did not write it, so the empty idEstrangeiro
  // still comes out. Existing content is kept and the new tag goes after it.
  Set("CPF_E03", "");
  std::vector<std::string_view> names{"idEstrangeiro_E03a"};
  e.AppendFieldsXML(out, Group("E"), names);
  EXPECT_EQ(out, "<CPF>1</CPF><idEstrangeiro/>");

  // Caught by hand because the message is compared too. The first name in the list exists, so the
  // failure comes from the second one, and FAIL() ends the test if nothing is thrown.
  try {
    e.ConvertFieldsParaXML(Group("E"), {"CNPJ_E02", "semCampo_E99"});
    FAIL();
  } catch (const EkroDataSetFieldNotFoundException& x) {
    EXPECT_EQ(x.Message(), "Campo semCampo_E99 não encontrado");
  }
}

// The group tag is a wrapper written around the fields only when at least one of them holds real
// data. An empty tag name drops the wrapper and keeps the fields.
TEST_F(Writer, WholeGroup) {
  TXmlDataSetNFe& j = Group("J");
  j.SetTagXML("veicProd");
  EXPECT_EQ(e.ConvertDataSetParaXML(j), "");
  Set("tpOp_J02", "NULL");  // only the marker: nothing at all, no empty wrapper
  EXPECT_EQ(e.ConvertDataSetParaXML(j), "");
  Set("chassi_J03", "9BW");
  EXPECT_EQ(e.ConvertDataSetParaXML(j), "<veicProd><chassi>9BW</chassi></veicProd>");
  j.SetTagXML("");
  EXPECT_EQ(e.ConvertDataSetParaXML(j), "<chassi>9BW</chassi>");

  // Empty tags come out once the group holds data, in field order.
  Set("xOrgao_D03", "SEFAZ");
  // CNPJ_D02 is empty without the tagvazia flag and disappears, while matr_D04 has the flag and
  // comes out as an empty pair. No wrapper appears because this group was given no tag.
  EXPECT_EQ(e.ConvertDataSetParaXML(Group("D")), "<xOrgao>SEFAZ</xOrgao><matr></matr>");
}

TEST_F(Writer, Templates) {
  Set("xNome_C03", "Loja");
  // CNPJ_C02 was not set, so its reference vanishes and the surrounding literal text closes up
  // around the next one.
  EXPECT_EQ(e.ParserConverter("<emit>@c(CNPJ_C02)@c(xNome_C03)</emit>"), "<emit><xNome>Loja</xNome></emit>");
  EXPECT_EQ(e.ParserConverter("<emit>@C(xnome_c03)</emit>"), "<emit><xNome>Loja</xNome></emit>");
  Group("D").SetTagXML("avulsa");
  Set("CNPJ_D02", "1");
  // The asterisk stands for the whole group, wrapper included, and follows the same rules as
  // ConvertDataSetParaXML: the empty xOrgao_D03 is dropped and matr_D04 is kept.
  EXPECT_EQ(e.ParserConverter("@d(*)"), "<avulsa><CNPJ>1</CNPJ><matr></matr></avulsa>");
  Set("versao_A02", "4.00");
  EXPECT_EQ(e.ParserConverter("<infNFe @a(versao_A02)>"), "<infNFe versao=\"4.00\">");
  // Literal "(" never passes; an empty reference leaves nothing.
  EXPECT_EQ(e.ParserConverter("a(b@j(tpOp_J02)c"), "abc");

  // The lambda turns the exception into its message. Without an exception it returns an empty
  // string, which fails the comparison. The reference uses a lower-case q, but the message names
  // the group in upper case.
  EXPECT_EQ(
      [&] {
        try {
          e.ParserConverter("@q(x_Q01)");
        } catch (const EkroDataSetException& x) {
          return x.Message();
        }
        return std::string();
      }(),
      "Parte Q não encontrada.");
  EXPECT_THROW(e.ParserConverter("@c(nada_C99)"), EkroDataSetFieldNotFoundException);
  // A closing parenthesis with no reference open is not copied as text; it ends in the same
  // exception class as an unknown field name.
  EXPECT_THROW(e.ParserConverter("a)b"), EkroDataSetFieldNotFoundException);
}

TEST_F(Writer, TheEngineOwnWriterRemovesAccents) {
  TkroXMLDataSetNFe base;
  // SetUp has already written this dictionary, so the second engine can load the same file.
  std::string path = Dir() + "dic.xml";
  base.SetXMLDicionario(path);
  base.Incluir();
  auto utils = std::make_unique<TAccentUtils>();
  // Taken before the move, since the unique_ptr is empty afterwards. The engine owns the object
  // from then on, so the pointer is good only while base keeps it.
  TAccentUtils* raw = utils.get();
  base.SetVexaUtils(std::move(utils));
  base.Campo("xNome_C03")->SetAsString("Ação");
  EXPECT_EQ(base.ConvertFieldParaXML(*base.Campo("xNome_C03")), "<xNome>Acao</xNome>");
  EXPECT_EQ(raw->Calls, 1);
  // CNPJ_C02 is empty, and the unchanged counter shows that this is decided before the text is
  // handed to the utilities.
  EXPECT_EQ(base.ConvertFieldParaXML(*base.Campo("CNPJ_C02")), "");
  EXPECT_EQ(raw->Calls, 1);  // nothing to write, nothing asked
}

}  // namespace
}  // namespace kro
