/*
 * Tests two ini-file classes behind one interface: TIniFile works on the file at every call, while
 * TMemIniFile keeps a copy in memory until UpdateFile. What they share runs as a parameterized
 * suite, once for each class, and a plain fixture covers where they differ. Tests prepare a file,
 * act through an object and compare the values read back or the exact bytes on disk. Reading
 * through a second object separates what reached the file from what the first one merely
 * remembers.
 */
#include "platform/vcl/kroVclIniFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kroTestSupport.h"

namespace kro {
namespace {

using Lines = std::vector<std::string>;

// Copies into a plain vector, which gtest can compare and print line by line.
Lines LinesOf(const TStringList& list) { return Lines(list.begin(), list.end()); }

using IniFactory = std::function<std::unique_ptr<TCustomIniFile>(const std::string&)>;

// One parameter of the suite. The factory returns the common base, so the shared tests need not
// name a concrete class.
struct IniKind {
  const char* name;
  IniFactory make;
};

// gtest finds this through the namespace of IniKind, so both must stay together; without it a
// failure would print the parameter as raw bytes.
void PrintTo(const IniKind& kind, std::ostream* os) { *os << kind.name; }

const IniKind kKinds[] = {
    {"TIniFile", [](const std::string& f) { return std::make_unique<TIniFile>(f); }},
    {"TMemIniFile", [](const std::string& f) { return std::make_unique<TMemIniFile>(f); }},
};

// Both classes read files alike.
class IniReadTest : public test::TempDirTest, public ::testing::WithParamInterface<IniKind> {
 protected:
  // The file is written before the object is made, because TMemIniFile takes its copy at
  // construction. Content goes down as given, which leaves line ends and encoding to the test.
  std::unique_ptr<TCustomIniFile> Open(const std::string& content) {
    WriteFileBytes(Dir() + "t.ini", content);
    return GetParam().make(Dir() + "t.ini");
  }
};

TEST_P(IniReadTest, ReadsValuesAsTheClassLibraryDoes) {
  struct Case {
    const char* what;
    std::string file, section, key, expected;
  };
  const Case cases[] = {
      {"names ignore case", "[NFE]\r\nUF=SP\r\n", "nfe", "uf", "SP"},
      {"accented names ignore case", "[SEÇÃO]\r\nCHAVE=1\r\n", "seção", "chave", "1"},
      {"lines, names and values are trimmed", "  [ NFE ]  \r\n\t UF  =  rj  \r\n", "NFE", "UF", "rj"},
      {"present but empty is not the default", "[A]\r\nk=\r\n", "A", "k", ""},
      {"absent key gives the default", "[A]\r\nk=1\r\n", "A", "x", "<def>"},
      {"absent section gives the default", "[A]\r\nk=1\r\n", "B", "k", "<def>"},
      {"value may hold '='", "[SP]\r\nUrl=https://h/ws?a=b\r\n", "SP", "Url", "https://h/ws?a=b"},
      {"quotes are kept", "[A]\r\nk=\"x y\"\r\n", "A", "k", "\"x y\""},
      {"comments and blank lines", "; top\r\n\r\n[A]\r\n; k=1\r\n\r\nk=2\r\n", "A", "k", "2"},
      {"a commented key is no key", "[A]\r\n;k=1\r\n", "A", ";k", "<def>"},
      {"nothing before a section is a key", "k=1\r\n[A]\r\n", "", "k", "<def>"},
      {"first of two equal keys", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
      {"a repeated section adds to the first", "[A]\r\na=1\r\n[B]\r\n[a]\r\nb=2\r\n", "A", "b", "2"},
      {"LF lines", "[A]\nk=1\nj=2\n", "A", "j", "2"},
      {"CR lines", "[A]\rk=1\rj=2", "A", "j", "2"},
      {"byte-order mark", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "1"},
      {"UTF-8 value", "[DANFE]\r\nFrase=Impressão\r\n", "DANFE", "Frase", "Impressão"},
      {"Windows-1252 file", "[DANFE]\r\nFrase=Impress\xE3o \x80\r\n", "danfe", "frase", "Impressão €"},
  };
  // In the last row \xE3 is followed by a plain 'o', which UTF-8 does not allow, so the file is
  // read as Windows-1252 and \x80 becomes €.
  for (const auto& c : cases) {
    auto ini = Open(c.file);
    // No file above contains "<def>", so getting it proves that the default was used, while an
    // empty result proves a key without a value.
    EXPECT_EQ(ini->ReadString(c.section, c.key, "<def>"), c.expected) << c.what;
  }
}

TEST_P(IniReadTest, IntegersAndBooleans) {
  auto ini = Open(
      "[A]\r\none=1\r\nzero=0\r\nminus=-1\r\ntwo=2\r\nhex=$1F\r\ncx=0x1f\r\nall=$FFFFFFFF\r\ntext=True\r\n"
      "empty=\r\nfrac=1.5\r\nbig=2147483648\r\nlow=-2147483648\r\n");
  struct Case {
    const char* key;
    int integer;               // default 77
    bool fromTrue, fromFalse;  // ReadBool with default true / false
  };
  // Text that is no 32-bit integer gives the default, 1.5 and 2147483648 included. Hexadecimal
  // digits fill all 32 bits, so $FFFFFFFF is -1. ReadBool rests on the same reading: a nonzero
  // number is true, but the word True is no number, so there the default decides. The lowest value
  // is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {"one", 1, true, true},      {"zero", 0, false, false}, {"minus", -1, true, true},
      {"two", 2, true, true},      {"hex", 31, true, true},   {"cx", 31, true, true},
      {"all", -1, true, true},     {"text", 77, true, false}, {"empty", 77, true, false},
      {"frac", 77, true, false},   {"big", 77, true, false},  {"low", -2147483647 - 1, true, true},
      {"absent", 77, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini->ReadInteger("a", c.key, 77), c.integer) << c.key;
    EXPECT_EQ(ini->ReadBool("a", c.key, true), c.fromTrue) << c.key;
    EXPECT_EQ(ini->ReadBool("a", c.key, false), c.fromFalse) << c.key;
  }
}

TEST_P(IniReadTest, MissingFileReadsAsEmpty) {
  auto ini = GetParam().make(Dir() + "none.ini");
  EXPECT_EQ(ini->ReadString("NFE", "UF", "SP"), "SP");
  EXPECT_EQ(ini->ReadInteger("NFE", "Ambiente", 2), 2);
  // The old entry proves that ReadSections empties the list before filling it.
  TStringList sections{"stale"};
  ini->ReadSections(sections);
  EXPECT_EQ(sections.Count(), 0);
  EXPECT_FALSE(ini->SectionExists("NFE"));
  // Reading must not create the file.
  EXPECT_FALSE(FileExists(Dir() + "none.ini"));
  // An empty file name also reads as an empty file and raises nothing.
  EXPECT_EQ(GetParam().make("")->ReadString("A", "k", "d"), "d");
}

TEST_P(IniReadTest, ListsKeepFileOrder) {
  // The line nokey has no '=' and ;c=3 is a comment, so neither may show up as a key.
  auto ini = Open("[Z]\r\nb=2\r\na=1\r\nnokey\r\n;c=3\r\n[M]\r\n[A]\r\nx=9\r\n");
  TStringList list;
  ini->ReadSections(list);
  EXPECT_EQ(LinesOf(list), (Lines{"Z", "M", "A"}));
  // The list still holds three section names here, so getting just two keys shows that it is
  // cleared first.
  ini->ReadSection("z", list);
  EXPECT_EQ(LinesOf(list), (Lines{"b", "a"}));
  ini->ReadSectionValues("Z", list);
  EXPECT_EQ(LinesOf(list), (Lines{"b=2", "a=1"}));
  ini->ReadSection("none", list);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(ini->SectionExists("a"));
  EXPECT_FALSE(ini->SectionExists("M"));  // a header without keys does not count
  EXPECT_TRUE(ini->ValueExists("Z", "A"));
  EXPECT_FALSE(ini->ValueExists("Z", "nokey"));
  EXPECT_FALSE(ini->ValueExists("A", "b"));
}

// Writing, erasing and deleting through either class, checked on the file
// after UpdateFile (a no-op for TIniFile).
TEST_P(IniReadTest, WritesKeepOrderAndUseCrLf) {
  auto ini = Open("; configuração\r\n[NFE]\r\nUF=SP\r\n; nota\r\nCNPJ=1\r\n");
  // Names match without case, and the key takes the spelling of the latest write: UF becomes uf,
  // while the header keeps [NFE].
  ini->WriteString("nfe", "uf", "RJ");  // replaced in place
  ini->WriteString("NFE", "Proxy", "p");
  // MAIL does not exist yet. The first write to a new section adds it at the end of the file.
  ini->WriteInteger("MAIL", "Porta", 587);
  ini->WriteBool("MAIL", "Autenticacao", true);
  ini->WriteBool("MAIL", "ConteudoHtml", false);
  ini->WriteString("DANFE", "Frase", "Impressão");
  ini->WriteString("DANFE", "Vazio", "");
  ini->UpdateFile();
  // Comments stay at their place, and one blank line closes each section. A new key goes after the
  // last one of its section, before that blank line.
  EXPECT_EQ(ReadFileBytes(Dir() + "t.ini"),
            "; configuração\r\n[NFE]\r\nuf=RJ\r\n; nota\r\nCNPJ=1\r\nProxy=p\r\n\r\n"
            "[MAIL]\r\nPorta=587\r\nAutenticacao=1\r\nConteudoHtml=0\r\n\r\n"
            "[DANFE]\r\nFrase=Impressão\r\nVazio=\r\n\r\n");

  // Deleting ignores case too, and removing what is absent passes silently.
  ini->DeleteKey("nfe", "CNPJ");
  ini->DeleteKey("NFE", "absent");
  ini->EraseSection("mail");
  ini->EraseSection("absent");
  ini->UpdateFile();
  // The blank line of MAIL went with its section, and the note above the deleted key stayed.
  EXPECT_EQ(ReadFileBytes(Dir() + "t.ini"),
            "; configuração\r\n[NFE]\r\nuf=RJ\r\n; "
            "nota\r\nProxy=p\r\n\r\n[DANFE]\r\nFrase=Impressão\r\nVazio=\r\n\r\n");
  EXPECT_EQ(GetParam().make(Dir() + "t.ini")->ReadString("DANFE", "Frase", ""), "Impressão");
}

TEST_P(IniReadTest, LineBreaksAreRefused) {
  auto ini = Open("[NFE]\r\nCNPJ=1\r\n");
  // Written as it stands, this value would open a section of its own and plant a key there. Names
  // are held to the same rule, and a lone \r or \n is enough, since either ends a line when the
  // file is read.
  EXPECT_THROW(ini->WriteString("NFE", "Proxy", "x\r\n[MAIL]\r\nSenha=y"), EIniFileException);
  EXPECT_THROW(ini->WriteString("NFE", "a\nb", "x"), EIniFileException);
  EXPECT_THROW(ini->WriteString("N\rFE", "a", "x"), EIniFileException);
  ini->WriteString("NFE", "NomeCertificado", "\r\n[MAIL]\r\n");  // only at the ends: no new line
  // Saving after the refusals shows that no part of them was waiting in memory.
  ini->UpdateFile();
  EXPECT_EQ(GetParam().make(Dir() + "t.ini")->ReadString("NFE", "NomeCertificado", "?"), "[MAIL]");
  EXPECT_FALSE(GetParam().make(Dir() + "t.ini")->SectionExists("MAIL"));
  EXPECT_EQ(ini->ReadString("MAIL", "Senha", "none"), "none");
  EXPECT_EQ(ReadFileBytes(Dir() + "t.ini").find("Senha"), std::string::npos);
  EXPECT_EQ(GetParam().make(Dir() + "t.ini")->ReadString("NFE", "CNPJ", ""), "1");
}

// The generator puts the class name into the test name. gtest wants such names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, IniReadTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives a path but creates no file, so a test can start from a missing one.
class IniFileTest : public test::TempDirTest {
 protected:
  std::string Path() const { return Dir() + "nfeConfig.ini"; }
};

TEST_F(IniFileTest, EveryWriteReachesTheFileAtOnce) {
  // Both objects exist before the file does, so neither can rely on what it found at construction.
  TIniFile writer(Path());
  TIniFile reader(Path());
  EXPECT_EQ(reader.ReadString("NFE", "UF", "none"), "none");
  writer.WriteString("NFE", "UF", "  MG  ");
  EXPECT_EQ(writer.ReadString("NFE", "UF", ""), "MG");  // as the file gives it back
  EXPECT_EQ(reader.ReadString("NFE", "UF", ""), "MG");
  EXPECT_EQ(TMemIniFile(Path()).ReadString("nfe", "uf", ""), "MG");
  // Writes of the other object are not lost either.
  reader.WriteInteger("NFE", "Ambiente", 1);
  // The writer last read the file before Ambiente was added. It must take in the current content
  // before changing it, or that key would be lost.
  writer.WriteBool("NFE", "ConexaoSegura", false);
  EXPECT_EQ(ReadFileBytes(Path()), "[NFE]\r\nUF=MG\r\nAmbiente=1\r\nConexaoSegura=0\r\n\r\n");
}

TEST_F(IniFileTest, SeesAFileReplacedBehindIt) {
  WriteFileBytes(Path(), "[SP]\r\nNfeStatusServico4=https://old\r\n");
  TIniFile servers(Path());
  EXPECT_EQ(servers.ReadString("SP", "NfeStatusServico4", ""), "https://old");
  // The old and new values are equally long, so a check of the file size alone would miss this
  // change.
  WriteFileBytesAtomic(Path(), "[SP]\r\nNfeStatusServico4=https://new\r\n");
  EXPECT_EQ(servers.ReadString("SP", "NfeStatusServico4", ""), "https://new");
  WriteFileBytes(Path(), "[SP]\r\nNfeStatusServico4=https://longer\r\n");  // rewritten in place
  EXPECT_EQ(servers.ReadString("SP", "NfeStatusServico4", ""), "https://longer");
  DeleteFile(Path());
  // A deleted file reads as empty; the content seen before must not linger.
  EXPECT_EQ(servers.ReadString("SP", "NfeStatusServico4", "gone"), "gone");
}

TEST_F(IniFileTest, ReplacesTheFileWholeKeepingItsMode) {
  WriteFileBytes(Path(), "[A]\r\nk=1\r\n");
  ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
  TIniFile ini(Path());
  ini.WriteString("A", "k", "2");
  // The word struct is needed because stat is also the name of the function called below.
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"nfeConfig.ini"}));  // no temporary file left
}

