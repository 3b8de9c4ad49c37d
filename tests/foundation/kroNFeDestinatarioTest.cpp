// The nfeProc distribution files built from send logs, receipt answers and
// key-query answers, checked against the official schema with libxml2.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeTemplates.h"
#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeXMLLogs.h"
#include "kroTestSupport.h"
#include "kroXmlTestSupport.h"

namespace kro {
namespace {

using test::MessageOf;

// Reads a shared fixture and drops a leading UTF-8 byte order mark, so that its text can be pasted
// into the middle of a larger document. A mark elsewhere stays, since rfind at position 0 tests
// the start only.
std::string Fixture(const std::string& rel) {
  std::string s = ReadFileBytes(test::SharedFile("fixtures/" + rel));
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  return s;
}

// ---- libxml2, independent of the library under test -----------------------

using test::DocPtr;
using test::SchemaErrors;

// Serialised nodes of a query (prefix n: the NF-e namespace).
std::vector<std::string> Nodes(const std::string& xml, const char* xpath) {
  std::vector<std::string> out;
  DocPtr doc = test::ParseXml(xml);
  if (!doc) return out;
  // Declared after the document and before the result object. Locals are destroyed in reverse
  // order, so the result goes first, then the context, then the document both point into.
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx(xmlXPathNewContext(doc.get()),
                                                                       xmlXPathFreeContext);
  // XPath 1.0 takes an unprefixed name to be in no namespace, so the queries need a prefix even
  // where the document declares this namespace as its default.
  xmlXPathRegisterNs(ctx.get(), BAD_CAST "n", BAD_CAST "http://www.portalfiscal.inf.br/nfe");
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> r(
      xmlXPathEvalExpression(BAD_CAST xpath, ctx.get()), xmlXPathFreeObject);
  if (!r || !r->nodesetval) return out;
  for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buf(xmlBufferCreate(), xmlBufferFree);
    // Level 0 and format 0 add no indentation. The dump writes a namespace declaration only where
    // the node itself carries it, so infNFe reads the same inside nfeProc as inside a bare NFe.
    xmlNodeDump(buf.get(), doc.get(), r->nodesetval->nodeTab[i], 0, 0);
    out.emplace_back(reinterpret_cast<const char*>(xmlBufferContent(buf.get())));
  }
  return out;
}

// ---- fixtures of the logs --------------------------------------------------

struct Nota {
  std::string xml;  // the signed NFe element
  std::string chave;
  std::string digest;
};

// Cuts the note out of whatever surrounds it; the search is case sensitive, so an enclosing
// nfeProc is passed over. The closing tag has 6 characters, and the key is the 44 characters that
// follow the 7 of the Id prefix, wherever Id stands among the attributes.
Nota NotaDe(const std::string& xml) {
  Nota n;
  std::size_t i = xml.find("<NFe"), f = xml.find("</NFe>");
  n.xml = xml.substr(i, f + 6 - i);
  std::size_t id = n.xml.find("Id=\"NFe");
  n.chave = n.xml.substr(id + 7, 44);
  n.digest = GetValueTag("DigestValue", n.xml);
  return n;
}

Nota NotaFixture(const std::string& rel) { return NotaDe(Fixture(rel)); }

// The same signed content under another key: the builder checks digests,
// not signatures.
Nota Clone(const Nota& n, const std::string& chave, const std::string& natOp = {}) {
  Nota c = n;
  // The search text begins with the attribute name, so only the Id takes the new key. The digest
  // is kept as well, and still equals the DigestValue in the text when natOp is changed below.
  c.xml = StringReplace(c.xml, "Id=\"NFe" + n.chave, "Id=\"NFe" + chave, TReplaceFlag::None);
  if (!natOp.empty()) {
    std::size_t a = c.xml.find("<natOp>") + 7, b = c.xml.find("</natOp>");
    c.xml.replace(a, b - a, natOp);
  }
  c.chave = chave;
  return c;
}

// A log as the component writes it: CR LF line ends.
std::string ComCrLf(const std::string& s) {
  TStringList l;
  l.SetText(s);
  return l.Text();
}

// Accepts text whose line feeds each follow a carriage return, and which is empty or ends in a
// line feed. A lone LF fails in the loop; CR CR LF passes the loop, because the LF does follow a
// CR, and is caught by the search after it.
bool SoCrLf(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((s[i] == '\n') != (i > 0 && s[i - 1] == '\r' && s[i] == '\n')) return false;
  return s.find("\r\r") == std::string::npos && (s.empty() || s.back() == '\n');
}

std::string EnvLote(const std::vector<Nota>& notas) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<enviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
      "versao=\"4.00\"><idLote>1</idLote><indSinc>0</indSinc>";
  for (const Nota& n : notas) s += n.xml;
  return ComCrLf(s + "</enviNFe>");
}

