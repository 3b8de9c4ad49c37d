// The shipped Mapping.txt of each manual version against the official schema
// package of that version.
#include <gtest/gtest.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <memory>

#include "foundation/kroNFeUtils_Enums.h"
#include "foundation/kroNFeVersoes.h"
#include "kroServersTestSupport.h"
#include "kroTestSupport.h"

namespace kro::test {
namespace {

const char* const kNFeNamespace = "http://www.portalfiscal.inf.br/nfe";

// Commands of the NF-e component and of the events, with the root element of
// the document each one validates.
const std::vector<std::pair<std::string, std::string>> kNFeCommands = {
    {"STATUS", "consStatServ"},     {"CONSULTANF", "consSitNFe"},    {"CONSULTARECIBO", "consReciNFe"},
    {"INUTILIZACAO", "inutNFe"},    {"CONSULTACADASTRO", "ConsCad"}, {"ENVIO", "enviNFe"},
    {"XMLDESTINATARIO", "nfeProc"},
};
const std::vector<std::pair<std::string, std::string>> kEventCommands = {
    {"ENVIOCCE", "envEvento"},         {"ENVIOCANCEVENTO", "envEvento"},
    {"ENVIOMANDEST", "envEvento"},     {"ENVIAPEDIDOPRORROGACAO", "envEvento"},
    {"DISTRIBUICAODFE", "distDFeInt"}, {"CONSULTADESTINADAS", "consNFeDest"},
    {"DOWNLOADNFE", "downloadNFe"},
};

struct Package {
  std::string version;                     // folder under Templates/Schemas
  std::string package;                     // folder under the shared schemas
  std::vector<std::string> eventCommands;  // those mapped for this manual
  // Folder of the event schemas (layout 1.00) the layout's package lacks,
  // and the commands whose schema is there.
  std::string eventPackage = {};
  std::vector<std::string> fromEventPackage = {};
};
const std::vector<std::string> kAllEventCommands = {
    "ENVIOCCE",        "ENVIOCANCEVENTO",    "ENVIOMANDEST", "ENVIAPEDIDOPRORROGACAO",
    "DISTRIBUICAODFE", "CONSULTADESTINADAS", "DOWNLOADNFE"};
// The event, distribution and download schemas the layout packages lack come
// from the one that carries them all (layout 1.00 of every manual).
const char* const kEventPackage = "PL_009_V4";
const std::vector<Package> kPackages = {
    {"vm60", "PL_009_V4", kAllEventCommands},
    {"vm50a",
     "PL_008i2",
     kAllEventCommands,
     kEventPackage,
     {"ENVIOCCE", "ENVIOCANCEVENTO", "ENVIOMANDEST", "ENVIAPEDIDOPRORROGACAO", "CONSULTADESTINADAS",
      "DOWNLOADNFE"}},
    {"vm50", "PL_006u", kAllEventCommands, kEventPackage, kAllEventCommands},
};

std::string RootOf(const std::string& command) {
  for (const auto* list : {&kNFeCommands, &kEventCommands})
    for (const auto& [c, root] : *list)
      if (c == command) return root;
  return "";
}

void Collect(void* ctx, const xmlError* error) {
  if (error && error->message) static_cast<std::vector<std::string>*>(ctx)->push_back(error->message);
}

struct SchemaFree {
  void operator()(xmlSchemaPtr p) const { xmlSchemaFree(p); }
};
struct DocFree {
  void operator()(xmlDocPtr p) const { xmlFreeDoc(p); }
};
using SchemaHandle = std::unique_ptr<xmlSchema, SchemaFree>;
using DocHandle = std::unique_ptr<xmlDoc, DocFree>;

SchemaHandle CompileSchema(const std::string& path, std::vector<std::string>& errors) {
  xmlSchemaParserCtxtPtr ctx = xmlSchemaNewParserCtxt(path.c_str());
  xmlSchemaSetParserStructuredErrors(ctx, reinterpret_cast<xmlStructuredErrorFunc>(Collect), &errors);
  SchemaHandle schema(xmlSchemaParse(ctx));
  xmlSchemaFreeParserCtxt(ctx);
  return schema;
}

std::vector<std::string> Validate(xmlSchemaPtr schema, xmlDocPtr doc) {
  std::vector<std::string> errors;
  xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(schema);
  xmlSchemaSetValidStructuredErrors(ctx, reinterpret_cast<xmlStructuredErrorFunc>(Collect), &errors);
  int rc = xmlSchemaValidateDoc(ctx, doc);
  xmlSchemaFreeValidCtxt(ctx);
  if (rc != 0 && errors.empty()) errors.push_back("validation failed");
  return errors;
}

DocHandle ParseText(const std::string& text) {
  return DocHandle(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr, XML_PARSE_NONET));
}

// The first element in the NF-e namespace, as a document of its own (requests
// of the samples sit inside the SOAP message element).
DocHandle InnerDocument(const std::string& path) {
  DocHandle doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET));
  if (!doc) return nullptr;
  xmlNodePtr n = xmlDocGetRootElement(doc.get());
  while (n && !(n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST kNFeNamespace))) {
    if (n->children) {
      n = n->children;
    } else {
      while (n && !n->next) n = n->parent;
      if (n) n = n->next;
    }
  }
  if (!n) return nullptr;
  DocHandle inner(xmlNewDoc(BAD_CAST "1.0"));
  xmlNodePtr copy = xmlDocCopyNode(n, inner.get(), 1);
  xmlDocSetRootElement(inner.get(), copy);
  xmlReconciliateNs(inner.get(), copy);
  return inner;
}

