// The signature computed from the text must be the XML signature library's,
// byte for byte, and must leave every text it cannot vouch for to that library.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "datasets/kroNFeDataSets.h"
#include "examples/kroNFeEmissorVenda.h"
#include "foundation/kroNFeConsts.h"
#include "kroVexaXTestSupport.h"
#include "platform/vexa/kroVexaXInternal.h"

namespace kro {
namespace {

using test::TTestPki;

// Checks that signing straight from the text gives the same bytes as signing through the XML
// signature library. SameAsLibrary sends one text down both roads and through SignXml, compares
// the outcomes, and reports whether the text road accepted it. The inputs are fixture notes, notes
// written by the library's own data sets, and edits of such a note that are canonical or not. All
// of them are signed with one certificate, loaded on first use and kept for the whole process.
const vexax::TLoadedCertificate& Certificate() {
  static const auto certificate = [] {
    vexax::TCertificateSource source;
    source.Kind = TCertificadoKind::ckFile;
    source.Path = TTestPki::Get().File("client.p12");
    source.Password = TTestPki::kPassword;
    return vexax::LoadCertificate(source);
  }();
  return *certificate;
}

std::string Wrap(const std::string& aInfNFe) {
  return std::string("<NFe xmlns=\"") + NFeNamespace + "\">" + aInfNFe + "</NFe>";
}

// A note of aItens items as the library writes it, in the envelope it signs.
std::string WrittenNote(int aItens) {
  // The dictionary has to be loaded before the sale is filled in, and Salvar has to run before
  // LoteNFe is read. The issue time is the current time at UTC-3 (-180 minutes), so two calls can
  // give different notes: take the Id from the very text that is signed.
  TkroNFeDataSets ds;
  ds.SetXMLDicionario(test::SourceDir() + "Templates/vm60/Conversor/NFeDataSets.xml");
  exemplo::TVenda venda;
  venda.CNPJEmitente = "12345678000195";
  venda.Emissao = Now().AtOffset(std::chrono::minutes(-180));
  venda.Itens = aItens;
  exemplo::PreencherVenda(ds, venda);
  ds.Salvar();
  return Wrap(ds.LoteNFe()[0]);
}

std::string IdOf(const std::string& aXml) {
  // The 4 skips the characters of Id=" and the value runs to the next quote. There is no check for
  // a missing attribute, so the text must hold one.
  const std::size_t at = aXml.find("Id=\"") + 4;
  return aXml.substr(at, aXml.find('"', at) - at);
}

// What SignXml gives, or the message it raises.
std::string Outcome(const std::function<std::string()>& aSign) {
  // A failure becomes text, so two roads that both refuse an input can be compared by their
  // messages. The prefix keeps a message from being mistaken for signed XML.
  try {
    return aSign();
  } catch (const std::exception& e) {
    return std::string("raised: ") + e.what();
  }
}

class SignTextTest : public test::TempDirTest {
 protected:
  // Both roads on one text; true when the text road took it.
  bool SameAsLibrary(const std::string& aXml, const std::string& aId,
                     const std::string& aElement = "infNFe") {
    // An empty optional means that the text road declined the input, which is no error. This call
    // is not wrapped in Outcome, so an exception from it fails the test.
    const auto text = vexax::SignCanonicalText(aXml, aElement, aId, Certificate());
    const std::string library =
        Outcome([&] { return vexax::SignXmlThroughXmlSec(aXml, aElement, aId, Certificate()); });
    // SignXml must match the library whichever road it takes inside, including the message when
    // the library refuses the text.
    EXPECT_EQ(Outcome([&] { return vexax::SignXml(aXml, aElement, aId, Certificate()); }), library);
    if (text) {
      EXPECT_EQ(*text, library);
    }
    return text.has_value();
  }
  test::TRunResult Verify(const std::string& aXml) {
    WriteFileBytes(Dir() + "signed.xml", aXml);
    return test::RunCommand("xmlsec1 --verify --trusted-pem " + test::Quote(TTestPki::Get().File("ca.pem")) +
                            " --id-attr:Id infNFe " + test::Quote(Dir() + "signed.xml"));
  }
};

TEST_F(SignTextTest, FixtureNotesSignAsTheLibrarySignsThem) {
  for (const auto& entry : std::filesystem::directory_iterator(test::SharedFile("fixtures/nfe"))) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string note = test::UnsignedNFe(entry.path().filename().string());
    // The returned road is ignored on purpose of the check: a fixture may take either one, and
    // only equal outcomes are required. A file added to the folder is picked up without being
    // listed here.
    SameAsLibrary(note, IdOf(note));
  }
}

TEST_F(SignTextTest, WrittenNotesOfOneTo990ItemsAreSignedFromTheirText) {
  for (int itens : {1, 2, 41, 500, 990}) {
    SCOPED_TRACE(itens);
    const std::string note = WrittenNote(itens);
    EXPECT_TRUE(SameAsLibrary(note, IdOf(note)));
    // xmlsec1 judges the smallest and the largest note; the sizes between rest on being equal to
    // the library's output.
    if (itens == 1 || itens == 990) {
      auto verify = Verify(*vexax::SignCanonicalText(note, "infNFe", IdOf(note), Certificate()));
      EXPECT_EQ(verify.Exit, 0) << verify.Output;
    }
  }
}

// Edits of a written note: those C14N or the serialiser would write otherwise
// go to the library, the rest stay on the text; both roads give the same bytes.
TEST_F(SignTextTest, OnlyCanonicalTextIsSignedFromTheText) {
  const std::string note = WrittenNote(1);
  const std::string id = IdOf(note);
  // The leading blank lets "<NFe" + ns + ">" match the opening tag exactly as Wrap writes it.
  const std::string ns = std::string(" xmlns=\"") + NFeNamespace + "\"";
  // Replaces the first occurrence only. A pattern that is not found is reported, since the
  // unedited note would otherwise be tested under the name of the edit.
  auto edit = [&](const std::string& aFrom, const std::string& aTo) {
    std::string xml = note;
    const std::size_t at = xml.find(aFrom);
    EXPECT_NE(at, std::string::npos) << aFrom;
    return at == std::string::npos ? xml : xml.replace(at, aFrom.size(), aTo);
  };
  struct TCase {
    const char* Name;
    std::string Xml;
    bool FromText;
  };
  // Some rows show why a text is declined. C14N writes <x/> as <x></x>, puts b before c, puts
  // xmlns before other attributes, and writes a raw > in text as &gt;. <x></x> is already
  // canonical, but the serialiser shortens it to <x/>. The byte C3 needs a continuation byte,
  // which "(" is not. Attributes of NFe such as b="1" lie outside the signed element, so they do
  // not stop the text road when they are in order.
  const std::vector<TCase> cases = {
      {"as written", note, true},
      {"declaration and a trailing line break", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + note + "\n",
       true},
      {"byte-order mark", "\xEF\xBB\xBF" + note, true},
      {"namespace on infNFe itself", edit("<infNFe ", "<infNFe" + ns + " "), true},
      {"escapes C14N writes in text", edit("<xNome>", "<xNome>&amp;&lt;&gt;\"'"), true},
      {"accents in text", edit("<xNome>", "<xNome>AÇÃO É €"), true},
      {"escapes C14N writes in an attribute",
       edit("<NFe" + ns + ">", "<NFe" + ns + " a=\"&quot;&amp;&lt;'\">"), true},
      {"an ancestor's attributes", edit("<NFe" + ns + ">", "<NFe" + ns + " b=\"1\" c=\"2\">"), true},
      {"comment", edit("<ide>", "<ide><!-- x -->"), false},
      {"CDATA", edit("<xNome>", "<xNome><![CDATA[x]]>"), false},
      {"processing instruction", edit("<ide>", "<ide><?pi x?>"), false},
      {"self-closed element", edit("<ide>", "<ide><x/>"), false},
      {"empty element", edit("<ide>", "<ide><x></x>"), false},
      {"attributes out of order", edit("<NFe" + ns + ">", "<NFe" + ns + " c=\"2\" b=\"1\">"), false},
      {"namespace after an attribute", edit("<NFe" + ns + ">", "<NFe b=\"1\"" + ns + ">"), false},
      {"namespace repeated inside", edit("<ide>", "<ide" + ns + ">"), false},
      {"prefixed attribute", edit("<ide>", "<ide xml:lang=\"pt\">"), false},
      {"quote escaped in text", edit("<xNome>", "<xNome>&quot;"), false},
      {"character reference", edit("<xNome>", "<xNome>&#65;"), false},
      {"raw > in text", edit("<xNome>", "<xNome>a>b"), false},
      {"carriage return", edit("<ide>", "<ide>\r\n"), false},
      {"single quotes", edit("<NFe" + ns + ">", "<NFe" + ns + " b='1'>"), false},
      {"blank before >", edit("<ide>", "<ide >"), false},
      {"line break in an attribute", edit("<NFe" + ns + ">", "<NFe" + ns + " b=\"1\n2\">"), false},
      {"accent in an attribute", edit("<NFe" + ns + ">", "<NFe" + ns + " b=\"É\">"), false},
      {"invalid UTF-8", edit("<xNome>", "<xNome>\xC3("), false},
      {"doctype", "<!DOCTYPE NFe>" + note, false},
      {"text after the root", note + "x", false},
      {"a second element with the Id", edit("</NFe>", "<x Id=\"" + id + "\">1</x></NFe>"), false},
      {"the Id on the root", "<infNFe Id=\"" + id + "\">1</infNFe>", false},
      {"unclosed", note.substr(0, note.size() - 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The road is checked as well as the bytes, so a text road that declines a canonical text
    // fails here, just as one that accepts too much does.
    EXPECT_EQ(SameAsLibrary(c.Xml, id), c.FromText);
  }
}

}  // namespace
}  // namespace kro