// Works on its own copy and replaces the content of the first element with this name. The opening
// tag must be present and without attributes: the content is taken to start at the name's length
// plus 2, which is 7 characters on for cStat.
std::string SetTag(std::string s, const std::string& tag, const std::string& value) {
  std::size_t a = s.find("<" + tag + ">") + tag.size() + 2, b = s.find("</" + tag + ">");
  return s.replace(a, b - a, value);
}

struct Prot {
  std::string chave, digVal, cStat;
};

// Gets the protocol block alone, not the whole answer, because SetTag changes the first match: a
// cStat or xMotivo outside the block keeps its value.
std::string Protocolo(std::string bloco, const Prot& p) {
  bloco = SetTag(SetTag(SetTag(bloco, "chNFe", p.chave), "digVal", p.digVal), "cStat", p.cStat);
  return SetTag(bloco, "xMotivo", "Motivo " + p.cStat);
}

// A receipt answer in its SOAP envelope, one protNFe per entry.
std::string ProRec(const std::string& recibo, const std::vector<Prot>& prots) {
  std::string base = Fixture("answers/2017reconsrec.xml");
  std::size_t a = base.find("<protNFe"), b = base.find("</protNFe>") + 10;
  std::string bloco = base.substr(a, b - a), todos;
  for (const Prot& p : prots) todos += Protocolo(bloco, p);
  return ComCrLf(SetTag(base.replace(a, b - a, todos), "nRec", recibo));
}

// A synchronous answer (retEnviNFe with its protocol).
std::string RetEnvi(const Prot& p) {
  std::string base = Fixture("answers/retEnviNFe.xml");
  std::size_t a = base.find("<infProt>"), b = base.find("</infProt>") + 10;
  return base.replace(a, b - a, Protocolo(base.substr(a, b - a), p));
}

const char* const kRecibo = "351000109901280";

