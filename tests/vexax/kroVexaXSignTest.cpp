// Signatures checked by tools that we did not write: xmlsec1 for the
// signature, xmllint against the official NF-e schema.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "kroVexaXTestSupport.h"
#include "platform/vexa/kroVexaX.h"

namespace kro {
namespace {

using test::Quote;
using test::RunCommand;
using test::TTestPki;

// Signs fixture notes, an event and small hand-written texts through the IkroVexaX interface with
// a key file, then has the results judged by outside tools or by comparing bytes. FileSigner gives
// a signer set up for one element name; the fixture tests pass it XML whose old Signature was cut
// out, with the Id that Attr read from that same text. Verify writes the result to signed.xml in
// the test's folder and runs xmlsec1 on it. SchemaErrors later reads that same file, so Verify has
// to come first.
std::unique_ptr<IkroVexaX> FileSigner(const std::string& aElement = "infNFe") {
  auto vexa = CreateVexaX();
  auto& s = vexa->SignerSettings();
  s.SetCertificateType(TCertificadoKind::ckFile);
  s.SetCertificatePath(TTestPki::Get().File("client.p12"));
  s.SetCertificatePassword(TTestPki::kPassword);
  s.SetXmlElement(aElement);
  return vexa;
}

// The first match in the text wins and the name is not anchored, so "Id" would also match the end
// of a longer attribute name. The name becomes part of the pattern as it is, so it must hold no
// regex characters. An absent attribute gives an empty string, not a failure.
std::string Attr(const std::string& xml, const std::string& name) {
  std::smatch m;
  if (std::regex_search(xml, m, std::regex(name + "=\"([^\"]*)\""))) return m[1];
  return {};
}

class SignTest : public test::TempDirTest {
 protected:
  // The signature refers to its element by Id, and without a DTD xmlsec1 does not know which
  // attribute is an identifier. The --id-attr option tells it for one element name, so aIdElement
  // must be the signed element or the reference is not resolved.
  test::TRunResult Verify(const std::string& aXml, const std::string& aIdElement) {
    WriteFileBytes(Dir() + "signed.xml", aXml);
    return RunCommand("xmlsec1 --verify --trusted-pem " + Quote(TTestPki::Get().File("ca.pem")) +
                      " --id-attr:Id " + aIdElement + " " + Quote(Dir() + "signed.xml"));
  }
};

class SignFixtureTest : public SignTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // xmllint's error lines without the file name; empty when the file is valid.
  static std::string SchemaErrors(const std::string& aFile) {
    // xmllint starts an error line with the file path. Cutting the path off lets the errors of
    // original.xml and signed.xml be compared as text. The line number stays, and it agrees for
    // errors before the signature because both files hold the same bytes up to there.
    auto r = RunCommand("xmllint --noout --nonet --schema " +
                        Quote(test::SharedFile("schemas/PL_009_V4/nfe_v4.00.xsd")) + " " + Quote(aFile));
    // A valid file must return here: xmllint reports success in a line that also starts with the
    // path, which the loop below would take for an error.
    if (r.Exit == 0) return {};
    std::string out;
    for (const auto& line : SplitAny(r.Output, "\n"))
      if (line.find(aFile) == 0) out += line.substr(aFile.size()) + "\n";
    return out;
  }
};

TEST_P(SignFixtureTest, SignedNoteVerifiesValidatesAndKeepsEveryOtherByte) {
  const std::string note = test::UnsignedNFe(GetParam());
  const std::string id = Attr(note, "Id");
  // 47 is "NFe" plus the 44 digits of the access key. The test stops here if Attr found nothing or
  // some other attribute.
  ASSERT_EQ(id.size(), 47u);
  std::string signed_ = FileSigner()->SignXmlById(note, id);

  auto verify = Verify(signed_, "infNFe");
  EXPECT_EQ(verify.Exit, 0) << verify.Output;
  // The signed note meets the schema at least as well as the authorised
  // original (one public sample breaks a few item rules of the current schema,
  // and its own signature wraps the certificate).
  std::string xml = ReadFileBytes(test::SharedFile("fixtures/nfe/") + GetParam());
  // original.xml keeps the signature the note came with. The 6 is the length of "</NFe>", so the
  // closing tag is included and anything around the NFe element is left out.
  WriteFileBytes(Dir() + "original.xml",
                 xml.substr(xml.find("<NFe"), xml.find("</NFe>") + 6 - xml.find("<NFe")));
  auto original = SchemaErrors(Dir() + "original.xml");
  auto schema = SchemaErrors(Dir() + "signed.xml");
  // An error in the signed note passes only if the same line occurs among the errors of the
  // original. Errors that mention the Signature are refused just below even if the original has
  // them, because this signature is our own.
  for (const auto& line : SplitAny(schema, "\n")) EXPECT_NE(original.find(line), std::string::npos) << line;
  EXPECT_EQ(schema.find("Signature"), std::string::npos) << schema;
  if (std::string(GetParam()) != "mod55-nfe_5.xml") {
    EXPECT_EQ(schema, "") << schema;
  }

  // Nothing but the Signature is added, right after the signed element.
  const size_t cut = note.find("</infNFe>") + 9;
  // cut is the offset just past "</infNFe>", 9 characters long. The bytes before it, and those
  // after "</Signature>" (12 characters), must equal the note's, so a signer that rewrote blanks,
  // quotes or escapes elsewhere would fail here.
  ASSERT_EQ(signed_.substr(0, cut), note.substr(0, cut));
  const size_t sigEnd = signed_.find("</Signature>") + 12;
  EXPECT_EQ(signed_.substr(sigEnd), note.substr(cut));
  const std::string signature = signed_.substr(cut, sigEnd - cut);
  EXPECT_TRUE(signature.starts_with("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"))
      << signature.substr(0, 120);
  EXPECT_EQ(signature.find_first_of("\r\n\t"), std::string::npos) << "no line breaks inside the signature";
  EXPECT_EQ(signature.find("> "), std::string::npos);
  EXPECT_NE(signature.find("<Reference URI=\"#" + id + "\">"), std::string::npos);
  EXPECT_NE(signature.find(
                "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"),
            std::string::npos);
  EXPECT_NE(signature.find(
                "<Transforms><Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"),
            std::string::npos);

  // KeyInfo holds the signer's certificate and nothing else.
  std::string pem = ReadFileBytes(TTestPki::Get().File("client.pem"));
  // der holds base64 text, not binary: the PEM lines without their BEGIN and END markers, joined
  // into one run. The certificate in the signature must therefore be unwrapped as well.
  std::string der;
  for (const auto& line : SplitAny(pem, "\r\n"))
    if (line.find("-----") == std::string::npos) der += line;
  EXPECT_NE(signature.find("<KeyInfo><X509Data><X509Certificate>" + der +
                           "</X509Certificate></X509Data></KeyInfo>"),
            std::string::npos);

  // A changed byte of the note breaks the signature.
  std::string tampered = signed_;
  // The 5 skips "<nNF>" to reach the first digit. Swapping it for another digit keeps the text
  // well-formed, so 1687 becomes 9687 and the failure comes from the digest, not from parsing. A
  // leading 9 becomes 8, so the text does change.
  size_t digit = tampered.find("<nNF>") + 5;
  tampered[digit] = tampered[digit] == '9' ? '8' : '9';
  EXPECT_NE(Verify(tampered, "infNFe").Exit, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SignFixtureTest,
                         ::testing::Values("26180875335849000115550010000016871192213331-nfe.xml",
                                           "41170706117473000150550010000463202612756525-nfe.xml",
                                           "mod55-nfe_5.xml"));

TEST_F(SignTest, DeclarationIsKeptOnlyWhenGivenAndCompactNotesStayCompact) {
  std::string note = test::UnsignedNFe("mod55-nfe_5.xml");
  // The form the authorities receive: no blanks between elements.
  std::string compact = std::regex_replace(note, std::regex(">\\s+<"), "><");
  const std::string id = Attr(compact, "Id");
  auto signer = FileSigner();

  std::string plain = signer->SignXmlById(compact, id);
  EXPECT_TRUE(plain.starts_with("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"));
  EXPECT_TRUE(plain.ends_with("</Signature></NFe>"));
  EXPECT_EQ(plain.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Verify(plain, "infNFe").Exit, 0);

  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  std::string withDecl = signer->SignXmlById(decl + compact, "#" + id);  // a leading "#" is accepted
  // The signature covers infNFe and not the prolog, and the same key over the same bytes gives the
  // same signature, so the two results may differ by the declaration alone.
  EXPECT_EQ(withDecl, decl + plain);
}

TEST_F(SignTest, EventIsSignedInsideItsEnvelope) {
  std::string xml = ReadFileBytes(test::SharedFile("fixtures/events/proccce.xml"));
  size_t a = xml.find("<evento"), b = xml.find("</evento>") + 9;
  std::string evento = xml.substr(a, b - a);
  size_t s = evento.find("<Signature"), e = evento.find("</Signature>");
  // The event fixture comes already signed and must stay so: erase throws when "<Signature" is not
  // found.
  evento.erase(s, e + 12 - s);
  std::string signed_ = FileSigner("infEvento")->SignXmlById(evento, Attr(evento, "Id"));
  auto verify = Verify(signed_, "infEvento");
  EXPECT_EQ(verify.Exit, 0) << verify.Output;
  EXPECT_NE(signed_.find("</infEvento><Signature xmlns="), std::string::npos);
}

TEST_F(SignTest, RefusesWhatCannotBeSigned) {
  const std::string note =
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\">"
      "<ide/></infNFe></NFe>";
  struct Case {
    std::string xml, element, id, expected;
  } cases[] = {
      {"", "infNFe", "NFe1", "vazio"},
      {"<NFe><infNFe Id=\"NFe1\">", "infNFe", "NFe1", "XML a assinar inválido"},
      {note, "infNFe", "NFe2", "Elemento infNFe com Id \"NFe2\" não encontrado"},
      {note, "infEvento", "NFe1", "Elemento infEvento com Id \"NFe1\" não encontrado"},
      {"<infNFe Id=\"NFe1\"/>", "infNFe", "NFe1", "não pode ser a raiz"},
      {"<a><infNFe Id=\"X\"/><b Id=\"X\"/></a>", "infNFe", "X", "mais de um elemento"},
      {note, "infNFe", "", "Id do elemento a assinar não informado"},
      {[] {
         // The names a0 to a99999 are all different because a repeated attribute is malformed XML,
         // which would be refused as such before the limit on attributes is tested.
         std::string xml = "<NFe><infNFe Id=\"NFe1\"><ide";
         for (int i = 0; i < 100000; ++i) xml += " a" + std::to_string(i) + "=\"1\"";
         return xml + "/></infNFe></NFe>";
       }(),
       "infNFe", "NFe1", "atributos ou declarações de namespace demais"},
  };
  for (const auto& c : cases) {
    auto signer = FileSigner(c.element);
    // Only EkroVexaException counts as a refusal; another exception type leaves the loop and fails
    // the test.
    try {
      signer->SignXmlById(c.xml, c.id);
      ADD_FAILURE() << "no failure for " << c.xml;
    } catch (const EkroVexaException& e) {
      EXPECT_NE(e.Message().find(c.expected), std::string::npos) << e.Message();
    }
  }
}

TEST_F(SignTest, ExternalEntitiesAreNeverRead) {
  WriteFileBytes(Dir() + "secret.txt", "conteudo-secreto");
  const std::string xml = "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + Dir() +
                          "secret.txt\">]><a><infNFe Id=\"NFe1\"><b>&x;</b></infNFe></a>";
  // Two outcomes pass: a refusal, which leaves out empty, or a signed text without the contents of
  // the file.
  std::string out;
  try {
    out = FileSigner()->SignXmlById(xml, "NFe1");
  } catch (const EkroVexaException&) {
  }
  EXPECT_EQ(out.find("conteudo-secreto"), std::string::npos) << out;
}

TEST_F(SignTest, InstancesOnSeveralThreadsSignAtTheSameTime) {
  const std::string note = test::UnsignedNFe("41170706117473000150550010000463202612756525-nfe.xml");
  const std::string id = Attr(note, "Id");
  const std::string expected = FileSigner()->SignXmlById(note, id);
  std::vector<std::thread> threads;
  // One int for each thread, so the threads write to separate elements and need no lock; a
  // vector<bool> would pack them into shared bytes. The counts are read after the joins, and 10
  // means that each signature of that thread equalled the one made beforehand.
  std::vector<int> same(6, 0);
  for (size_t t = 0; t < same.size(); ++t)
    threads.emplace_back([&, t] {
      auto signer = FileSigner();
      for (int i = 0; i < 10; ++i) same[t] += signer->SignXmlById(note, id) == expected;
    });
  for (auto& t : threads) t.join();
  // RSA PKCS#1 v1.5 is deterministic: every copy is the same bytes.
  for (int n : same) EXPECT_EQ(n, 10);
  EXPECT_EQ(Verify(expected, "infNFe").Exit, 0);
}

}  // namespace
}  // namespace kro
