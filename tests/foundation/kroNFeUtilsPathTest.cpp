/*
 * Checks the path helpers against a real folder tree, because whether a path gets a closing slash
 * depends on what exists on disk. The fixture builds that tree under Dir() before every test and
 * the tests then add symbolic links or point the host folder elsewhere. Tables of input and wanted
 * text drive most of the checks: paths go in with either kind of slash, and forward slashes come
 * out except in network paths. The last test walks the tree and compares the file lists in full,
 * order included.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

// The host folder holds Log/, Templates/vm50a/SP/, cfg.ini and a few files to walk.
class PathTest : public test::TempDirTest {
 protected:
  // The base SetUp has to run first, since the paths below are built on Dir(). Those joins add no
  // separator, so they also rely on Dir() ending in a slash.
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* d : {"Log", "Templates/vm50a/SP", "walk/sub/deep", "walk/.hidden"})
      ASSERT_TRUE(ForceDirectories(Dir() + d));
    for (const char* f : {"cfg.ini", "walk/a.xml", "walk/B.XML", "walk/c.txt", "walk/semponto",
                          "walk/.oculto.xml", "walk/sub/d.xml", "walk/sub/deep/e.xml", "walk/.hidden/f.xml"})
      WriteFileBytes(Dir() + f, "x");
  }
};

using test::MessageOf;

TEST_F(PathTest, ActualDirAndDirectoryExists) {
  EXPECT_EQ(GetActualDir(), Dir());
  const std::string h = Dir();
  ASSERT_EQ(::symlink((h + "Log").c_str(), (h + "paraLog").c_str()), 0);
  // The name nada is never created, so this link points nowhere and must read as missing, while a
  // link to a real folder counts as a folder.
  ASSERT_EQ(::symlink((h + "nada").c_str(), (h + "quebrado").c_str()), 0);
  ASSERT_EQ(::symlink((h + "cfg.ini").c_str(), (h + "paraIni").c_str()), 0);
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {h + "Log", true},        {h + "Log/", true},    {h + "Templates\\vm50a", true},
      {h + "cfg.ini", false},   {h + "nada", false},   {"", false},
      {h + "cfg.ini/x", false}, {h + "paraLog", true}, {h + "quebrado", false},
      {h + "paraIni", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kroDirectoryExists(c.path), c.exists) << c.path;
}

TEST_F(PathTest, MissingHostFolderRaises) {
  // The folder is given without a closing slash, yet the message below shows one, so the host
  // folder is held in its closed form.
  SetHostDir(Dir() + "removida");
  EXPECT_EQ(MessageOf<EkroNFeDirNotFoundException>([] { GetActualDir(); }),
            "Não foi possível encontrar o Diretório Atual: " + Dir() + "removida/");
  EXPECT_THROW(ExpandPath("Log\\"), EkroNFeDirNotFoundException);
  EXPECT_THROW(ExpandPathFull("Log"), EkroNFeDirNotFoundException);
  // neither an empty path nor a network path needs the host folder
  EXPECT_EQ(ExpandPath(""), "");
  EXPECT_EQ(ExpandPath("\\\\server\\share"), "\\\\server\\share");
}

TEST_F(PathTest, FixSlash) {
  const std::string h = Dir();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {h + "Log", h + "Log/"},
      {h + "Log/", h + "Log/"},
      {h + "cfg.ini", h + "cfg.ini"},
      {h + "nada", h + "nada"},
  };
  for (const auto& c : cases) {
    std::string p = c.in;
    // FixSlash rewrites its argument, hence the copy: c.in stays intact for the failure message.
    // Only an existing folder gains a slash; a file or a missing name comes back as it was.
    FixSlash(p);
    EXPECT_EQ(p, c.out) << c.in;
  }
}

TEST_F(PathTest, ExpandPath) {
  const std::string h = Dir();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"\\\\server\\share", "\\\\server\\share"},
      {"Log\\", h + "Log/"},
      {"Nada\\", h + "Nada/"},  // whether or not it exists
      {"Log", h + "Log/"},
      {"\\Log", h + "Log/"},
      {"\\Nada", h + "Nada"},
      {"cfg.ini", h + "cfg.ini"},
      {"Templates\\vm50a\\SP", h + "Templates/vm50a/SP/"},
      {h + "Log", h + "Log/"},  // absolute stays absolute
      {"/no/such/dir", "/no/such/dir"},
  };
  // A relative path is joined to the host folder, and one leading backslash is dropped first.
  // "\Nada" gains no closing slash because no such folder exists, whereas "Nada\" keeps the one it
  // came with.
  for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.in), c.out) << c.in;
  EXPECT_EQ(ExpandPathFull("cfg.ini"), h + "cfg.ini");
  EXPECT_EQ(ExpandPathFull("Log"), h + "Log/");
  // Unlike ExpandPath, which would prefix the host folder, ExpandPathFull returns a name it cannot
  // find unchanged.
  EXPECT_EQ(ExpandPathFull("nada.ini"), "nada.ini");
}

TEST_F(PathTest, RemoveVersaoManualDoPath) {
  const std::string h = Dir();
  struct Case {
    std::string in, out;
  } cases[] = {
      {h + "Templates\\vm50a\\", h + "Templates/"},  // "\VM50" matches "\vm50a", any case
      {h + "Templates/VM50A/SP/", h + "Templates/"},
      {h + "Templates", h + "Templates/"},  // no version folder
      {"x/vm60/y/vm30/", "x/vm60/y"},       // the texts are tried in order, vm30 first
      {"x\\Vm40", "x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string p = c.in;
    // The path is cut just before the version folder, then closed with a slash if what remains is
    // a folder. "x/vm60/y/vm30/" is cut at vm30 and leaves "x/vm60/y", with no slash because that
    // folder does not exist.
    RemoveVersaoManualDoPath(p);
    EXPECT_EQ(p, c.out) << c.in;
  }
}

TEST_F(PathTest, PercorrerArquivos) {
  const std::string w = Dir() + "walk/";
  ASSERT_EQ(::symlink("..", (w + "sub/volta").c_str()), 0);  // a loop back to walk/
  using L = std::vector<std::string>;
  auto run = [](const std::string& pasta, const std::string& mascara, bool recursivo) {
    TStringList lista;
    // This earlier entry shows that results are appended: if the list were cleared, the copy loop,
    // which starts at 1, would lose the first file found.
    lista.Add("antes");
    PercorrerArquivos(pasta, mascara, recursivo, lista);
    L r;
    for (int i = 1; i < lista.Count(); ++i) r.push_back(lista[i]);
    return r;
  };
  // Both the mask and the sort order ignore case, so B.XML matches and follows a.xml.
  EXPECT_EQ(run(Dir() + "walk", "*.xml", false), (L{w + ".oculto.xml", w + "a.xml", w + "B.XML"}));
  // A folder's own files come before those of its subfolders. Hidden files are listed but the
  // folder .hidden is not entered, and the link volta is not followed, or the walk would list the
  // same files again.
  EXPECT_EQ(run(Dir() + "walk\\", "*.xml", true),
            (L{w + ".oculto.xml", w + "a.xml", w + "B.XML", w + "sub/d.xml", w + "sub/deep/e.xml"}));
  EXPECT_EQ(run(w, "?.xml", false), (L{w + "a.xml", w + "B.XML"}));
  // As a mask, "*.*" also takes semponto, a name without a dot.
  EXPECT_EQ(run(w, "*.*", false),
            (L{w + ".oculto.xml", w + "a.xml", w + "B.XML", w + "c.txt", w + "semponto"}));
  EXPECT_EQ(run(w, "*.txt", true), (L{w + "c.txt"}));
  EXPECT_EQ(run(Dir() + "nada", "*.xml", true), L{});
  EXPECT_EQ(run(Dir() + "cfg.ini", "*", true), L{});
}

}  // namespace
}  // namespace kro