// Gives each test its own log folder and recipient folder. Enviar writes the send log and the
// index files, the test adds an answer, and Configurar points a builder at both folders.
// GerarXmlDestinatario then goes from a number through its index file to the send log and joins
// the notes there with the protocols of the answer. ChecaNfeProc inspects a written file, while
// avisados collects the announced paths in order, so that writing and announcing can be checked
// apart.
class DestinatarioTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    log = Dir() + "Log/";
    dest = Dir() + "XmlDestinatario/";
    ForceDirectories(log);
    ForceDirectories(dest);
    a = NotaFixture("nfe/26180875335849000115550010000016871192213331-nfe.xml");  // versao before Id
    b = NotaFixture("nfe/41170706117473000150550010000463202612756525-nfe.xml");
    c = NotaFixture("nfe/mod55-nfe_5.xml");
    // d names a's key in its text and comes first in the log: a lookup by
    // text would take it for a.
    d = Clone(a, "26180875335849000115550010000016879999999990", "Ref " + a.chave);
    e = Clone(b, "41170706117473000150550010000463209999999990");
  }

  // The send log and the index files of every key and of the receipt.
  void Enviar(const std::vector<Nota>& notas) {
    WriteFileBytes(log + kEnvLot, EnvLote(notas));
    // An index file is named by the bare number, without an extension, and holds the name of the
    // send log relative to the log folder.
    for (const Nota& n : notas) WriteFileBytes(dest + n.chave, std::string("env-lot=") + kEnvLot);
    WriteFileBytes(dest + kRecibo, std::string("env-lot=") + kEnvLot);
  }

  // Sets what the builds have in common and leaves the answer to the test. A later call replaces a
  // setting made here, as the layout 3.10 test does with the template.
  void Configurar(TkroNFeXmlDestinatario& x) {
    x.OnXmlDestinatario = [this](const std::string& f) { avisados.push_back(f); };
    x.SetTemplate(TkroNFeTemplates::LoadTemplate(TVersaoManual::vm60, "SP", "envioxml_dest.xml"));
    x.SetDiretorioXmlDestinatario(dest);
    x.SetDiretorioLog(log);
  }

  // valido: the fixture note itself passes the schema (mod55-nfe_5 does not).
  void ChecaNfeProc(const std::string& arquivo, const Nota& n, bool valido = true) {
    SCOPED_TRACE(arquivo);
    // A failed ASSERT leaves only this function, so the calling test still goes on to its other
    // files.
    ASSERT_TRUE(FileExists(arquivo));
    std::string xml = ReadFileBytes(arquivo);
    EXPECT_TRUE(SoCrLf(xml)) << "every line ends with CR LF";
    EXPECT_EQ(xml.substr(xml.size() - 2), "\r\n");
    if (valido) {
      EXPECT_EQ(SchemaErrors("PL_009_V4/procNFe_v4.00.xsd", xml), "");
    }
    // The signed part is the one sent, unchanged.
    auto inf = Nodes(xml, "/n:nfeProc/n:NFe/n:infNFe");
    ASSERT_EQ(inf.size(), 1u);
    // Both sides are parsed before they are compared, and an XML parser turns CR LF into LF, so
    // the line ends of the written file do not count as a change.
    EXPECT_EQ(inf[0], Nodes(n.xml, "/n:NFe/n:infNFe").at(0));
    EXPECT_EQ(Nodes(xml, "/n:nfeProc/n:protNFe/n:infProt/n:chNFe/text()").at(0), n.chave);
  }

  static constexpr const char* kEnvLot = "1-20260101-env-lot.xml";
  std::string log, dest;
  Nota a, b, c, d, e;
  std::vector<std::string> avisados;
};

TEST_F(DestinatarioTest, ReceiptWritesAuthorisedAndDeniedFilesAndDropsTheIndexFiles) {
  // The send log, the answer and the announcements each have their own order. The answer lists
  // 100, 302, 150, 110, 301 and the files are expected as 100, 150, 110, 301, 302, so neither log
  // can be the source of that order.
  Enviar({d, a, b, c, e});
  WriteFileBytes(log + "rec-pro-rec.xml", ProRec(kRecibo, {{a.chave, a.digest, "100"},
                                                           {c.chave, c.digest, "302"},
                                                           {b.chave, b.digest, "150"},
                                                           {d.chave, d.digest, "110"},
                                                           {e.chave, e.digest, "301"}}));
  TkroNFeXmlDestinatario x;
  Configurar(x);
  x.SetLogConsRec(log + "rec-pro-rec.xml");
  EXPECT_EQ(x.GerarXmlDestinatario(kRecibo), "");

  ChecaNfeProc(dest + a.chave + "-nfe.xml", a);
  ChecaNfeProc(dest + b.chave + "-nfe.xml", b);
  ChecaNfeProc(dest + c.chave + "-den.xml", c, false);
  ChecaNfeProc(dest + d.chave + "-den.xml", d);
  ChecaNfeProc(dest + e.chave + "-den.xml", e);
  // 100 and 150 first, then 110, 301, 302.
  EXPECT_EQ(avisados, (std::vector<std::string>{dest + a.chave + "-nfe.xml", dest + b.chave + "-nfe.xml",
                                                dest + d.chave + "-den.xml", dest + e.chave + "-den.xml",
                                                dest + c.chave + "-den.xml"}));
  for (const Nota* n : {&a, &b, &c, &d, &e}) EXPECT_FALSE(FileExists(dest + n->chave)) << n->chave;
  EXPECT_FALSE(FileExists(dest + kRecibo));

  // The index is gone: a second build of the receipt does nothing.
  avisados.clear();
  TkroNFeXmlDestinatario y;
  Configurar(y);
  y.SetLogConsRec(log + "rec-pro-rec.xml");
  y.GerarXmlDestinatario(kRecibo);
  EXPECT_TRUE(avisados.empty());
}

