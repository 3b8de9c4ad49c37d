// Schema validation through "Mapping.txt", and the template and XML text
// operations of the component.
#include <gtest/gtest.h>

#include <filesystem>

#include "kroNFeFakes.h"

namespace kro {
namespace {

namespace fs = std::filesystem;

// Each test builds its own TkroNFe in the temporary host folder and hands it schema or template
// roots relative to that folder, so expected paths are Dir() plus the root. NFeTest installs fake
// utilities; a test that needs real XSD validation calls UseRealUtilities before it creates the
// component, because a component copies the factory table when it is made.
class EsquemasTest : public test::NFeTest {
 protected:
  // A vm60 schema folder: the shipped Mapping.txt beside links to the
  // official layout 4.00 package.
  std::string MakeSchemaFolder() {
    // Tests set only the root "Esquemas"; the component adds the manual version itself, so the
    // files have to lie one level below, in vm60.
    std::string pasta = Dir() + "Esquemas/vm60/";
    ForceDirectories(pasta);
    // The whole package is linked, not only the files the mapping names, since an XSD can include
    // its neighbours by relative name. A link that already exists makes create_symlink throw, so
    // call this once per test.
    for (const auto& e : fs::directory_iterator(test::SharedFile("schemas/PL_009_V4")))
      fs::create_symlink(e.path(), pasta + e.path().filename().string());
    fs::copy_file(test::SourceDir() + "Templates/Schemas/vm60/Mapping.txt", pasta + "Mapping.txt");
    return pasta;
  }
  // The real utilities object: these tests are about the road.
  void UseRealUtilities() {
    // Replaces the FakeVexaUtils entry that SetUp installed; `utils` then stays null, and TearDown
    // puts the saved table back.
    NFeFactories().VexaUtils = [] { return CreateVexaUtils(); };
  }
};

// The second argument of ValidarXMLNFe is the command looked up in the mapping: "XMLDESTINATARIO"
// checks a full note, "STATUS" a status request.
TEST_F(EsquemasTest, FixtureNotesValidateThroughTheMapping) {
  UseRealUtilities();
  MakeSchemaFolder();
  TkroNFe nfe;
  nfe.SetDiretorioEsquemas("Esquemas");
  for (const char* f : {"fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
                        "fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml"})
    EXPECT_NO_THROW(nfe.ValidarXMLNFe(ReadFileBytes(test::SharedFile(f)), "XMLDESTINATARIO")) << f;
  const std::string status =
      "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
      "<cUF>43</cUF><xServ>STATUS</xServ></consStatServ>";
  EXPECT_NO_THROW(nfe.ValidarXMLNFe(status, "STATUS"));
  // The lookup joins the mapped file name to the version folder and returns a full path.
  EXPECT_EQ(nfe.GetXSDFileName("STATUS"), Dir() + "Esquemas/vm60/consStatServ_v4.00.xsd");
}

TEST_F(EsquemasTest, AnInvalidNoteFailsWithTheValidatorLines) {
  UseRealUtilities();
  MakeSchemaFolder();
  TkroNFe nfe;
  nfe.SetDiretorioEsquemas("Esquemas");
  std::string nota =
      ReadFileBytes(test::SharedFile("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml"));
  // Letters where the state code's digits belong keep the XML well formed, so the failure has to
  // come from the schema and not from the parser.
  nota = StringReplace(nota, "<cUF>26</cUF>", "<cUF>XX</cUF>", TReplaceFlag::None);
  try {
    nfe.ValidarXMLNFe(nota, "XMLDESTINATARIO");
    // Reached only when the altered note passes; FAIL returns from the test, so the checks on the
    // error list do not run in that case.
    FAIL();
  } catch (const EkroSchemaValidationException& e) {
    EXPECT_FALSE(e.Message().empty());
  }
  ASSERT_GT(nfe.ErrosValidador().Count(), 0);
  EXPECT_TRUE(ContainsText(nfe.ErrosValidador().Text(), "cUF"));
  // A later success leaves the earlier errors in place.
  std::string before = nfe.ErrosValidador().Text();
  nfe.ValidarXMLNFe(
      ReadFileBytes(test::SharedFile("fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml")),
      "XMLDESTINATARIO");
  EXPECT_EQ(nfe.ErrosValidador().Text(), before);
}

// Takes one component through the failures in turn: no mapping file, a mapping without a usable
// entry, then a validator error that needs no mapping. The component reads the disk on each call,
// so files may change between steps.
TEST_F(EsquemasTest, MappingFailures) {
  TkroNFe nfe;
  nfe.SetDiretorioEsquemas("Esquemas");
  const std::string pasta = Dir() + "Esquemas/vm60/";
  try {
    nfe.ValidarXMLNFe("<a/>", "STATUS");
    FAIL();
  } catch (const EkroSchemaValidationException& e) {
    EXPECT_EQ(e.Message(),
              "Arquivo " + pasta + "Mapping.txt utilizado na validação de esquema, não foi encontrado");
  }
  // The same missing file gives a different class here: GetXSDFileName raises
  // EkroFileNotFoundException, while ValidarXMLNFe reports it as a schema validation error.
  EXPECT_THROW(nfe.GetXSDFileName("STATUS"), EkroFileNotFoundException);
  ForceDirectories(pasta);
  // STATUS is listed with an empty value and OUTRO is not listed; both count as having no mapping
  // and give the same message.
  WriteFileBytes(pasta + "Mapping.txt", "[ValidarXML]\r\nSTATUS=\r\nENVIO=enviNFe_v4.00.xsd\r\n");
  for (const char* comando : {"STATUS", "OUTRO"}) {
    try {
      nfe.ValidarXMLNFe("<a/>", comando);
      FAIL();
    } catch (const EkroSchemaValidationException& e) {
      // The message ends with a blank after the command, as in "comando STATUS ", and the
      // comparison includes it.
      EXPECT_EQ(e.Message(),
                std::string("Não foi encontrado mapeamento de XSD para o comando ") + comando + " ");
    }
  }
  EXPECT_THROW(nfe.GetXSDFileName("STATUS"), EkroCheckParams);
  // With a schemaLocation the whole folder is used and the mapping is not read.
  fs::remove(pasta + "Mapping.txt");
  // `utils` is the fake this component made. A non-empty schemaFailure makes it raise before any
  // real validation, and `errors` is what it then reports as validator lines.
  utils->schemaFailure = "inválido";
  utils->errors = "linha 1\r\nlinha 2\r\n";
  EXPECT_THROW(nfe.ValidarXMLNFe("<a xsi:schemaLocation=\"x\"/>", "STATUS"), EkroSchemaValidationException);
  // The fake writes "dir:" for validation by folder and "xsd:" for validation by file, so this
  // prefix shows which road was taken.
  EXPECT_EQ(utils->validated.back(), "dir:" + pasta);
  // Two lines, each ended by CRLF, count as two; the last line end adds no empty third entry.
  EXPECT_EQ(nfe.ErrosValidador().Count(), 2);
}

TEST_F(EsquemasTest, TemplatesBuiltInForTheNewerManualsFromTheFolderForTheOlder) {
  TkroNFe nfe;
  nfe.SetUF("SP");
  EXPECT_NE(nfe.LoadTemplate("pedido_status.xml").find("consStatServ"), std::string::npos);
  // From here the folder path is root, manual version and UF: "Templates" becomes
  // Templates/vm50/SP/.
  nfe.SetVersaoManual(TVersaoManual::vm50);
  nfe.SetDiretorioTemplates("Templates");
  EXPECT_EQ(nfe.GetTemplateFolder(), Dir() + "Templates/vm50/SP/");
  // The name that loaded without a folder above now fails, so for vm50 a missing file is an error
  // and the built-in text is not used instead.
  try {
    nfe.LoadTemplate("pedido_status.xml");
    FAIL();
  } catch (const EkroTemplateNotFoundException& e) {
    EXPECT_EQ(e.Message(),
              "Arquivo de template não encontrado: " + Dir() + "Templates/vm50/SP/pedido_status.xml");
  }
  ForceDirectories(Dir() + "Templates/vm50/SP");
  WriteFileBytes(Dir() + "Templates/vm50/SP/signature_info.xml", "<Signature/>");
  EXPECT_EQ(nfe.GetSignatureInfo(), "<Signature/>");
}

TEST_F(EsquemasTest, SignatureBlanksAndSignedXmlCleaning) {
  TkroNFe nfe;
  // Blanks go in pairs: the three after "ab" leave one, the four after "cd" leave none, and the
  // two in "x  y" leave none.
  std::string xml =
      "<?xml version=\"1.0\"?><NFe><SignatureValue>ab   cd    ef</SignatureValue>\r\n"
      "<KeyInfo>x  y</KeyInfo></NFe><?xml version=\"1.0\"?>";
  std::string copy = xml;
  nfe.RemoveEspacosAssinatura(copy);
  EXPECT_EQ(
      copy,
      "<?xml version=\"1.0\"?><NFe><SignatureValue>ab cdef</SignatureValue>\r\n<KeyInfo>xy</KeyInfo></NFe>"
      "<?xml version=\"1.0\"?>");
  // Starts from the untouched text, not from `copy`. Besides the blanks it drops the line break
  // between the elements and the declaration at the start; the declaration at the end stays.
  nfe.LimparXMLAssinado(xml);
  EXPECT_EQ(
      xml, "<NFe><SignatureValue>ab cdef</SignatureValue><KeyInfo>xy</KeyInfo></NFe><?xml version=\"1.0\"?>");
}

TEST_F(EsquemasTest, EscapingAndTheEpecPrintChecks) {
  TkroNFe nfe;
  // The "[esc]" mark comes from the fake's Escape and shows that the text went through the
  // utilities object.
  EXPECT_EQ(nfe.Escape("a<b"), "[esc]a<b");
  // The byte order mark comes back behind the prefix, so it was still there when the text reached
  // Escape.
  EXPECT_EQ(nfe.GetXmlEscapadoImpressao("\xEF\xBB\xBFx"), "[esc]\xEF\xBB\xBFx");
  // Each row spoils one argument and leaves the others filled, so the message names the argument
  // at fault. In the last row the XML is present but holds an event envelope instead of a note.
  struct Case {
    std::string protocolo, data, xml, message;
  } cases[] = {
      {"", "d", "x", "Número de Protocolo do EPEC não foi informado"},
      {"p", "", "x", "Data Hora do EPEC não foi informado"},
      {"p", "d", "", "O XML informado de EPEC está vazio"},
      {"p", "d", "<envEvento/>", "O XML informado de EPEC é inválido"},
  };
  for (const auto& c : cases) {
    try {
      nfe.CheckParamsPrint(c.protocolo, c.data, c.xml);
      FAIL() << c.message;
    } catch (const EkroCheckParams& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // A complete set of arguments must return quietly; an exception here would fail the test without
  // an EXPECT.
  nfe.CheckParamsPrint(
      "p", "d",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
      "<infNFe Id=\"NFe1\"><ide/></infNFe></NFe>");
}

TEST_F(EsquemasTest, NoteWithoutItems) {
  TkroNFe nfe;
  std::string nota =
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><dest></dest><det nItem=\"1\"><prod/></det>"
      "<det nItem=\"2\"><prod/></det><total></total></infNFe></NFe>";
  // Both det elements together become a single "%s", between dest and total, where a caller can
  // format other items in.
  EXPECT_EQ(
      nfe.DeleteNodeItemXML(nota),
      "<NFe "
      "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><dest></dest>%s<total></total></infNFe></NFe>");
  // A note without det elements gives an empty string, not the note unchanged.
  EXPECT_EQ(nfe.DeleteNodeItemXML("<NFe><infNFe/></NFe>"), "");
}

}  // namespace
}  // namespace kro
