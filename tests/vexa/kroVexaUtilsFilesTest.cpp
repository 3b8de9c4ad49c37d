// Files, paths and logs of the utilities object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "foundation/kroNFeException.h"
#include "kroTestSupport.h"
#include "platform/vcl/kroVclDateTime.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// Drives the disk side of the utilities object: log names and log files, text files, path
// expansion and the temporary folder. Files are made below Dir() and mostly read back as raw
// bytes, so that line ends and encodings are compared as written. The clock set by SetClock is
// shared state outside the fixture, so TearDown drops a frozen one before the base class cleans
// up, and the next test does not inherit it. The log callbacks belong to the fixture's own object
// and go away with it.
class VexaUtilsFiles : public test::TempDirTest {
 protected:
  void TearDown() override {
    SetClock(nullptr);
    test::TempDirTest::TearDown();
  }
  TkroVexaUtils U;
};

TEST_F(VexaUtilsFiles, LogFileNamesAreUniqueAndCannotLeaveTheFolder) {
  SetClock([] { return TDateTime::Encode(2024, 1, 31, 14, 22, 33, 123, std::chrono::minutes(-180)); });
  std::set<std::string> names;
  // With the clock frozen the names can differ only in the part after the time. The set drops
  // duplicates, so its size shows whether one came twice.
  for (int i = 0; i < 2000; ++i) names.insert(U.GetLogFileName("env-lot", "123"));
  EXPECT_EQ(names.size(), 2000u);  // one frozen millisecond
  const std::string name = *names.begin();
  // The name starts with the id, then the local date and time down to the millisecond: 2024-01-31
  // 14:22:33.123 becomes 20240131142233123.
  EXPECT_EQ(name.rfind("123-20240131142233123-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 12), "-env-lot.xml");

  // Ids with parent folders, both kinds of slash, reserved characters, control characters and
  // excessive length.
  const std::string hostile[] = {
      "../../etc/passwd",           "..\\..\\win.ini", "/abs/path", "a:b*c?\"<>|", "..", "x\n\ty",
      std::string(400, 'k') + "/.."};
  for (const std::string& id : hostile) {
    std::string n = U.GetLogFileName("sta", id);
    EXPECT_EQ(n.find('/'), std::string::npos) << n;
    EXPECT_EQ(n.find('\\'), std::string::npos) << n;
    EXPECT_EQ(n.find(".."), std::string::npos) << n;
    EXPECT_EQ(n.find_first_of("\n\t:*?\"<>|"), std::string::npos) << n;
    EXPECT_LT(n.size(), 200u);
    EXPECT_EQ(n.substr(n.size() - 8), "-sta.xml");
  }
  // A long accented id is cut between characters, never inside one.
  std::string cut = U.GetLogFileName("sta", std::string(99, 'a') + "ção");
  // After 99 letters the two bytes of the first accented one are bytes 100 and 101, so a plain cut
  // at 100 bytes would leave half a character.
  EXPECT_TRUE(IsValidUtf8(cut));
  // Without an id the name starts directly with the time, with no dash before it. The nine
  // characters are the date and the first digit of hour 14.
  EXPECT_EQ(U.GetLogFileName("ped-sit", "").substr(0, 9), "202401311");
}

TEST_F(VexaUtilsFiles, LogWritesWhenSavingIsOnAndAlwaysReportsTheContent) {
  std::vector<std::string> onLog, onContent;
  // Both callbacks join their arguments with '|', so one string comparison checks the values and
  // their order.
  U.OnLog = [&](const std::string& n, const std::string& id, const std::string& f) {
    onLog.push_back(n + "|" + id + "|" + f);
  };
  U.OnLogContent = [&](const std::string& n, const std::string& id, const std::string& f,
                       const std::string& c) { onContent.push_back(n + "|" + id + "|" + f + "|" + c); };
  EXPECT_TRUE(U.SaveLogToFile());
  // Neither folder exists yet, so Log has to create both levels.
  const std::string folder = Dir() + "logs/deep";
  U.Log("a\nb\r\nc", "rec", "42", "my-rec.xml", folder);
  // In the file LF and CRLF both become CRLF, and one is added at the end. The content callback
  // below gets the text unchanged.
  EXPECT_EQ(ReadFileBytes(folder + "/my-rec.xml"), "a\r\nb\r\nc\r\n");
  ASSERT_EQ(onLog.size(), 1u);
  // OnLog gets the full path, OnLogContent the bare file name.
  EXPECT_EQ(onLog[0], "rec|42|" + folder + "/my-rec.xml");
  ASSERT_EQ(onContent.size(), 1u);
  EXPECT_EQ(onContent[0], "rec|42|my-rec.xml|a\nb\r\nc");

  // A name with folders still lands in the log folder; no name: one is made.
  U.Log("x", "sit", "k", "../../escape.xml", folder);
  EXPECT_TRUE(FileExists(folder + "/escape.xml"));
  EXPECT_FALSE(FileExists(Dir() + "escape.xml"));
  U.Log("y", "sit", "../k", "", folder);
  // Cuts the generated name out of the recorded string: first the known prefix goes, then what
  // follows the next '|'. The callback reports the id "../k" as given, although the file name must
  // not contain it so.
  std::string made = onContent.back().substr(std::string("sit|../k|").size());
  made = made.substr(0, made.find('|'));
  EXPECT_EQ(made.substr(made.size() - 8), "-sit.xml");
  EXPECT_EQ(ReadFileBytes(folder + "/" + made), "y\r\n");

  // Saving off: no file, no OnLog, the content still reported.
  U.SetSaveLogToFile(false);
  onLog.clear();
  U.Log("z", "sta", "1", "off.xml", folder);
  EXPECT_FALSE(FileExists(folder + "/off.xml"));
  EXPECT_TRUE(onLog.empty());
  EXPECT_EQ(onContent.back(), "sta|1|off.xml|z");
  U.Log("z", "sta", "1", "off.xml", "");  // no folder needed when nothing is written

  U.SetSaveLogToFile(true);
  // While saving is on, a blank folder is an error and not a reason to skip the file.
  EXPECT_THROW(U.Log("z", "sta", "1", "", "  "), EkroVexaLogException);
  // A plain file stands where a folder is needed, so the folder cannot be created.
  WriteFileBytes(Dir() + "afile", "");
  EXPECT_THROW(U.Log("z", "sta", "1", "", Dir() + "afile/sub"), EkroVexaLogException);
}

TEST_F(VexaUtilsFiles, FilesAreTextInUtf8) {
  // E7 followed by E3 is not valid UTF-8, so the bytes have to be read as Windows-1252, where 80
  // is the euro sign.
  WriteFileBytes(Dir() + "ansi.txt", "A\xE7\xE3o \x80");  // Windows-1252
  EXPECT_EQ(U.LoadFromFile(Dir() + "ansi.txt"), "Ação €");
  WriteFileBytes(Dir() + "bom.xml", "\xEF\xBB\xBF<a>é</a>");
  EXPECT_EQ(U.LoadFromFileUTF8(Dir() + "bom.xml"), "<a>é</a>");
  // The path climbs out of Dir() and comes back by the folder's own name, with backslashes, so the
  // separators must be converted before the file is opened.
  EXPECT_EQ(U.LoadFromFile(NativePath(Dir()) + "..\\" + ExtractFileName(ExcludeTrailingPathDelimiter(Dir())) +
                           "\\bom.xml"),
            "<a>é</a>");
  EXPECT_THROW(U.LoadFromFile(Dir() + "missing.txt"), EOSError);

  U.SaveToFileUtf8("<a>ç</a>\r\n", Dir() + "out.xml");
  // The bytes are written as given, with no byte order mark in front.
  EXPECT_EQ(ReadFileBytes(Dir() + "out.xml"), "<a>ç</a>\r\n");
  U.SaveToFile("env-lot=x.xml", Dir() + "index");
  EXPECT_EQ(ReadFileBytes(Dir() + "index"), "env-lot=x.xml");
  U.AppendToFile("one", Dir() + "app.txt");
  U.AppendToFile("two", Dir() + "app.txt");
  // AppendToFile creates the file at the first call and ends each text with CRLF, which SaveToFile
  // does not add.
  EXPECT_EQ(ReadFileBytes(Dir() + "app.txt"), "one\r\ntwo\r\n");
  // Unlike Log, SaveToFile does not create missing folders.
  EXPECT_THROW(U.SaveToFile("x", Dir() + "no/such/folder/f"), EOSError);
}

TEST_F(VexaUtilsFiles, PathsAndSpecialFolders) {
  // Empty stays empty. A slash added here would turn it into the root folder.
  EXPECT_EQ(U.FixSlash(""), "");
  EXPECT_EQ(U.FixSlash("C:\\a\\b"), "C:/a/b/");
  EXPECT_EQ(U.FixSlash("/a/b//"), "/a/b/");
  EXPECT_EQ(U.FixSlash("/"), "/");

  // Relative to the host folder (the test's folder), as the settings expect.
  ForceDirectories(Dir() + "Log");
  EXPECT_EQ(U.ExpandPath(""), "");
  // Log exists on disk and comes back with a slash at its end. The file name a.xml below, which is
  // not there, gets none.
  EXPECT_EQ(U.ExpandPath("Log"), Dir() + "Log/");
  EXPECT_EQ(U.ExpandPath("Log\\"), Dir() + "Log/");
  // A leading backslash still counts as relative to the host folder, while a leading slash, as in
  // /var/x, makes the path absolute.
  EXPECT_EQ(U.ExpandPath("\\Log"), Dir() + "Log/");
  EXPECT_EQ(U.ExpandPath("Templates\\vm60\\"), Dir() + "Templates/vm60/");
  EXPECT_EQ(U.ExpandPath("a.xml"), Dir() + "a.xml");
  EXPECT_EQ(U.ExpandPath("/var/x"), "/var/x");

  const char* old = std::getenv("TMPDIR");
  // Copied because the pointer from getenv may become invalid once setenv changes the variable.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", ExcludeTrailingPathDelimiter(Dir()).c_str(), 1);
  EXPECT_EQ(U.GetSpecialDirectories(1), Dir());
  // A variable that was unset is removed again, not left behind as an empty one.
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_THROW(U.GetSpecialDirectories(7), EkroVexaUtilsException);
}

}  // namespace
}  // namespace kro