TEST_F(DestinatarioTest, RealLayout310PairGivesTheAuthorisedFile) {
  // The signed note and the receipt answer the authority gave for it, unchanged.
  Nota n = NotaFixture("answers/2017signed.xml");
  Enviar({n});
  WriteFileBytes(log + "rec-pro-rec.xml", Fixture("answers/2017reconsrec.xml"));
  TkroNFeXmlDestinatario x;
  Configurar(x);
  // Replaces the template set by Configurar, because this note is in layout 3.10 and the result is
  // checked against the schema of that layout.
  x.SetTemplate(TkroNFeTemplates::LoadTemplate(TVersaoManual::vm50a, "SP", "envioxml_dest.xml"));
  x.SetLogConsRec("rec-pro-rec.xml");  // a name in the log folder
  x.GerarXmlDestinatario(kRecibo);

  std::string xml = ReadFileBytes(dest + n.chave + "-nfe.xml");
  EXPECT_EQ(SchemaErrors("PL_008i2/procNFe_v3.10.xsd", xml), "");
  const std::string autorizada = Fixture("answers/2017protocoled.xml");
  EXPECT_EQ(Nodes(xml, "//n:infNFe"), Nodes(n.xml, "//n:infNFe"));
  EXPECT_EQ(Nodes(xml, "//n:infProt/n:nProt/text()"), Nodes(autorizada, "//n:infProt/n:nProt/text()"));
  EXPECT_EQ(avisados, std::vector<std::string>{dest + n.chave + "-nfe.xml"});
}

TEST_F(DestinatarioTest, DigestMismatchLeavesAnErrorFileUnannouncedAndKeepsTheIndexFiles) {
  Enviar({a, b});
  // The status of a is 100, so the digest alone keeps it from getting its file. The entry for b
  // shows that one failing note does not stop the others.
  WriteFileBytes(log + "rec-pro-rec.xml", ProRec(kRecibo, {{a.chave, "AAAAAAAAAAAAAAAAAAAAAAAAAAA=", "100"},
                                                           {b.chave, b.digest, "100"}}));
  TkroNFeXmlDestinatario x;
  Configurar(x);
  x.SetLogConsRec(log + "rec-pro-rec.xml");
  x.GerarXmlDestinatario(kRecibo);

  EXPECT_EQ(ReadFileBytes(dest + "Erro-" + a.chave), "O digVal encontrado no Xml de Envio " + a.digest +
                                                         " difere do digVal de processamento "
                                                         "AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n");
  EXPECT_FALSE(FileExists(dest + a.chave + "-nfe.xml"));
  ChecaNfeProc(dest + b.chave + "-nfe.xml", b);
  EXPECT_EQ(avisados, std::vector<std::string>{dest + b.chave + "-nfe.xml"});
  // What a rebuild of a needs is still there.
  EXPECT_TRUE(FileExists(dest + a.chave));
  // The receipt's index file stays while one of its notes is still without a file; that of b goes
  // because b is done.
  EXPECT_TRUE(FileExists(dest + kRecibo));
  EXPECT_FALSE(FileExists(dest + b.chave));
}