TEST_F(IniFileTest, FailedWritesRaiseWithThePath) {
  // The write does not create the missing folder, so it fails for every user, root included.
  const std::string missing = Dir() + "no_folder/cfg.ini";
  TIniFile ini(missing);
  try {
    ini.WriteString("NFE", "UF", "SP");
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_NE(e.Message().find(missing), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ini.ReadString("NFE", "UF", "def"), "def");  // the failed change is not kept

  TMemIniFile mem(missing);
  // In memory the write succeeds; the error comes only when UpdateFile needs the folder.
  mem.WriteString("NFE", "UF", "SP");
  EXPECT_THROW(mem.UpdateFile(), EOSError);
  TMemIniFile unnamed;
  unnamed.WriteString("NFE", "UF", "SP");
  EXPECT_THROW(unnamed.UpdateFile(), EOSError);
  EXPECT_THROW(TIniFile("").WriteString("A", "k", "v"), EOSError);

  // A name that is a folder: reads give the defaults, writes never replace it.
  ForceDirectories(Dir() + "folder.ini");
  TIniFile folder(Dir() + "folder.ini");
  EXPECT_EQ(folder.ReadString("A", "k", "d"), "d");
  EXPECT_THROW(folder.WriteString("A", "k", "v"), EOSError);
  EXPECT_TRUE(DirectoryExists(Dir() + "folder.ini"));
  // UpdateFile raises here even though nothing was changed first.
  EXPECT_THROW(TMemIniFile(Dir() + "folder.ini").UpdateFile(), EOSError);
}

TEST_F(IniFileTest, MemIniFileReachesTheFileOnlyOnUpdate) {
  WriteFileBytes(Path(), "[NFE]\r\nUF=SP\r\n");
  TMemIniFile mem(Path());
  TIniFile reader(Path());
  mem.WriteString("NFE", "UF", "RS");
  mem.WriteString("NFE", "Livre", " com brancos ");
  EXPECT_EQ(mem.ReadString("NFE", "Livre", ""), " com brancos ");  // memory holds what was written
  EXPECT_EQ(reader.ReadString("NFE", "UF", ""), "SP");
  mem.UpdateFile();
  EXPECT_EQ(reader.ReadString("NFE", "UF", ""), "RS");
  // Once the value is a line in the file, the reader trims the blanks that memory had kept.
  EXPECT_EQ(reader.ReadString("NFE", "Livre", ""), "com brancos");
  // A file changed after construction is not seen: the object is its own copy.
  WriteFileBytes(Path(), "[NFE]\r\nUF=BA\r\n");
  EXPECT_EQ(mem.ReadString("NFE", "UF", ""), "RS");
  // Clear drops the content and keeps the file name.
  mem.Clear();
  EXPECT_EQ(mem.ReadString("NFE", "UF", "none"), "none");
  EXPECT_EQ(mem.FileName(), Path());
}

TEST_F(IniFileTest, MemIniFileStringsRoundTrip) {
  TMemIniFile mem;
  TStringList in{"; cabeçalho", "[NFE]", " UF = SP ", "", "[MAIL]", "Porta=25", "[nfe]", "CNPJ=9"};
  // The lines are parsed as a file would be: [nfe] repeats [NFE], so CNPJ joins the first section.
  mem.SetStrings(in);
  EXPECT_EQ(mem.ReadString("NFE", "UF", ""), "SP");
  EXPECT_EQ(mem.ReadString("NFE", "CNPJ", ""), "9");
  TStringList out;
  mem.GetStrings(out);
  // The output is in normal form: blanks around '=' are gone, CNPJ has moved up, and each section
  // ends in one blank line.
  EXPECT_EQ(LinesOf(out), (Lines{"; cabeçalho", "[NFE]", "UF=SP", "CNPJ=9", "", "[MAIL]", "Porta=25", ""}));
  TMemIniFile again;
  again.SetStrings(out);
  TStringList out2;
  again.GetStrings(out2);
  // A second pass changes nothing, so repeated saving does not pile up blank lines.
  EXPECT_EQ(LinesOf(out2), LinesOf(out));
}

}  // namespace
}  // namespace kro
