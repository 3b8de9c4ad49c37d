// Text helpers, certificate-kind texts and the exception log.
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "kroCLeTestSupport.h"

namespace kro::test {
namespace {

using cle::TkroCLeXMLUtils;

// A missing tag and an empty one can't be told apart by the result: GetValueTag gives an empty
// string and doesn't throw when the text has no cStat.
TEST(CleXmlUtils, PlainTextHelpers) {
  EXPECT_EQ(TkroCLeXMLUtils::GetValueTag("cStat", "<r><cStat>129</cStat></r>"), "129");
  EXPECT_EQ(TkroCLeXMLUtils::GetValueTag("cStat", "<r><xMotivo>x</xMotivo></r>"), "");
  // The ampersand is escaped even where it already starts an entity, so "&lt;" comes out as
  // "&amp;lt;". Text that merely looks escaped therefore survives a round trip.
  EXPECT_EQ(TkroCLeXMLUtils::EscapeXml("a &lt; \"b\" 'c' <d>"),
            "a &amp;lt; &quot;b&quot; &apos;c&apos; &lt;d&gt;");
  // Unescaping takes off one level only. If the result were scanned again, "&amp;lt;" would end up
  // as "<" instead of "&lt;".
  EXPECT_EQ(TkroCLeXMLUtils::UnEscapeXml("&amp;lt;"), "&lt;");
  const std::string s = "x < y & \"z\" 'w'";
  EXPECT_EQ(TkroCLeXMLUtils::UnEscapeXml(TkroCLeXMLUtils::EscapeXml(s)), s);
}

TEST(CleXmlUtils, AnswerUnwrappedFromEachForm) {
  const std::string ret =
      "<retCadCLe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><cStat>129</cStat></retCadCLe>";
  struct {
    const char* forma;
    std::string conteudo;
  } casos[] = {
      {"plain", ret},
      {"cdata", "<![CDATA[" + ret + "]]>"},
      {"escaped inside its carrier",
       "<r>" +
           StringReplace(StringReplace(ret, "<", "&lt;", TReplaceFlag::ReplaceAll), ">", "&gt;",
                         TReplaceFlag::ReplaceAll) +
           "</r>"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.forma);
    std::string got = TkroCLeXMLUtils::ExtractEscapedContent(c.conteudo);
    // For the escaped form only the first ret.size() characters are compared; what the carrier
    // leaves after them is not checked. The plain and CDATA forms must match in full.
    if (std::string(c.forma) == "escaped inside its carrier") got = got.substr(0, ret.size());
    EXPECT_EQ(got, ret);
  }
  // The line break after the declaration goes with it, so the result starts at the root element.
  // An opening tag alone gives an empty string.
  EXPECT_EQ(TkroCLeXMLUtils::RemoveHeaderXml("<?xml version=\"1.0\"?>\n<a><b>1</b></a>"), "<a><b>1</b></a>");
  EXPECT_EQ(TkroCLeXMLUtils::RemoveHeaderXml("<a>"), "");
}

TEST(CleXmlUtils, CountsAndPicksBatchesOfTheNFeNamespace) {
  const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
  // The third enviCLe carries no namespace and must stay out of both the count and the index.
  // Positions start at 0, so 1 picks the batch with <n>2</n>, and 2 is already past the end and
  // gives an empty string.
  const std::string lote = "<l><enviCLe " + ns + "><n>1</n></enviCLe><enviCLe " + ns +
                           "><n>2</n></enviCLe><enviCLe><n>alheio</n></enviCLe></l>";
  EXPECT_EQ(TkroCLeXMLUtils::GetNumNotas(lote), 2);
  EXPECT_NE(TkroCLeXMLUtils::getNotaXPath(1, "enviCLe", lote).find("<n>2</n>"), std::string::npos);
  EXPECT_EQ(TkroCLeXMLUtils::getNotaXPath(2, "enviCLe", lote), "");
  // Text that can't be parsed counts as zero batches instead of raising.
  EXPECT_EQ(TkroCLeXMLUtils::GetNumNotas("não é xml"), 0);
}

TEST(CleXmlUtils, CertificateKindTexts) {
  EXPECT_EQ(cle::StrToTipoCertificado("smartcard"), TCertificadoKind::ckSmartCard);
  EXPECT_EQ(cle::StrToTipoCertificado(""), TCertificadoKind::ckFile);
  EXPECT_EQ(cle::StrToTipoCertificado("outro"), TCertificadoKind::ckFile);
  // Unknown text falls back to ckFile, so for the other four kinds this round trip fails if the
  // two functions disagree on a text.
  for (auto k : {TCertificadoKind::ckMemory, TCertificadoKind::ckLocalMachine, TCertificadoKind::ckFile,
                 TCertificadoKind::ckActiveDiretory, TCertificadoKind::ckSmartCard})
    EXPECT_EQ(cle::StrToTipoCertificado(cle::TipoCertificadoToString(k)), k);
}

class CleExceptionLog : public TempDirTest {
 protected:
  // getline drops the line feed only, so each entry keeps the carriage return that the tests below
  // look for. A log that doesn't exist gives an empty list.
  std::vector<std::string> Lines() {
    std::ifstream in(Dir() + "cle_exception.log");
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

// The objects are only constructed, not thrown: the line is written by the constructor.
// EkroException leaves none, which is why three objects give two lines.
TEST_F(CleExceptionLog, CreateAndCreateFmtLinesAndTheUnloggedBase) {
  cle::EkroCLeException a("primeira");
  cle::EkroCLeAddressException b("Servidor para %s não definido no arquivo: %s", {"CleCadastro", "x.ini"});
  cle::EkroException c("não registra");
  EXPECT_STREQ(b.ClassName(), "EkroCLeAddressException");
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string tid = IntToStr(GetCurrentThreadId());
  // The spacing is part of the format: two blanks follow the hyphen for a plain message, and one
  // for a message built from a format and arguments.
  EXPECT_NE(lines[0].find("] " + tid + " -  EkroCLeException : primeira\r"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("] " + tid +
                          " - EkroCLeAddressException : Servidor para CleCadastro não definido no "
                          "arquivo: x.ini\r"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[0][0], '[');
}

// Eight threads of 50 exceptions must give exactly 400 lines, and each must hold the whole
// 4000-character message directly followed by its carriage return. A write torn by another thread
// would break the count or the match.
TEST_F(CleExceptionLog, LinesOfManyThreadsNeverInterleave) {
  const std::string longa(4000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) cle::EkroCLeException e(longa);
    });
  for (auto& t : threads) t.join();
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& l : lines) ASSERT_NE(l.find(" : " + longa + "\r"), std::string::npos);
}

TEST_F(CleExceptionLog, AnUnwritableLogDoesNotReplaceTheException) {
  // With a folder at that path the log can't be opened for writing, and the thrown exception must
  // still reach the caller with its own text.
  std::filesystem::create_directory(Dir() + "cle_exception.log");  // a folder where the file would be
  EXPECT_EQ(MessageOf<cle::EkroCLeException>([] { throw cle::EkroCLeException("ainda esta"); }),
            "ainda esta");
}

}  // namespace
}  // namespace kro::test