TEST_F(DestinatarioTest, KeyQueryAnswerGivesTheFileOfItsStatus) {
  struct Caso {
    const char* cStat;
    const char* sufixo;  // nullptr: no file
  };
  for (const Caso& caso : {Caso{"100", "-nfe.xml"}, Caso{"150", "-nfe.xml"}, Caso{"110", "-den.xml"},
                           Caso{"301", "-den.xml"}, Caso{"101", nullptr}}) {
    SCOPED_TRACE(caso.cStat);
    avisados.clear();
    // All statuses run in the same folder, so a file left by one turn could pass for the result of
    // the next.
    for (const char* s : {"-nfe.xml", "-den.xml"}) DeleteFile(dest + b.chave + s);
    // Also restores the index file of b, which a successful turn removes.
    Enviar({a, b});
    WriteFileBytes(log + "sinc-ret.xml", RetEnvi({b.chave, b.digest, caso.cStat}));
    TkroNFeXmlDestinatario x;
    Configurar(x);
    x.SetLogConsChave(log + "sinc-ret.xml");
    EXPECT_EQ(x.GerarXmlDestinatario(b.chave), "");
    if (caso.sufixo) {
      ChecaNfeProc(dest + b.chave + caso.sufixo, b);
      EXPECT_EQ(avisados, std::vector<std::string>{dest + b.chave + caso.sufixo});
      EXPECT_FALSE(FileExists(dest + b.chave));
    } else {
      // A status without a file is not reported as an error in a build by number: the returned
      // text is empty, and the index file stays.
      EXPECT_TRUE(avisados.empty());
      EXPECT_FALSE(FileExists(dest + b.chave + "-nfe.xml"));
      EXPECT_FALSE(FileExists(dest + b.chave + "-den.xml"));
      EXPECT_TRUE(FileExists(dest + b.chave));
    }
  }
}

TEST_F(DestinatarioTest, OnDemandBuildAndItsFailures) {
  const std::string lote = EnvLote({a, b});
  // The on-demand build takes the logs as text instead of file names and the key from SetChaveNFe,
  // so GerarXmlDestinatario gets no number. Configurar is still needed, since error files go to
  // the recipient folder.
  auto builder = [&](TkroNFeXmlDestinatario& x, const std::string& chave, const std::string& resposta) {
    Configurar(x);
    x.SetLogEnvio(lote);
    x.SetLogConsRec(resposta);
    x.SetChaveNFe(chave);
    x.SetSalvarComo(Dir() + "saida.xml");
  };
  {
    // Logs off: the text only, nothing written, nothing removed.
    Enviar({a, b});
    TkroNFeXmlDestinatario x;
    builder(x, a.chave, ProRec(kRecibo, {{a.chave, a.digest, "100"}}));
    x.SetSalvarLogsEmDisco(false);
    std::string texto = x.GerarXmlDestinatario();
    EXPECT_EQ(SchemaErrors("PL_009_V4/procNFe_v4.00.xsd", texto), "");
    EXPECT_FALSE(FileExists(Dir() + "saida.xml"));
    EXPECT_TRUE(FileExists(dest + a.chave));
    EXPECT_TRUE(avisados.empty());
  }
  {
    // A status without a file: the failure text is saved as "Erro-" + key.
    TkroNFeXmlDestinatario x;
    builder(x, a.chave, ProRec(kRecibo, {{a.chave, a.digest, "539"}}));
    EXPECT_EQ(x.GerarXmlDestinatario(), "O xml não está autorizado, cstat de retorno: 539");
    // The failure moves the target: SalvarComo now names the error file in the recipient folder
    // instead of saida.xml. The saved text ends in CR LF, which the returned one lacks.
    EXPECT_EQ(x.SalvarComo(), dest + "Erro-" + a.chave);
    EXPECT_EQ(ReadFileBytes(dest + "Erro-" + a.chave),
              "O xml não está autorizado, cstat de retorno: 539\r\n");
    EXPECT_TRUE(avisados.empty());
    EXPECT_TRUE(FileExists(dest + a.chave));
  }
  {
    TkroNFeXmlDestinatario x;
    builder(x, "NFe" + a.chave, ProRec(kRecibo, {{a.chave, a.digest, "100"}}));
    EXPECT_EQ(MessageOf<Exception>([&] { x.GerarXmlDestinatario(); }),
              "A Chave deve ser composta apenas por Números");
  }
  {
    // A key in no infNFe Id of the log, though d's text names it.
    TkroNFeXmlDestinatario x;
    // The answer is empty, yet the expected message is about the send log: a note missing there is
    // reported first.
    builder(x, a.chave, "");
    x.SetLogEnvio(EnvLote({d, b}));
    EXPECT_EQ(MessageOf<EkroNFeXmlDestinatario>([&] { x.GerarXmlDestinatario(); }),
              "NFe Id: " + a.chave + " não encontrada no Log : " + x.LogEnvio() + " ");
  }
  {
    TkroNFeXmlDestinatario x;
    builder(x, a.chave, "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>");
    // With the receipt answer cleared, the key-query answer is the one read. The send log does
    // contain a this time, so the message quotes the answer, which has no protocol for it.
    x.SetLogConsRec("");
    x.SetLogConsChave("<retConsStatServ/>");
    EXPECT_EQ(MessageOf<EkroNFeXmlDestinatario>([&] { x.GerarXmlDestinatario(); }),
              "NFe Id: " + a.chave + " não encontrada no Log : <retConsStatServ/> ");
  }
}

