// Schema validation of the utilities object against the official packages,
// checked against xmllint's verdict on the same files.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kroNFeConsts.h"
#include "foundation/kroNFeException.h"
#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// Validates fiscal documents and small handmade ones, and checks both the outcome and the reported
// error lines. ValidateSchema is told the namespace and the schema file, while
// ValidateSchemaByDirectory gets a folder and picks the schema by the document's root. Both return
// true or raise, and the details are then read from ValidatorErrors(), which ErrorLines reduces to
// line numbers. Listener stands in for a web server, so that an attempt to fetch a schema would be
// noticed. The fixture's object keeps the errors of its last validation, so a test reads them
// before it validates again.
const char* kGoodNote = "fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml";
const char* kBadNote = "fixtures/nfe/mod55-nfe_5.xml";  // fails the package, as published

std::string Schemas() { return test::SharedFile("schemas/PL_009_V4/"); }

// The exit status is ignored on purpose of the callers: xmllint ends with an error status for an
// invalid note, and its output is what they need. If popen fails the result is empty, which the
// callers' assertions catch.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The line numbers at the start of each error line ("Line 185: ...").
std::set<int> ErrorLines(const std::string& errors) {
  // A set, so several errors on one line count once.
  std::set<int> lines;
  for (const std::string& l : SplitAny(errors, "\r\n"))
    if (StartsText("Line ", l)) lines.insert(std::atoi(l.c_str() + 5));
  return lines;
}