std::string Serialize(xmlDocPtr doc) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return s;
}

class MappingFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xmlInitParser(); }
  static std::string MappingPath(const Package& p) {
    return SourceDir() + "Templates/Schemas/" + p.version + "/Mapping.txt";
  }
  static std::string PackageDir(const Package& p, const std::string& command = {}) {
    for (const auto& c : p.fromEventPackage)
      if (c == command) return SharedDir() + "schemas/" + p.eventPackage + "/";
    return SharedDir() + "schemas/" + p.package + "/";
  }
  static std::string Xsd(const Package& p, const std::string& command) {
    IniText ini = ParseIni(MappingPath(p));
    const IniSection* s = ini.Section("ValidarXML");
    const std::string* v = s ? s->Find(command) : nullptr;
    return v ? PackageDir(p, command) + NativePath(*v) : "";
  }
};

// Each named schema is in the package, compiles, and declares the document
// its command validates (a bare root element then fails on content, not on
// "no matching global declaration").
TEST_F(MappingFiles, EveryNamedSchemaIsInItsPackageAndDeclaresTheCommandsDocument) {
  for (const auto& p : kPackages) {
    SCOPED_TRACE(p.version);
    ASSERT_TRUE(FileExists(MappingPath(p)));
    IniText ini = ParseIni(MappingPath(p));
    EXPECT_TRUE(ini.duplicates.empty());
    EXPECT_TRUE(ini.strayLines.empty());
    ASSERT_EQ(ini.sections.size(), 1u);
    ASSERT_EQ(ini.sections[0].name, "ValidarXML");
    for (const auto& [command, file] : ini.sections[0].entries) {
      SCOPED_TRACE(command + "=" + file);
      const std::string root = RootOf(command);
      ASSERT_FALSE(root.empty()) << "a command nothing reads";
      const std::string path = PackageDir(p, command) + NativePath(file);
      ASSERT_TRUE(FileExists(path));
      std::vector<std::string> errors;
      SchemaHandle schema = CompileSchema(path, errors);
      ASSERT_TRUE(schema) << (errors.empty() ? "" : errors.front());
      DocHandle bare = ParseText("<" + root + " xmlns=\"" + kNFeNamespace + "\"/>");
      std::vector<std::string> found = Validate(schema.get(), bare.get());
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found.front().find("No matching global declaration"), std::string::npos) << found.front();
    }
  }
}

TEST_F(MappingFiles, EveryCommandOfTheComponentsIsMapped) {
  for (const auto& p : kPackages) {
    SCOPED_TRACE(p.version);
    std::vector<std::string> required;
    for (const auto& [c, root] : kNFeCommands) required.push_back(c);
    required.insert(required.end(), p.eventCommands.begin(), p.eventCommands.end());
    for (const auto& c : required) EXPECT_FALSE(Xsd(p, c).empty()) << c;
  }
  EXPECT_EQ(kPackages[0].eventCommands.size(), kEventCommands.size()) << "vm60 maps every event command";
}

// Walked from the version table: for each manual whose schema packages are
// at hand, every command its strategy and its events validate is mapped, to a
// file of a package the manual accepts (the event commands: or of the event
// package). The older manuals' packages are not kept, so nothing checks them.
TEST_F(MappingFiles, EveryManualVersionMapsEveryCommandItSends) {
  namespace fs = std::filesystem;
  int walked = 0;
  for (const TVersaoManualInfo& v : VersoesManual()) {
    SCOPED_TRACE(v.Texto);
    std::vector<std::string> accepted;
    for (const auto& entry : fs::directory_iterator(SharedDir() + "schemas")) {
      if (!entry.is_directory()) continue;
      std::string name = LowerCase(entry.path().filename().string());
      if (const std::size_t cut = name.find('_', 3); cut != std::string::npos) name.resize(cut);
      const int package = static_cast<int>(StrToVersaoEsquema(name));
      if (package >= static_cast<int>(v.PrimeiroEsquema) && package <= static_cast<int>(v.UltimoEsquema))
        accepted.push_back(entry.path().string() + "/");
    }
    if (accepted.empty()) continue;
    ++walked;
    const std::string mapping = SourceDir() + "Templates/Schemas/" + v.Pasta + "/Mapping.txt";
    ASSERT_TRUE(FileExists(mapping));
    const IniText ini = ParseIni(mapping);
    const IniSection* section = ini.Section("ValidarXML");
    ASSERT_NE(section, nullptr);
    auto check = [&](const std::string& command, bool event) {
      const std::string* file = section->Find(command);
      ASSERT_NE(file, nullptr) << command << " is not mapped";
      std::vector<std::string> places = accepted;
      if (event) places.push_back(SharedDir() + "schemas/" + kEventPackage + "/");
      bool found = false;
      for (const std::string& place : places) found = found || FileExists(place + NativePath(*file));
      EXPECT_TRUE(found) << command << "=" << *file;
    };
    for (const auto& [command, root] : kNFeCommands) check(command, false);
    for (const auto& [command, root] : kEventCommands) check(command, true);
  }
  EXPECT_GE(walked, 3) << "vm50, vm50a and vm60 have their packages at hand";
}