TEST_F(DestinatarioTest, NumbersThatAreNoReceiptOrKeyNeverBecomePaths) {
  // Outside the recipient folder, where "../" would lead.
  WriteFileBytes(Dir() + "x", std::string("env-lot=") + kEnvLot);
  // The first two have the length of a receipt, 4 + 11 = 15, and of a key, 4 + 40 = 44, but are
  // not all digits. The third is all digits but only 14 long, and the prefix makes the last one 47
  // long. Length and digits must both fit.
  for (const std::string& n :
       {std::string("../x") + std::string(11, '0'), std::string("../x") + std::string(40, '0'),
        std::string(14, '1'), std::string("NFe") + a.chave}) {
    TkroNFeXmlDestinatario x;
    Configurar(x);
    EXPECT_EQ(MessageOf<EkroNFeXmlDestinatario>([&] { x.GerarXmlDestinatario(n); }),
              "O Número informado: " + n + " não se refere nem a um Recibo e nem a uma Chave de NFe");
  }

  // A key of the answer that is not 44 digits is skipped and named; the good
  // note still gets its file.
  Enviar({a});
  // With 6 + 38 = 44 characters the length alone would let it through. Its digest and status are
  // those of the good note, which leaves the key as the only ground for skipping it.
  const std::string ruim = "../../" + std::string(38, '1');
  WriteFileBytes(log + "rec-pro-rec.xml",
                 ProRec(kRecibo, {{a.chave, a.digest, "100"}, {ruim, a.digest, "100"}}));
  TkroNFeXmlDestinatario x;
  Configurar(x);
  x.SetLogConsRec(log + "rec-pro-rec.xml");
  x.GerarXmlDestinatario(kRecibo);
  EXPECT_EQ(x.Ignorados(),
            std::vector<std::string>{"Chave de NFe inválida: " + ruim + ". A chave deve ter 44 dígitos."});
  EXPECT_TRUE(FileExists(dest + a.chave + "-nfe.xml"));
  EXPECT_EQ(avisados, std::vector<std::string>{dest + a.chave + "-nfe.xml"});
  EXPECT_FALSE(FileExists(Dir() + std::string(38, '1') + "-nfe.xml"));
}

}  // namespace
}  // namespace kro
