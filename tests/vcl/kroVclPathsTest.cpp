/*
 * Tests how paths written with backslashes, drives or shares are mapped onto a host folder with
 * forward slashes, and the helpers that take path names apart. Several functions answer by what is
 * on disk, so the fixture builds a small tree first. The plain tests at the end need no tree; one
 * of them sets the host folder itself and then removes its setting.
 */
#include <gtest/gtest.h>

#include <string>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

// The host folder is the test's folder; it holds the folder Log, the file
// cfg.ini and Templates/Vm50a/Danfe/Retrato.rtm.
class HostPathTest : public test::TempDirTest {
 protected:
  // The base class goes first, since everything here is created below Dir().
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_TRUE(ForceDirectories(Dir() + "Log"));
    ASSERT_TRUE(ForceDirectories(Dir() + "Templates/Vm50a/Danfe"));
    WriteFileBytes(Dir() + "cfg.ini", "");
    WriteFileBytes(Dir() + "Templates/Vm50a/Danfe/Retrato.rtm", "");
  }
};

TEST_F(HostPathTest, FixSlashPath) {
  const std::string d = Dir();
  struct Case {
    std::string in, out;
  };
  // Only a name that is an existing folder gains a slash; a file or an unknown name comes back as
  // given. A final backslash is accepted and not turned.
  const Case cases[] = {
      {"", ""},
      {d + "Log", d + "Log/"},
      {d + "Log/", d + "Log/"},
      {d + "Log\\", d + "Log\\"},  // already ends in a separator
      {d + "cfg.ini", d + "cfg.ini"},
      {d + "Nada", d + "Nada"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixSlashPath(c.in), c.out) << c.in;
}

TEST_F(HostPathTest, ExpandHostPath) {
  const std::string h = Dir();
  struct Case {
    std::string in, out;
  };
  // Two leading separators mark a network share, which is returned untouched. A drive makes a path
  // absolute, so only its slashes change. The case of a name is not corrected here: retrato.rtm
  // stays in small letters although the file on disk is Retrato.rtm.
  const Case cases[] = {
      {"", ""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"//server/share", "//server/share"},
      {"Log\\", h + "Log/"},
      {"Nada\\", h + "Nada/"},  // written as a folder, kept so
      {"Log", h + "Log/"},      // an existing folder gains its separator
      {"Nada", h + "Nada"},
      {"\\Log", h + "Log/"},  // no drive: behind the host folder
      {"\\LogErro", h + "LogErro"},
      {"\\", h},
      {"cfg.ini", h + "cfg.ini"},
      {"Templates\\Vm50a\\Danfe\\retrato.rtm", h + "Templates/Vm50a/Danfe/retrato.rtm"},
      {h + "Log", h + "Log/"},  // absolute stays absolute
      {"/no/such/dir", "/no/such/dir"},
      {"C:\\App\\Log", "C:/App/Log"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandHostPath(c.in), c.out) << c.in;
}

TEST_F(HostPathTest, ExpandHostPathFullGoesBehindTheHostOnlyWhenFound) {
  const std::string h = Dir();
  struct Case {
    std::string in, out;
  };
  // Nada\x.ini does not exist below the host folder, so it stays relative and only its slash is
  // turned, where ExpandHostPath would put the host in front.
  const Case cases[] = {
      {"Log", h + "Log/"},           {"\\Log\\", h + "Log/"},  {"cfg.ini", h + "cfg.ini"},
      {"Nada\\x.ini", "Nada/x.ini"}, {"/no/such", "/no/such"}, {"\\\\server\\share", "\\\\server\\share"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandHostPathFull(c.in), c.out) << c.in;
}

TEST_F(HostPathTest, FindFileNoCaseMatchesEveryComponent) {
  // The result carries the spelling on disk and not the one asked for, so it can be opened where
  // names are case-sensitive.
  EXPECT_EQ(FindFileNoCase(Dir(), "templates\\VM50A\\danfe\\RETRATO.rtm"),
            Dir() + "Templates/Vm50a/Danfe/Retrato.rtm");
  // The folder may come without its trailing slash.
  EXPECT_EQ(FindFileNoCase(Dir() + "Templates/Vm50a/Danfe", "retrato.RTM"),
            Dir() + "Templates/Vm50a/Danfe/Retrato.rtm");
  EXPECT_EQ(FindFileNoCase(Dir(), "CFG.INI"), Dir() + "cfg.ini");
  EXPECT_EQ(FindFileNoCase(Dir(), "log"), std::nullopt);  // a folder is no file
  EXPECT_EQ(FindFileNoCase(Dir(), "templates/nada/retrato.rtm"), std::nullopt);
  // A missing folder gives no match and raises nothing.
  EXPECT_EQ(FindFileNoCase(Dir() + "missing", "x"), std::nullopt);
}

TEST(HostDir, OverrideAndDefault) {
  SetHostDir("/opt/host");
  EXPECT_EQ(GetHostDir(), "/opt/host/");
  EXPECT_EQ(ExpandHostPath("Log\\"), "/opt/host/Log/");
  // An empty name removes the override, which also keeps this setting from reaching later tests.
  SetHostDir("");
  EXPECT_EQ(GetHostDir(), ExtractFilePath(GetHostExeName()));
  EXPECT_TRUE(EndsText("/", GetHostDir()));
}

TEST(PathParts, SplitAndChange) {
  EXPECT_EQ(NativePath("a\\b/c"), "a/b/c");
  EXPECT_EQ(ExtractFilePath("C:\\App\\nfe.ini"), "C:/App/");
  EXPECT_EQ(ExtractFilePath("nfe.ini"), "");
  EXPECT_EQ(ExtractFileName("/a/b.tar.gz"), "b.tar.gz");
  // Only a dot in the last component starts an extension. For the same reason ChangeFileExt below
  // appends .xml to /a.d/b and leaves the folder alone.
  EXPECT_EQ(ExtractFileExt("/a.d/b"), "");
  EXPECT_EQ(ExtractFileExt("/a/b.tar.gz"), ".gz");
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".xml"), "/a.d/b.xml");
  EXPECT_EQ(ChangeFileExt("/a/b.txt", ".xml"), "/a/b.xml");
  EXPECT_EQ(IncludeTrailingPathDelimiter("a\\b"), "a/b/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/b//"), "/a/b");
  // The root keeps its only slash, as nothing would be left without it.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

}  // namespace
}  // namespace kro
