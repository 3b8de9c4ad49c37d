/*
 * Checks the telemetry recorder by sending events through GetTelemetria and reading back the daily
 * log files it appends to. The fixture replaces the clock with a fixed time, so file names and
 * timestamps can be compared exactly, and puts clock and recorder back afterwards because both are
 * shared by the whole process. Lines and Fields take a log apart again, which shows whether odd
 * values or concurrent writers have damaged its one-line, seven-field layout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "kroTestSupport.h"
#include "platform/base/kroVexaBase_Telemetria.h"

namespace kro::test {
namespace {

using namespace std::chrono_literals;

// Each line must end in a line feed: for "a\nb\n" start finishes at 4, the text's size. An
// unfinished last line fails the check and is left out of the result; empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the file ends inside a line";
  return lines;
}

// The piece after the last tab is added even when empty, so the count is always the number of tabs
// plus one.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0, end;
  while ((end = line.find('\t', start)) != std::string::npos) {
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

class Telemetria : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    At(TDateTime::Encode(2024, 3, 5, 14, 7, 9, 45, -180min));
  }
  void TearDown() override {
    SetClock(nullptr);
    SetTelemetria(nullptr);
    TempDirTest::TearDown();
  }
  // Captures the time by value because the clock function is called long after this method has
  // returned.
  void At(TDateTime when) {
    SetClock([when] { return when; });
  }
  static void Send(const std::string& folder, const std::string& event) {
    GetTelemetria()->Evento(folder, "", "12345678000195", "NFE", "FULL", event, "11.1.65.6282");
  }
};

TEST_F(Telemetria, OneLinePerEventInTheFileOfItsDay) {
  const std::string folder = Dir() + "diagnosticmode/nfe/";
  Send(folder, "StatusDoServico");
  // 23:30 at -03:00 is 02:30 UTC on the next day, yet the event belongs in the file of the 5th:
  // the local date picks the file.
  At(TDateTime::Encode(2024, 3, 5, 23, 30, 0, 0, -180min));  // already the 6th in UTC
  GetTelemetria()->Evento(folder, "", "", "NFE", "FULL", "EnviarNF.EkroNFeException", "11.1.65.6282");
  At(TDateTime::Encode(2024, 3, 6, 0, 0, 1, 0, -180min));
  Send(folder, "ConsultarNF");

  EXPECT_EQ(ReadFileBytes(folder + "telemetria-20240305.log"),
            "2024-03-05T14:07:09.045-03:00\t\t12345678000195\tNFE\tFULL\tStatusDoServico\t11.1.65.6282\n"
            "2024-03-05T23:30:00.000-03:00\t\t\tNFE\tFULL\tEnviarNF.EkroNFeException\t11.1.65.6282\n");
  EXPECT_EQ(ReadFileBytes(folder + "telemetria-20240306.log"),
            "2024-03-06T00:00:01.000-03:00\t\t12345678000195\tNFE\tFULL\tConsultarNF\t11.1.65.6282\n");
}

TEST_F(Telemetria, ValuesCannotBreakTheLine) {
  Send(Dir(), "Evento\tcom\r\nquebra");
  std::vector<std::string> lines = Lines(ReadFileBytes(Dir() + "telemetria-20240305.log"));
  ASSERT_EQ(lines.size(), 1u);
  std::vector<std::string> fields = Fields(lines[0]);
  ASSERT_EQ(fields.size(), 7u);
  // Each breaking character becomes one space, so the tab leaves one and the CR LF pair leaves
  // two.
  EXPECT_EQ(fields[5], "Evento com  quebra");
}

// The components pass the folder in their own form; relative ones, also with a
// leading separator, land under the host folder, which is created as needed.
TEST_F(Telemetria, FolderIsResolvedAndCreated) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\Log\\diagnosticmode\\nfe\\", "Log/diagnosticmode/nfe/"},
      {"logs\\diagnosticmode\\nfe\\", "logs/diagnosticmode/nfe/"},
      {"a/b", "a/b/"},
      {Dir() + "abs/diagnosticmode/nfe/", "abs/diagnosticmode/nfe/"},
  };
  for (const auto& [given, under] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(TkroTelemetria::ResolveFolder(given), Dir() + under);
    // The folder must be absent beforehand, or finding the file afterwards would not show that
    // sending created the path.
    ASSERT_FALSE(DirectoryExists(Dir() + under));
    Send(given, "Ping");
    EXPECT_TRUE(FileExists(Dir() + under + "telemetria-20240305.log"));
  }
  // Two leading separators mark a network path, which keeps its root instead of landing under the
  // host folder. It is only resolved here, not written to.
  EXPECT_EQ(TkroTelemetria::ResolveFolder("\\\\server\\share\\tel"), "//server/share/tel/");
}

TEST_F(Telemetria, ConcurrentEventsAreAllPresentAndWhole) {
  constexpr int kThreads = 8, kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) Send(Dir() + "tel", "T" + std::to_string(t) + "-" + std::to_string(i));
    });
  for (auto& th : threads) th.join();

  std::vector<std::string> lines = Lines(ReadFileBytes(Dir() + "tel/telemetria-20240305.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  // 2000 lines holding 2000 different event names mean that each event was written exactly once;
  // interleaved writes would show up below as a wrong field count or a damaged first or last
  // field.
  std::set<std::string> events;
  for (const auto& line : lines) {
    std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 7u) << line;
    ASSERT_EQ(f[0], "2024-03-05T14:07:09.045-03:00") << line;
    ASSERT_EQ(f[6], "11.1.65.6282") << line;
    events.insert(f[5]);
  }
  EXPECT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(Telemetria, AFolderOrFileThatCannotBeWrittenRaises) {
  // A plain file sits where a folder is needed, so creating the path has to fail.
  WriteFileBytes(Dir() + "plain", "x");
  EXPECT_THROW(Send(Dir() + "plain/sub/", "Ping"), EOSError);
  // The day's file name taken by a folder.
  ForceDirectories(Dir() + "busy/telemetria-20240305.log");
  EXPECT_THROW(Send(Dir() + "busy", "Ping"), EOSError);
}

class MockTelemetria : public ITelemetria {
 public:
  MOCK_METHOD(void, Evento,
              (const std::string&, const std::string&, const std::string&, const std::string&,
               const std::string&, const std::string&, const std::string&),
              (override));
};

TEST_F(Telemetria, TestsCanReplaceTheRecorder) {
  ITelemetria* own = GetTelemetria();
  ASSERT_NE(dynamic_cast<TkroTelemetria*>(own), nullptr);
  MockTelemetria mock;
  SetTelemetria(&mock);
  EXPECT_CALL(mock, Evento("f", "", "1", "NFE", "FULL", "Ping", "v"));
  GetTelemetria()->Evento("f", "", "1", "NFE", "FULL", "Ping", "v");
  // The mock is a local variable and the recorder is held by pointer, so it must be unset before
  // the test body ends. Passing null brings back the very same built-in object.
  SetTelemetria(nullptr);
  EXPECT_EQ(GetTelemetria(), own);
  // No folder "f" appears, which shows that the call reached the mock and not the file writer as
  // well.
  EXPECT_FALSE(DirectoryExists(Dir() + "f"));
}

}  // namespace
}  // namespace kro::test