// Public sample documents validate against the schema their command names.
TEST_F(MappingFiles, SampleDocumentsValidateAgainstTheirCommandsSchema) {
  struct Case {
    int package;
    std::string command;
    std::string sample;
  };
  const std::vector<Case> cases = {
      {0, "STATUS", "answers/exemplo_xml_status.xml"},
      {0, "CONSULTANF", "answers/exemplo_request_consulta_chave.xml"},
      {0, "CONSULTARECIBO", "answers/exemplo_request_consulta_recibo.xml"},
      {0, "INUTILIZACAO", "answers/exemplo_xml_inutiliza.xml"},
      {0, "CONSULTACADASTRO", "answers/exemplo_xml_cadastro_cnpj.xml"},
      {0, "XMLDESTINATARIO", "nfe/26180875335849000115550010000016871192213331-nfe.xml"},
      {0, "ENVIOCCE", "answers/exemplo_xml_request_cce_cnpj.xml"},
      {0, "ENVIOCANCEVENTO", "answers/exemplo_xml_sefazCancela.xml"},
      {0, "ENVIOMANDEST", "answers/exemplo_xml_request_sefazManifesta.xml"},
      {0, "ENVIAPEDIDOPRORROGACAO", "answers/exemplo_xml_request_sefazEPP.xml"},
      {0, "DISTRIBUICAODFE", "answers/exemplo_xml_dist_dfe.xml"},
      {1, "XMLDESTINATARIO", "answers/2017protocoled.xml"},
  };
  for (const auto& c : cases) {
    const Package& p = kPackages[c.package];
    SCOPED_TRACE(p.version + " " + c.command + " " + c.sample);
    std::vector<std::string> errors;
    SchemaHandle schema = CompileSchema(Xsd(p, c.command), errors);
    ASSERT_TRUE(schema);
    DocHandle doc = InnerDocument(SharedFile("fixtures/" + c.sample));
    ASSERT_TRUE(doc);
    std::vector<std::string> found = Validate(schema.get(), doc.get());
    EXPECT_TRUE(found.empty()) << found.front();
  }

  // A batch to send: a signed sample note inside enviNFe of its layout.
  struct Batch {
    int package;
    std::string sample;
    std::string version;
  };
  for (const auto& b :
       std::vector<Batch>{{0, "nfe/26180875335849000115550010000016871192213331-nfe.xml", "4.00"},
                          {1, "answers/2017signed.xml", "3.10"}}) {
    const Package& p = kPackages[b.package];
    SCOPED_TRACE(p.version + " ENVIO " + b.sample);
    DocHandle note = InnerDocument(SharedFile("fixtures/" + b.sample));
    ASSERT_TRUE(note);
    xmlNodePtr root = xmlDocGetRootElement(note.get());
    if (xmlStrEqual(root->name, BAD_CAST "nfeProc")) {  // the NFe inside the distribution file
      xmlNodePtr nfe = root->children;
      while (nfe && nfe->type != XML_ELEMENT_NODE) nfe = nfe->next;
      DocHandle only(xmlNewDoc(BAD_CAST "1.0"));
      xmlNodePtr copy = xmlDocCopyNode(nfe, only.get(), 1);
      xmlDocSetRootElement(only.get(), copy);
      xmlReconciliateNs(only.get(), copy);
      note = std::move(only);
    }
    ASSERT_TRUE(xmlStrEqual(xmlDocGetRootElement(note.get())->name, BAD_CAST "NFe"));
    DocHandle batch =
        ParseText(std::string("<enviNFe xmlns=\"") + kNFeNamespace + "\" versao=\"" + b.version +
                  "\"><idLote>1</idLote><indSinc>0</indSinc>" + Serialize(note.get()) + "</enviNFe>");
    ASSERT_TRUE(batch);
    std::vector<std::string> errors;
    SchemaHandle schema = CompileSchema(Xsd(p, "ENVIO"), errors);
    ASSERT_TRUE(schema);
    std::vector<std::string> found = Validate(schema.get(), batch.get());
    EXPECT_TRUE(found.empty()) << found.front();
  }
}

}  // namespace
}  // namespace kro::test
