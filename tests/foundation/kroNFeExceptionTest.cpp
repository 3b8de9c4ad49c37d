/*
 * Checks that building one of these exceptions is what does the work: the constructor writes a log
 * line, publishes the object in FSingleton and calls OnError, whether or not the object is ever
 * thrown. The fixture pins the clock and the installed version, so the expected log text can be
 * compared byte for byte. Clock, version source, hook and singleton are shared by all tests, so
 * each test relies on TearDown to put them back. Later tests cover the warning added for an older
 * installed version and the scopes that silence all of these effects.
 */
#include "foundation/kroNFeException.h"

#include <gtest/gtest.h>

#include <thread>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro {
namespace {

// Base for every test here. The log is read back from Dir(), the temporary folder of the base
// fixture, so lines from one test never mix with those of another.
class ExceptionLogTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    // Encodes 9 March 2024, 14:05:33 and 7 milliseconds at 180 minutes behind UTC. Stamp() must
    // spell the same moment: day before month, milliseconds padded to three digits, no offset.
    SetClock([] { return TDateTime::Encode(2024, 3, 9, 14, 5, 33, 7, std::chrono::minutes(-180)); });
    // This equals the version that getVersaoVexaComponente reports, so by default no
    // incompatibility warning is appended and lines end right after the message.
    SetVexaInstalledVersionSource([] { return std::string("1.1.1.1111"); });
  }
  void TearDown() override {
    // Test hooks capture locals by reference. Left installed, the hook would touch dead variables
    // as soon as the next test built an exception.
    OnError = nullptr;
    SetClock(nullptr);
    SetVexaInstalledVersionSource(nullptr);
    test::TempDirTest::TearDown();
  }
  static std::string Stamp() { return "[09/03/2024 14:05:33:007] "; }
  // Gives the id of the calling thread, so it fits only lines for exceptions built on the test's
  // own thread.
  static std::string Tid() { return std::to_string(GetCurrentThreadId()); }
  // A file that was never created reads as an empty text. Tests that must tell the two apart ask
  // FileExists as well.
  std::string Log(const std::string& name = "nfe_exception.log") const {
    return FileExists(Dir() + name) ? ReadFileBytes(Dir() + name) : std::string();
  }
};

TEST_F(ExceptionLogTest, LeafClassWritesOneLineBesideTheHost) {
  {
    // No throw is needed: the line is written by construction, and the scope ends before the log
    // is read.
    EkroNFeCheckParams e("x", "");
    EXPECT_STREQ(e.ClassName(), "EkroNFeCheckParams");
    EXPECT_EQ(e.Message(), "x");
  }
  EXPECT_EQ(Log(), Stamp() + Tid() + " - EkroNFeCheckParams : x\r\n");
  { EkroNFeCheckParams e("y"); }
  // The second exception appends. The first line stays untouched and each one closes with its own
  // CRLF.
  EXPECT_EQ(Log(), Stamp() + Tid() + " - EkroNFeCheckParams : x\r\n" + Stamp() + Tid() +
                       " - EkroNFeCheckParams : y\r\n");
}

TEST_F(ExceptionLogTest, LineCarriesTheIdOfTheThreadThatRaised) {
  std::uint32_t other = 0;
  std::thread t([&] {
    // Read inside the worker, since only there does the call give that thread's id. The join below
    // makes the value visible to the test thread.
    other = GetCurrentThreadId();
    EkroNFeConfigException e("from a worker", "");
  });
  t.join();
  // Without this check the test would prove nothing, as a logger that wrote the test thread's id
  // could still match.
  ASSERT_NE(other, GetCurrentThreadId());
  EXPECT_EQ(Log(), Stamp() + std::to_string(other) + " - EkroNFeConfigException : from a worker\r\n");
}

TEST_F(ExceptionLogTest, FormattingFormFillsTheMessage) {
  try {
    // The braced list fills the pattern before logging, so both Message() and the log line carry
    // "Arquivo a.xml" and not the raw pattern.
    throw EkroNFeCheckParams("Arquivo %s", {"a.xml"}, "");
  } catch (const EkroNFeException& e) {
    EXPECT_EQ(e.Message(), "Arquivo a.xml");
    EXPECT_STREQ(e.ClassName(), "EkroNFeCheckParams");
  }
  EXPECT_EQ(Log(), Stamp() + Tid() + " - EkroNFeCheckParams : Arquivo a.xml\r\n");

  // A pattern that does not fit its arguments keeps the failure readable.
  EkroNFeCheckTXT bad("Valor %d", {"abc"}, "");
  EXPECT_EQ(bad.Message(), "Valor %d");
}

