/*
 * Tests the helpers for text, numbers and files. Text is UTF-8 and is counted in characters, with
 * Windows-1252 as the reading for bytes that are not valid UTF-8. Number parsing comes in pairs:
 * the Try functions return an empty optional where their counterparts throw EConvertError. The
 * plain and the atomic file writer must keep the same rules for links and read-only files, so
 * those tests run the same steps through both.
 */
#include "platform/vcl/kroVclSysUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "kroTestSupport.h"

namespace kro {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  // An overlong form spends more bytes on a character than it needs. The last row is Windows-1252
  // text; its refusal is what lets ToUtf8 tell the two encodings apart.
  const Case cases[] = {
      {"", true},
      {"ascii", true},
      {"ação €", true},
      {"\xF0\x9F\x93\x84", true},  // outside the basic plane
      {"\xC3", false},             // cut short
      {"\xC3(", false},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"S\xE3o", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8, LengthAndCopyCountCharacters) {
  // Five characters in nine bytes: ç and ã take two each and € takes three.
  EXPECT_EQ(Utf8Length("ação€"), 5u);
  EXPECT_EQ(Utf8Copy("ação€", 1, 2), "çã");
  // Positions start at 0. A count past the end is cut to what is left, and a start at the end
  // gives an empty text.
  EXPECT_EQ(Utf8Copy("ação€", 3, 10), "o€");
  EXPECT_EQ(Utf8Copy("ação€", 5, 1), "");
  EXPECT_EQ(Utf8Copy("ação€", 0, 0), "");
  EXPECT_EQ(Utf8Copy("abc", 0, 3), "abc");
}

TEST(Utf8, Windows1252) {
  EXPECT_EQ(Win1252ToUtf8("S\xE3o Jos\xE9 \x80 \x93x\x94 \xFF"), "São José € “x” ÿ");
  EXPECT_EQ(Win1252ToUtf8("\x81"), "\xC2\x81");  // an undefined place keeps its code
  // Valid UTF-8 passes unchanged, so converting twice does no harm.
  EXPECT_EQ(ToUtf8("São"), "São");
  EXPECT_EQ(ToUtf8("S\xE3o"), "São");
}

TEST(Strings, CaseMapping) {
  // In Latin-1 most accented capitals lie 32 below their small letters, but so does × below ÷, and
  // ß below ÿ. These pairs are no letter cases and must stay as they are.
  EXPECT_EQ(AnsiUpperCase("ação × ÿ ß"), "AÇÃO × ÿ ß");
  EXPECT_EQ(AnsiLowerCase("AÇÃO ÷ É"), "ação ÷ é");
  // The literals are split because the 'a' or 'A' would otherwise be read as one more hexadecimal
  // digit of the escape.
  EXPECT_EQ(AnsiUpperCase("\xC3"
                          "a"),
            "\xC3"
            "A");  // a broken sequence leaves the next letter alone
  // UpperCase and SameText fold ASCII letters only; the Ansi forms fold accented ones too.
  EXPECT_EQ(UpperCase("ação"), "AçãO");
  EXPECT_TRUE(AnsiSameText("Conexão", "CONEXÃO"));
  EXPECT_FALSE(AnsiSameText("Conexão", "CONEXAO"));
  EXPECT_FALSE(SameText("ç", "Ç"));
  EXPECT_TRUE(SameText("NFe", "nfe"));
}

// FindText answers as std::string_view::find does, for the short needles it
// scans itself and the longer ones it hands on, at every starting point.
TEST(Strings, FindTextAnswersAsFind) {
  // The repeated beginnings make the scan go on after a partial match: "<infNFe x>" first fails at
  // the '>' of "<infNFe>".
  const std::string_view text = "<a>\r\n<b>º\r<infNFe><infNFe x>\n\r\n";
  // Starts run to one past the end: at text.size() an empty needle is still found, one further it
  // is not. \xBA is the second byte of º, so matching goes by bytes and not by characters.
  for (std::string_view sub :
       {"", "<", "\r\n", "\n\r", "º", "\xBA", "\r", "n\r\n", "<infNFe", "<infNFe x>", "zz", "\n\r\n!"})
    for (std::size_t from = 0; from <= text.size() + 1; ++from)
      EXPECT_EQ(FindText(text, sub, from), text.find(sub, from)) << "sub \"" << sub << "\" from " << from;
}

// ContainsText finds what a search of both texts in capitals finds: ASCII
// letters in either case, every other byte only as it stands.
TEST(Strings, ContainsTextAnswersAsASearchInCapitals) {
  const std::string_view text = "<NFe versao=\"4.00\">ação\xC3";
  // AÇÃO is not found, since only ASCII letters fold. The last needle is the whole text plus one
  // byte, so a scan without a length check would run past the end.
  for (std::string_view sub : {"", "VERSAO=\"4.00\"", "versao=\"4.00\"", "nfe V", "AÇÃO", "ação", "\xC3",
                               "ão\xC3", "4.000", "<nfe versao=\"4.00\">ação\xC3x"})
    EXPECT_EQ(ContainsText(text, sub), UpperCase(text).find(UpperCase(sub)) != std::string::npos) << sub;
}

TEST(Strings, SearchReplaceTrim) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+"), "a+b+c");
  // Without ReplaceAll only the first match is replaced.
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", TReplaceFlag::None), "a+b-c");
  EXPECT_EQ(StringReplace("xAx", "a", "", TReplaceFlag::ReplaceAll | TReplaceFlag::IgnoreCase), "xx");
  // Positions count from 1, which leaves 0 to mean not found. The third argument counts the same
  // way: from 3, the next b is at 4.
  EXPECT_EQ(Pos("b", "abcb"), 2u);
  EXPECT_EQ(Pos("b", "abcb", 3), 4u);
  EXPECT_EQ(Pos("z", "abc"), 0u);
  // Empty fields are kept, in the middle and at the end, but an empty text has no fields at all.
  EXPECT_EQ(SplitAny("a;b;;c", ";"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitAny("a;", ";"), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(SplitAny("", ";").empty());
}

TEST(Numbers, IntegersWithoutLocale) {
  struct Case {
    std::string text;
    std::optional<long long> value;
  };
  // One sign and outer blanks are allowed. A number one past LLONG_MAX gives no value and does not
  // wrap.
  const Case cases[] = {
      {"42", 42},
      {" 42 ", 42},
      {"+7", 7},
      {"-7", -7},
      {"+-5", {}},
      {"--5", {}},
      {"1.5", {}},
      {"", {}},
      {"+", {}},
      {"1 2", {}},
      {"0x10", {}},
      {"9223372036854775807", LLONG_MAX},
      {"9223372036854775808", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TryStrToInt64(c.text), c.value) << c.text;
  EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
  // StrToInt has the range of a 32-bit int, so it refuses a number that StrToInt64 accepts.
  EXPECT_THROW(StrToInt("2147483648"), EConvertError);
  EXPECT_EQ(StrToInt64("2147483648"), 2147483648LL);
  EXPECT_EQ(StrToIntDef("x", 9), 9);
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
  EXPECT_EQ(IntToStr(-123), "-123");
}

TEST(Numbers, DecimalsWithPoint) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // Stricter than strtod, which would accept inf, nan and exponents. A comma makes the text
  // invalid and does not end the number at 1.
  const Case cases[] = {
      {"1.50", 1.5}, {".5", 0.5}, {"-2", -2.0}, {"+3.25", 3.25}, {" 10.00 ", 10.0}, {"1,5", {}}, {"inf", {}},
      {"nan", {}},   {"1e5", {}}, {"+-1", {}},  {"1.2.3", {}},   {"", {}},          {"-", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TryStrToFloatDot(c.text), c.value) << c.text;
  EXPECT_THROW(StrToFloatDot("abc"), EConvertError);

  struct Out {
    double value;
    int decimals;
    std::string text;
  };
  // Ties that a double holds exactly go away from zero, so 0.125 gives 0.13. The double for 9.995
  // lies just below it and gives 9.99. A result of zero loses its minus sign, as -0.004 shows.
  const Out outs[] = {
      {1.5, 2, "1.50"},
      {0.125, 2, "0.13"},
      {0.375, 2, "0.38"},
      {-0.125, 2, "-0.13"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {9.995, 2, "9.99"},
      {0.625, 2, "0.63"},
      {99.5, 0, "100"},
      {-0.004, 2, "0.00"},
      {1234567.891, 2, "1234567.89"},
      {10.0, 0, "10"},
      {0.1 + 0.2, 2, "0.30"},
  };
  for (const auto& o : outs) EXPECT_EQ(FloatToStrDot(o.value, o.decimals), o.text) << o.value;
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_FALSE(IsDigits(""));
  EXPECT_FALSE(IsDigits("12a"));
}

class FileBytesTest : public test::TempDirTest {};

TEST_F(FileBytesTest, ReadWriteAppendAndAtomicReplace) {
  const std::string f = Dir() + "a.bin";
  // The length is given because the literal would otherwise end at its NUL byte.
  WriteFileBytes(f, std::string("x\0y", 3));
  EXPECT_EQ(ReadFileBytes(f), std::string("x\0y", 3));
  AppendFileBytes(f, "z");
  EXPECT_EQ(ReadFileBytes(f).size(), 4u);
  WriteFileBytesAtomic(f, "novo");
  EXPECT_EQ(ReadFileBytes(f), "novo");
  EXPECT_THROW(ReadFileBytes(Dir() + "none"), EOSError);
  EXPECT_THROW(ReadFileBytes(Dir()), EOSError);  // a folder is not an empty file
  EXPECT_THROW(WriteFileBytesAtomic(Dir() + "none/x", "a"), EOSError);
  EXPECT_THROW(WriteFileBytesAtomic(Dir(), "a"), EOSError);
  EXPECT_TRUE(CopyFile(f, Dir() + "b.bin", true));
  // With true as the third argument an existing target is kept, and the refusal is a return value,
  // not an exception.
  EXPECT_FALSE(CopyFile(f, Dir() + "b.bin", true));
  EXPECT_TRUE(RenameFile(Dir() + "b.bin", Dir() + "c.bin"));
  EXPECT_TRUE(DeleteFile(Dir() + "c.bin"));
  EXPECT_FALSE(FileExists(Dir() + "c.bin"));
  EXPECT_FALSE(FileExists(Dir()));
  // A document's text is no file name; a name is read up to its first NUL.
  EXPECT_FALSE(FileExists(std::string(5000, 'a')));
  EXPECT_TRUE(FileExists(f + std::string(1, '\0') + std::string(5000, '<')));
  EXPECT_TRUE(DirectoryExists(Dir()));
  // Backslashes separate folders here too, and all missing levels are created.
  EXPECT_TRUE(ForceDirectories(Dir() + "x\\y\\z"));
  EXPECT_TRUE(DirectoryExists(Dir() + "x/y/z"));
}

// A link at the name (planted where answers and notes choose the names) is
// replaced, never written through; a folder that is a link stays usable.
TEST_F(FileBytesTest, WritesReplaceALinkAtTheNameAndNeverItsTarget) {
  namespace fs = std::filesystem;
  using Writer = void (*)(std::string_view, std::string_view);
  for (Writer write : {&WriteFileBytes, &WriteFileBytesAtomic}) {
    // Removes what the previous writer left, so each starts with all links in place.
    fs::remove_all(Dir() + "w");
    ForceDirectories(Dir() + "w/real");
    const std::string alvo = Dir() + "w/alvo.txt";
    WriteFileBytes(alvo, "do alvo");
    // One link leads to a real file, the next to a missing one, and pasta to the folder that holds
    // them both.
    fs::create_symlink(alvo, Dir() + "w/real/link.xml");
    fs::create_symlink(Dir() + "w/nao-existe.txt", Dir() + "w/real/solto.xml");
    fs::create_directory_symlink(Dir() + "w/real", Dir() + "w/pasta");
    write(Dir() + "w/pasta/link.xml", "novo");
    write(Dir() + "w/real/solto.xml", "novo");
    write(Dir() + "w/pasta/outro.xml", "outro");
    EXPECT_EQ(ReadFileBytes(alvo), "do alvo");
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(Dir() + "w/nao-existe.txt"));
    for (const char* nome : {"link.xml", "solto.xml"}) {
      // is_symlink looks at the name itself and does not follow it.
      EXPECT_FALSE(fs::is_symlink(Dir() + "w/real/" + nome)) << nome;
      // link.xml was written by way of pasta, so finding it in real shows that the folder link was
      // followed.
      EXPECT_EQ(ReadFileBytes(Dir() + "w/real/" + nome), "novo") << nome;
    }
    EXPECT_EQ(ReadFileBytes(Dir() + "w/real/outro.xml"), "outro");
    EXPECT_TRUE(fs::is_symlink(Dir() + "w/pasta"));
  }
}

// Also for root, whom the system would let through.
TEST_F(FileBytesTest, AReadOnlyFileIsRefusedNamingIt) {
  const std::string f = Dir() + "cfg.ini";
  WriteFileBytes(f, "[NFE]\r\nUF=SP\r\n");
  ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
  for (auto write : {&WriteFileBytes, &WriteFileBytesAtomic}) {
    try {
      write(f, "[NFE]\r\nUF=RJ\r\n");
      // Records the failure and goes on, so the second writer is still tried; FAIL would end the
      // test here.
      ADD_FAILURE() << "written";
    } catch (const EOSError& e) {
      EXPECT_NE(e.Message().find(f), std::string::npos) << e.Message();
      // The message gives the reason in Portuguese, as the words for read-only.
      EXPECT_NE(e.Message().find("somente leitura"), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(ReadFileBytes(f), "[NFE]\r\nUF=SP\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir()), {}), 1);  // no temporary file left
}

}  // namespace
}  // namespace kro