// A loopback port that records whether anybody connected to it.
class Listener {
 public:
  // Port 0, left by the zeroed address, makes the system choose a free port. The number exists
  // once bind is done, so getsockname reads it back afterwards.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // The port comes in network byte order and must be converted before it goes into an address
    // text.
    port_ = ntohs(a.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Listener() { ::close(fd_); }
  int Port() const { return port_; }
  // A connection completes in the listen queue without anyone accepting it, so this can be asked
  // afterwards. The socket is non-blocking, so accept fails at once when nobody came. A hit is
  // taken from the queue, and a second call reports the next connection, not the same one.
  bool Contacted() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return false;
    ::close(c);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class VexaUtilsSchema : public test::TempDirTest {
 protected:
  TkroVexaUtils U;
};

TEST_F(VexaUtilsSchema, SampleNoteValidatesByFileAndByFolder) {
  const std::string note = ReadFileBytes(test::SharedFile(kGoodNote));
  // xmllint writes its verdict to standard error. Without 2>&1 the captured text would be empty.
  ASSERT_NE(Shell("xmllint --noout --nonet --schema '" + Schemas() + "procNFe_v4.00.xsd' '" +
                  test::SharedFile(kGoodNote) + "' 2>&1"),
            "");  // xmllint is there and says something
  EXPECT_TRUE(U.ValidateSchema(note, NFeNamespace, Schemas() + "procNFe_v4.00.xsd"));
  EXPECT_EQ(U.ValidatorErrors(), "");
  EXPECT_TRUE(U.ValidateSchemaByDirectory(note, Schemas()));  // picks procNFe for nfeProc
  // The signed note alone, by the schema of its root.
  std::string nfe;
  // XPath 1.0 has no default namespace, so the element needs a prefix that is bound in
  // NFeXPathNamespace. The check is an ASSERT because the next two calls use the extracted text,
  // which has to declare its namespace itself to pass.
  ASSERT_TRUE(U.XPathSelectSingleNode(note, ".//vlx:NFe", nfe, NFeXPathNamespace, false));
  EXPECT_TRUE(U.ValidateSchema(nfe, NFeNamespace, Schemas() + "nfe_v4.00.xsd"));
  EXPECT_TRUE(U.ValidateSchemaByDirectory(nfe, Schemas()));
  // An event document too.
  EXPECT_TRUE(U.ValidateSchemaByDirectory(
      ReadFileBytes(test::SharedFile(
          "fixtures/events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml")),
      Schemas()));
}

TEST_F(VexaUtilsSchema, InvalidNotesRaiseWithOneLinePerErrorAndItsLine) {
  // The published sample that fails: the same lines as xmllint reports.
  const std::string bad = ReadFileBytes(test::SharedFile(kBadNote));
  std::string lint = Shell("xmllint --noout --nonet --schema '" + Schemas() + "procNFe_v4.00.xsd' '" +
                           test::SharedFile(kBadNote) + "' 2>&1");
  std::set<int> lintLines;
  for (const std::string& l : SplitAny(lint, "\n")) {
    // xmllint starts an error with the file name and the line, as in "x.xml:185:". The marker has
    // five characters, so p + 5 is the first digit. The closing verdict has no colon after the
    // name and is skipped.
    auto p = l.find(".xml:");
    if (p != std::string::npos) lintLines.insert(std::atoi(l.c_str() + p + 5));
  }
  // If xmllint reported no line, the comparison below would have nothing to compare with.
  ASSERT_FALSE(lintLines.empty()) << lint;
  try {
    U.ValidateSchema(bad, NFeNamespace, Schemas() + "procNFe_v4.00.xsd");
    ADD_FAILURE() << "no exception";
  } catch (const EkroVexaSchemaValidationException& e) {
    EXPECT_EQ(e.Message().rfind("Validation Error", 0), 0u) << e.Message();
  }
  EXPECT_EQ(ErrorLines(U.ValidatorErrors()), lintLines) << U.ValidatorErrors();
  // The sets are equal already, so an equal count also shows that no line number is reported twice
  // for this sample.
  EXPECT_EQ(SplitAny(U.ValidatorErrors(), "\n").size(), lintLines.size());

  // A good note altered on two known lines.
  std::string note = ReadFileBytes(test::SharedFile(kGoodNote));
  std::vector<std::string> lines = SplitAny(note, "\n");
  int cUF = 0, nNF = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Keeps the first hit, and adds 1 because the index starts at 0 while reported lines start at
    // 1. Zero therefore means not found yet.
    if (!cUF && lines[i].find("<cUF>26</cUF>") != std::string::npos) cUF = static_cast<int>(i) + 1;
    if (!nNF && lines[i].find("<nNF>") != std::string::npos) nNF = static_cast<int>(i) + 1;
  }
  // Both replacements stay within their line, so the numbers found above remain valid for the
  // altered text.
  std::string altered = StringReplace(note, "<cUF>26</cUF>", "<cUF>XX</cUF>", TReplaceFlag::None);
  altered = StringReplace(altered, "<nNF>1687</nNF>", "<nNF>abc</nNF>", TReplaceFlag::None);
  EXPECT_THROW(U.ValidateSchemaByDirectory(altered, Schemas()), EkroVexaSchemaValidationException);
  std::set<int> got = ErrorLines(U.ValidatorErrors());
  // Both altered lines must be among the errors. Further errors are allowed, so the sets are not
  // compared for equality.
  EXPECT_TRUE(got.count(cUF) && got.count(nNF)) << U.ValidatorErrors();

  // A later success clears the list.
  EXPECT_TRUE(U.ValidateSchema(note, NFeNamespace, Schemas() + "procNFe_v4.00.xsd"));
  EXPECT_EQ(U.ValidatorErrors(), "");

  // Text that is no XML at all.
  EXPECT_THROW(U.ValidateSchema("<nfeProc><x></nfeProc>", NFeNamespace, Schemas() + "procNFe_v4.00.xsd"),
               EkroVexaSchemaValidationException);
  // A parse error goes into the same list, in the same form and with the same exception type as a
  // schema error.
  EXPECT_EQ(U.ValidatorErrors().rfind("Line 1: ", 0), 0u) << U.ValidatorErrors();
}

TEST_F(VexaUtilsSchema, WrongSchemaNamesAreReported) {
  const std::string note = ReadFileBytes(test::SharedFile(kGoodNote));
  // A missing file, a missing folder and a folder without a schema for the root element all raise
  // the not-found exception.
  EXPECT_THROW(U.ValidateSchema(note, NFeNamespace, Schemas() + "nothere_v4.00.xsd"),
               EkroVexaSchemaNotFoundException);
  EXPECT_THROW(U.ValidateSchemaByDirectory(note, Dir() + "nofolder"), EkroVexaSchemaNotFoundException);
  EXPECT_THROW(U.ValidateSchemaByDirectory("<unknown xmlns=\"urn:x\"/>", Schemas()),
               EkroVexaSchemaNotFoundException);
  // Here the schema file exists but belongs to another namespace, which counts as a failed
  // validation and not as a missing schema.
  EXPECT_THROW(U.ValidateSchema(note, "urn:other", Schemas() + "procNFe_v4.00.xsd"),
               EkroVexaSchemaValidationException);
  // Relative names are taken from the host folder.
  std::filesystem::copy(Schemas(), Dir() + "Esquemas");
  // The schemas were copied below Dir(), so the name with a backslash has to resolve to Dir() plus
  // Esquemas/procNFe_v4.00.xsd.
  EXPECT_TRUE(U.ValidateSchema(note, NFeNamespace, "Esquemas\\procNFe_v4.00.xsd"));
  EXPECT_TRUE(U.ValidateSchemaByDirectory(note, "Esquemas\\"));
  // The file name is matched without regard to case.
  EXPECT_TRUE(U.ValidateSchema(note, NFeNamespace, Schemas() + "PROCNFE_V4.00.XSD"));
}

TEST_F(VexaUtilsSchema, SchemaLocationsAreNeverFetched) {
  // Created first because the addresses below need its port, and kept open until the end so that a
  // late attempt would be seen too.
  Listener server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  // The document names its schema by a web address: the local file of that name is used.
  std::string note = ReadFileBytes(test::SharedFile(kGoodNote));
  // Adds a schemaLocation pair to the root: the namespace, then an address on the listener that
  // ends in a file name present in the schema folder.
  note =
      StringReplace(note, "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"",
                    "<nfeProc xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\""
                    "http://www.portalfiscal.inf.br/nfe " +
                        url + "procNFe_v4.00.xsd\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"",
                    TReplaceFlag::None);
  EXPECT_TRUE(U.ValidateSchemaByDirectory(note, Schemas()));
  EXPECT_TRUE(U.ValidateSchema(note, NFeNamespace, Schemas() + "procNFe_v4.00.xsd"));

  // A schema whose import names a web address: read from the folder when the
  // file is there, refused (not fetched) when it is not.
  ForceDirectories(Dir() + "xsd");
  // Element m has its type in another namespace, so this schema cannot be used unless the import
  // is resolved.
  WriteFileBytes(
      Dir() + "xsd/main.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:t=\"urn:t\" targetNamespace=\"urn:m\">"
      "<xs:import namespace=\"urn:t\" schemaLocation=\"" +
          url + "types.xsd\"/><xs:element name=\"m\" type=\"t:T\"/></xs:schema>");
  // Lies beside main.xsd under the last part of the imported address. It makes T an xs:int, so 12
  // passes and x fails below.
  WriteFileBytes(Dir() + "xsd/types.xsd",
                 "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\">"
                 "<xs:simpleType name=\"T\"><xs:restriction base=\"xs:int\"/></xs:simpleType></xs:schema>");
  WriteFileBytes(
      Dir() + "xsd/alone.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:t=\"urn:t\" targetNamespace=\"urn:a\">"
      "<xs:import namespace=\"urn:t\" schemaLocation=\"" +
          url + "absent.xsd\"/><xs:element name=\"a\" type=\"t:T\"/></xs:schema>");
  EXPECT_TRUE(U.ValidateSchema("<m xmlns=\"urn:m\">12</m>", "urn:m", Dir() + "xsd/main.xsd"));
  // The failure shows that the imported type was really read. Had the import been skipped, x could
  // not be told from 12.
  EXPECT_THROW(U.ValidateSchema("<m xmlns=\"urn:m\">x</m>", "urn:m", Dir() + "xsd/main.xsd"),
               EkroVexaSchemaValidationException);
  // The value 1 would fit, but without absent.xsd the type T is undefined and the schema unusable.
  // This is raised as a validation failure, not as a missing schema.
  EXPECT_THROW(U.ValidateSchema("<a xmlns=\"urn:a\">1</a>", "urn:a", Dir() + "xsd/alone.xsd"),
               EkroVexaSchemaValidationException);
  // Asked last, because connections wait in the queue and one check then covers every validation
  // above.
  EXPECT_FALSE(server.Contacted());
}

TEST_F(VexaUtilsSchema, ObjectsOnSeveralThreadsShareTheCompiledSchemas) {
  const std::string good = ReadFileBytes(test::SharedFile(kGoodNote));
  const std::string bad = ReadFileBytes(test::SharedFile(kBadNote));
  std::vector<std::thread> threads;
  // Sized before the threads start, so each can write its own element without a lock. A thread
  // that stores nothing leaves -1.
  std::vector<int> results(6, -1);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own object because the error list is kept per object. What they share
      // lies behind it.
      TkroVexaUtils own;
      int ok = 0;
      for (int i = 0; i < 4; ++i) {
        try {
          // An odd t + i takes the bad note and an even one the good note. Thread 1 runs bad,
          // good, bad, good while thread 0 runs the opposite, so both kinds overlap.
          own.ValidateSchemaByDirectory((t + i) % 2 ? bad : good, Schemas());
          ok += (t + i) % 2 ? 0 : 1;
        } catch (const EkroVexaSchemaValidationException&) {
          // A bad note counts when it raises and a good one when it returns, so four rounds with
          // the right outcome give 4.
          ok += (t + i) % 2 ? 1 : 0;
        }
      }
      results[t] = ok;
    });
  }
  // Results may be read only after the join, when no thread writes to them any more.
  for (auto& th : threads) th.join();
  for (int r : results) EXPECT_EQ(r, 4);
}

}  // namespace
}  // namespace kro