TEST_F(ExceptionLogTest, FamiliesWriteTheirOwnFiles) {
  struct Case {
    // Held as a function so the exception is built only when the loop calls it, after the old log
    // files are gone.
    std::function<void()> raise;
    const char* file;
    const char* className;
  };
  const Case cases[] = {
      {[] { EkroNFeException e("m", ""); }, "nfe_exception.log", "EkroNFeException"},
      {[] { EkroNFeEventosException e("m", ""); }, "nfeeventos_exception.log", "EkroNFeEventosException"},
      {[] { EkroNFeEventosFusoHorarioInvalidException e("m", ""); }, "nfeeventos_exception.log",
       "EkroNFeEventosFusoHorarioInvalidException"},
      {[] { EkroNFeEventoDownloadLimitNotasException e("m", ""); }, "nfeeventos_exception.log",
       "EkroNFeEventoDownloadLimitNotasException"},
      {[] { EkroNFeConvTX2 e("m", ""); }, "nfe_exception.log", "EkroNFeConvTX2"},
      {[] { EkroNfeDataSetStateException e("m", ""); }, "nfe_exception.log", "EkroNfeDataSetStateException"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    // Both files are removed before each case. Lines are appended, so a leftover from the previous
    // case would break the exact comparison and the check that the other file is absent.
    DeleteFile(Dir() + "nfe_exception.log");
    DeleteFile(Dir() + "nfeeventos_exception.log");
    c.raise();
    // The file of the opposite family. For EkroNFeEventosException the line belongs in
    // nfeeventos_exception.log, so nfe_exception.log must not appear.
    std::string other =
        std::string(c.file) == "nfe_exception.log" ? "nfeeventos_exception.log" : "nfe_exception.log";
    EXPECT_EQ(Log(c.file), Stamp() + Tid() + " - " + c.className + " : m\r\n");
    EXPECT_FALSE(FileExists(Dir() + other));
  }
}

TEST_F(ExceptionLogTest, ClassesSitUnderTheirFamilies) {
  // Handlers of a family catch its descendants.
  try {
    // Caught through an intermediate class, yet ClassName() still names the class that was raised,
    // because the handler takes a reference and nothing is sliced.
    throw EkroDataSetFieldNotFoundException("f", "");
  } catch (const EkroNFeDataSetException& e) {
    EXPECT_STREQ(e.ClassName(), "EkroDataSetFieldNotFoundException");
  }
  try {
    throw EkroNFeEventoDownloadLimitNotasException("l", "");
  } catch (const EkroNFeEventoDownloadNFeException& e) {
    EXPECT_STREQ(e.ClassName(), "EkroNFeEventoDownloadLimitNotasException");
  }
  static_assert(std::is_base_of_v<EkroNFeException, EkroNFeDataSetException>);
  static_assert(std::is_base_of_v<EkroNFeEventosException, EkroNFeEventoDownloadNFeException>);
  // The event family is a sibling of EkroNFeException, not a descendant. A handler for
  // EkroNFeException lets event failures pass; code that wants both must catch EkroException.
  static_assert(!std::is_base_of_v<EkroNFeException, EkroNFeEventosException>);
  static_assert(std::is_base_of_v<EkroNFeDataSetException, EkroNfeDataSetConfigException>);
  static_assert(std::is_base_of_v<EkroException, EkroNFeEventosException>);
  static_assert(std::is_base_of_v<Exception, EkroException>);
}

TEST_F(ExceptionLogTest, PlainBaseWritesNoLineButFiresTheHook) {
  std::string seen;
  // Each call overwrites the text, so in the end it holds the last exception built.
  OnError = [&](EkroException& e) { seen = std::string(e.ClassName()) + ":" + e.Message(); };
  {
    EkroException e("plain", "");
    EXPECT_EQ(FSingleton.load(), &e);
    // Built while e is still alive. Both are destroyed at the end of the block, f first, after
    // which the singleton must be null again.
    EkroException f("fmt %s", {"ok"}, "");
    EXPECT_EQ(f.Message(), "fmt ok");
  }
  EXPECT_EQ(FSingleton.load(), nullptr);
  // The hook ran for e and then for f, so "EkroException:plain" has been replaced by the text of
  // f.
  EXPECT_EQ(seen, "EkroException:fmt ok");
  EXPECT_FALSE(FileExists(Dir() + "nfe_exception.log"));
  EXPECT_FALSE(FileExists(Dir() + "nfeeventos_exception.log"));
}

TEST_F(ExceptionLogTest, HookRunsAfterTheLineWithTheExceptionInFlight) {
  std::string logAtHook;
  const EkroException* atHook = nullptr;
  OnError = [&](EkroException& e) {
    // Reads the file from inside the hook. If the line were written after the hook ran, this would
    // be empty and the last comparison would fail.
    logAtHook = Log();
    atHook = FSingleton.load();
    EXPECT_EQ(atHook, &e);
    EXPECT_STREQ(e.ClassName(), "EkroNFeRuleException");
  };
  try {
    throw EkroNFeRuleException("regra", "");
  } catch (const EkroException& e) {
    // A temporary in a throw expression is built directly as the exception object, so the address
    // seen by the hook and the one in the handler are the same.
    EXPECT_EQ(FSingleton.load(), &e);
    EXPECT_EQ(atHook, &e);
  }
  EXPECT_EQ(FSingleton.load(), nullptr);
  EXPECT_EQ(logAtHook, Stamp() + Tid() + " - EkroNFeRuleException : regra\r\n");
}

TEST_F(ExceptionLogTest, SingletonFollowsACopyThrownFromANamedObject) {
  try {
    EkroNFeCheckParams named("n", "");
    // Throwing a named object copies or moves it into the exception object, and the local is then
    // destroyed while the handler runs. The singleton must point at the object in flight and must
    // not be cleared by the end of the local.
    throw named;
  } catch (const EkroNFeCheckParams& e) {
    EXPECT_EQ(FSingleton.load(), &e);
    EXPECT_EQ(e.Message(), "n");
  }
  EXPECT_EQ(FSingleton.load(), nullptr);
  // The copy is the same failure: one line.
  EXPECT_EQ(Log(), Stamp() + Tid() + " - EkroNFeCheckParams : n\r\n");
}

TEST_F(ExceptionLogTest, UnwritableLogFolderDoesNotReplaceTheException) {
  // A plain file under this name makes "notafolder/" impossible to open as a folder. The second
  // path fails in another way, because its parents do not exist.
  WriteFileBytes(Dir() + "notafolder", "x");
  int hooks = 0;
  OnError = [&](EkroException&) { ++hooks; };
  for (const std::string& folder : {Dir() + "notafolder/", Dir() + "missing/deeper/"}) {
    SCOPED_TRACE(folder);
    try {
      throw EkroNFeSchemaNotFoundException("esquema", folder);
    } catch (const EkroNFeSchemaNotFoundException& e) {
      EXPECT_EQ(e.Message(), "esquema");
    } catch (...) {
      ADD_FAILURE() << "another exception replaced the one raised";
    }
  }
  // One call for each folder: the hook still fires when the line could not be written.
  EXPECT_EQ(hooks, 2);
  // Logging does not create missing folders, so the caller has to provide them.
  EXPECT_FALSE(DirectoryExists(Dir() + "missing"));
}

TEST_F(ExceptionLogTest, LogFolderIsTheOneHandedIn) {
  // Created beforehand because the logger will not do it.
  ForceDirectories(Dir() + "LogErro");
  // Folders come with or without the closing separator, in either spelling.
  { EkroNFeLogException e("a", Dir() + "LogErro\\"); }
  { EkroNFeLogException e("b", Dir() + "LogErro"); }
  EXPECT_EQ(ReadFileBytes(Dir() + "LogErro/nfe_exception.log"),
            Stamp() + Tid() + " - EkroNFeLogException : a\r\n" + Stamp() + Tid() +
                " - EkroNFeLogException : b\r\n");
  EXPECT_FALSE(FileExists(Dir() + "nfe_exception.log"));
}

// Failures made ahead of their turn leave no line, no hook call and no
// singleton, in nested scopes too; once the scopes end, failures log again.
TEST_F(ExceptionLogTest, FailuresMadeAheadOfTheirTurnLeaveNoTrace) {
  int hooks = 0;
  OnError = [&](EkroException&) { ++hooks; };
  {
    // The scopes nest. When the inner one ends, the outer one must still silence "depois do
    // interno", which a plain on/off flag reset by the inner destructor would not do.
    TkroFalhasAntecipadas fora;
    { EkroNFeCheckParams e("antes", ""); }
    {
      TkroFalhasAntecipadas dentro;
      try {
        throw EkroNFeRuleException("regra", "");
      } catch (const EkroException& e) {
        // Only the side effects are silenced. The exception is still thrown and caught with its
        // message intact.
        EXPECT_EQ(e.Message(), "regra");
        EXPECT_EQ(FSingleton.load(), nullptr);
      }
    }
    { EkroNFeCheckParams e("depois do interno", ""); }
  }
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(Log(), "");
  { EkroNFeCheckParams e("na vez", ""); }
  // Only "na vez", built after both scopes ended, reached the hook.
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(Log(), Stamp() + Tid() + " - EkroNFeCheckParams : na vez\r\n");
}

struct VersionCase {
  const char* installed;
  // Whether the installed version counts as older than the component's 1.1.1.1111.
  bool reported;
};

class ExceptionVersionTest : public ExceptionLogTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ExceptionVersionTest, OlderInstalledLayerIsWarnedInTheLineOnly) {
  const VersionCase& c = GetParam();
  std::string installed = c.installed;
  // Replaces the source set by SetUp. The text is captured by value, so the lambda does not depend
  // on this function's locals.
  SetVexaInstalledVersionSource([installed] { return installed; });
  EXPECT_EQ(EkroException::getVersaoVexaComponente(), "1.1.1.1111");
  EXPECT_EQ(EkroException::getVersaoVexaInstalada(), installed);
  EXPECT_EQ(EkroException::getVersaoVexaIncompativel(), c.reported);
  {
    EkroNFeCheckParams e("x", "");
    // The warning goes into the log only. Whoever shows Message() to a user sees the plain text.
    EXPECT_EQ(e.Message(), "x");
  }
  std::string warning =
      " A versão da Vexa está incompatível, Componente = 1.1.1.1111 Máquina = " + installed +
      ", para mais informações: " + GetVexaHelpAddress();
  // The warning text is built in every case, compatible or not. The caller decides with
  // getVersaoVexaIncompativel whether to use it.
  EXPECT_EQ(EkroException::getMensagemVexaIncompativel(), warning);
  EXPECT_EQ(Log(), Stamp() + Tid() + " - EkroNFeCheckParams : x" + (c.reported ? warning : "") + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, ExceptionVersionTest,
                         ::testing::Values(VersionCase{"0.0.0.0", true}, VersionCase{"1.1.1.999", true},
                                           VersionCase{"1.1.1.1110", true}, VersionCase{"1.1.1.1111", false},
                                           VersionCase{"1.1.2.0", false}),
                         [](const auto& info) { return StringReplace(info.param.installed, ".", "_"); });

TEST_F(ExceptionLogTest, UnreadableInstalledVersionCountsAsMissing) {
  SetVexaInstalledVersionSource([]() -> std::string { throw std::runtime_error("no version block"); });
  EXPECT_EQ(EkroException::getVersaoVexaInstalada(), "0.0.0.0");
  SetVexaInstalledVersionSource([] { return std::string(); });
  EXPECT_EQ(EkroException::getVersaoVexaInstalada(), "0.0.0.0");
  EXPECT_TRUE(EkroException::getVersaoVexaIncompativel());
  // The version is read afresh for every line.
  { EkroNFeCheckParams e("x", ""); }
  SetVexaInstalledVersionSource([] { return std::string("1.1.1.1111"); });
  { EkroNFeCheckParams e("y", ""); }
  std::string log = Log();
  EXPECT_NE(log.find(" : x A versão da Vexa está incompatível"), std::string::npos);
  // The CRLF straight after "y" proves that the second line has no warning, though the first one
  // in the same file has.
  EXPECT_NE(log.find(" : y\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kro
