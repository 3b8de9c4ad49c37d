/*
 * Checks the string list class: its text form, name and value lines, search, index checks,
 * delimited text, files and copying. Two small helpers turn a plain vector into a list and back,
 * so most tests compare all the lines at once and would notice a stray or lost one. The delimited
 * cases go both ways, from lines to text and back to the same lines. The file tests work in a
 * temporary folder supplied by their fixture.
 */
#include "platform/vcl/kroVclClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kroTestSupport.h"

namespace kro {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list) { return Lines(list.begin(), list.end()); }

// Uses Add and not SetText, so the lines go in as given, without being split at line breaks.
TStringList ListOf(const Lines& lines) {
  TStringList list;
  for (const auto& l : lines) list.Add(l);
  return list;
}

// The break ends a line instead of separating two, which keeps an empty list ("") distinct from a
// list with one empty line (CR LF).
TEST(StringListText, GetEndsEveryLineWithCrLf) {
  EXPECT_EQ(ListOf({}).Text(), "");
  EXPECT_EQ(ListOf({""}).Text(), "\r\n");
  EXPECT_EQ(ListOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
}

// A break at the end of the text adds no empty line, so "a" with and without it gives the same
// list; a second break does add one.
TEST(StringListText, SetSplitsOnEveryLineBreakKind) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR are two breaks
      {"a\r\n\r\n", {"a", ""}},
      {"  x = 1 \r\n", {"  x = 1 "}},
  };
  for (const auto& c : cases) {
    // Starts with a line in place to show that the new text replaces the content instead of adding
    // to it.
    TStringList list{"old"};
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << "text: " << c.text;
  }
}

// A line is split at its first separator, so "Chave=a=b" has the value "a=b". Without a separator
// a line has neither name nor value.
TEST(StringListNames, NameValueView) {
  TStringList list{"UF=SP", "sem separador", "=vazio", "Chave=a=b", "Vazio="};
  EXPECT_EQ(list.Names(0), "UF");
  EXPECT_EQ(list.ValueFromIndex(0), "SP");
  EXPECT_EQ(list.Names(1), "");
  EXPECT_EQ(list.ValueFromIndex(1), "");  // not the line minus its first character
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(2), "vazio");
  EXPECT_EQ(list.ValueFromIndex(3), "a=b");
  EXPECT_EQ(list.Values("uf"), "SP");
  EXPECT_EQ(list.Values("chave"), "a=b");
  EXPECT_EQ(list.Values("sem separador"), "");
  // Values returns an empty text both for "Vazio=" and for a name that is absent; only IndexOfName
  // tells them apart, with 4 against -1.
  EXPECT_EQ(list.IndexOfName("VAZIO"), 4);
  EXPECT_EQ(list.IndexOfName("nada"), -1);

  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOfName("uf"), -1);
  EXPECT_EQ(list.Values("UF"), "SP");
}

TEST(StringListNames, SetValuesReplacesAppendsAndRemoves) {
  TStringList list{"AC=12", "SP=35", "RJ=33"};
  list.SetValues("sp", "99");  // replaces in place, under the name as given
  list.SetValues("MG", "31");
  list.SetValues("AC", "");  // an empty value removes the line
  list.SetValues("XX", "");  // and is no-op for an absent name
  EXPECT_EQ(LinesOf(list), (Lines{"sp=99", "RJ=33", "MG=31"}));

  // With ':' as separator the '=' is an ordinary character, so "a=b" is stored and read back
  // whole.
  list.SetNameValueSeparator(':');
  list.Clear();
  list.SetValues("host", "a=b");
  EXPECT_EQ(LinesOf(list), (Lines{"host:a=b"}));
  EXPECT_EQ(list.Values("HOST"), "a=b");
}

// Case is ignored for accented letters too, but the accents count: "acao" does not find "Ação".
// The whole line has to match, so "águas" does not find "água".
TEST(StringListSearch, IndexOfIgnoresCaseIncludingAccentsUnlessCaseSensitive) {
  TStringList list{"água", "ÁRVORE", "Ação"};
  EXPECT_EQ(list.IndexOf("ÁGUA"), 0);
  EXPECT_EQ(list.IndexOf("árvore"), 1);
  EXPECT_EQ(list.IndexOf("AÇÃO"), 2);
  EXPECT_EQ(list.IndexOf("acao"), -1);
  EXPECT_EQ(list.IndexOf("águas"), -1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("ÁGUA"), -1);
  EXPECT_EQ(list.IndexOf("água"), 0);
}

TEST(StringListEdit, IndexesAreChecked) {
  TStringList list{"a", "b"};
  // Inserting at the index equal to the count appends. The list goes from a, b to a, b, c, then z,
  // a, b, c, and deleting index 1 leaves z, b, c.
  list.Insert(2, "c");
  list.Insert(0, "z");
  list.Delete(1);
  EXPECT_EQ(LinesOf(list), (Lines{"z", "b", "c"}));
  list[1] = "B";
  list.SetStrings(2, "C");
  EXPECT_EQ(list.Strings(1), "B");
  EXPECT_EQ(list[2], "C");
  EXPECT_THROW(list.Strings(3), EStringListError);
  EXPECT_THROW(list.Strings(-1), EStringListError);
  EXPECT_THROW(list.Delete(3), EStringListError);
  // With three lines, 3 would still be a valid place to insert; 5 is beyond it.
  EXPECT_THROW(list.Insert(5, "x"), EStringListError);
}

struct DelimitedCase {
  Lines lines;
  std::string comma;
};

// A single empty line is written as a pair of quotes, since an empty text would read back as no
// lines. Among several lines an empty one needs no quotes, because the commas already mark it.
TEST(StringListDelimited, CommaTextQuotesWhatWouldSplit) {
  const DelimitedCase cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"", "x", ""}, ",x,"},
      {{"a b"}, "\"a b\""},
      {{"a,b", "c"}, "\"a,b\",c"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"São Paulo", "Minas"}, "\"São Paulo\",Minas"},
  };
  for (const auto& c : cases) {
    TStringList list = ListOf(c.lines);
    EXPECT_EQ(list.CommaText(), c.comma);
    TStringList back;
    back.SetCommaText(c.comma);
    EXPECT_EQ(LinesOf(back), c.lines) << "comma text: " << c.comma;
  }
}

TEST(StringListDelimited, CommaTextSetterRules) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // Blanks around an item are dropped, and a comma at the end opens one more, empty item. A
  // closing quote ends its item even without a comma, so "ab"cd gives two.
  const Case cases[] = {
      {"  a , b  ", {"a", "b"}},
      {"a b", {"a", "b"}},  // blanks split when not strict
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {"\"open", {"open"}},  // an unclosed quote runs to the end
      {"\"ab\"cd,e", {"ab", "cd", "e"}},
      {"\"x\"\"y\" , z", {"x\"y", "z"}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << "text: " << c.text;
  }
}

TEST(StringListDelimited, OwnDelimiterQuoteAndStrictMode) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  list.SetStrictDelimiter(true);
  // In strict mode blanks are part of the item. The doubled quote in 'it''s' becomes one because
  // the item starts with a quote; in x''y both stay, and writing it back doubles each of them.
  list.SetDelimitedText(" a b ;'c;d';'it''s';x''y");
  EXPECT_EQ(LinesOf(list), (Lines{" a b ", "c;d", "it's", "x''y"}));  // quotes only count at the start
  EXPECT_EQ(list.DelimitedText(), " a b ;'c;d';'it''s';'x''''y'");    // blanks need no quotes when strict
  // CommaText keeps its own rules whatever the settings.
  EXPECT_EQ(list.CommaText(), "\" a b \",c;d,it's,x''y");

  list.SetStrictDelimiter(false);
  list.SetDelimitedText("x y;z");
  EXPECT_EQ(LinesOf(list), (Lines{"x", "y", "z"}));
  EXPECT_EQ(list.Delimiter(), ';');
}

// A descendant that learns of whole-text assignments, as the certificate-name
// list does.
class TextWatcher : public TStringList {
 public:
  // Records the text after the base class has taken it, so an assignment that throws is not
  // recorded.
  void SetText(std::string_view text) override {
    TStringList::SetText(text);
    texts.emplace_back(text);
  }
  std::vector<std::string> texts;
};

class StringListFiles : public test::TempDirTest {};

TEST_F(StringListFiles, TextSetterIsVirtualAndOnlyWholeTextFiresIt) {
  TextWatcher w;
  // Calling through a base reference is what proves the setter virtual; LoadFromFile below must
  // reach the override in the same way.
  TStringList& base = w;
  base.SetText("CN=Empresa\r\n");
  w.Add("outro");
  w.Delete(0);
  w.SetValues("a", "1");
  w.Assign(TStringList{"x"});
  // Add, Delete, SetValues and Assign change lines without passing through SetText, so only the
  // first assignment is recorded.
  ASSERT_EQ(w.texts, (Lines{"CN=Empresa\r\n"}));

  WriteFileBytes(Dir() + "names.txt", "um\r\ndois\r\n");
  base.LoadFromFile(Dir() + "names.txt");
  EXPECT_EQ(w.texts.size(), 2u);
  EXPECT_EQ(LinesOf(w), (Lines{"um", "dois"}));
}

TEST_F(StringListFiles, LoadAndSave) {
  TStringList list{"São Paulo", "x=1"};
  list.SaveToFile(Dir() + "out.txt");
  EXPECT_EQ(ReadFileBytes(Dir() + "out.txt"), "São Paulo\r\nx=1\r\n");

  // The three leading bytes are the UTF-8 byte order mark and must not end up in the first line.
  // The literal is split because "a" is a hex digit and would be read as part of the escape before
  // it.
  WriteFileBytes(Dir() + "bom.txt",
                 "\xEF\xBB\xBF"
                 "a\nb");
  list.LoadFromFile(Dir() + "bom.txt");
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));

  // These bytes are not valid UTF-8, so they are read as Windows-1252, where E3 is "ã" and 80 is
  // "€". The literal is split before "car" for the same reason as above.
  WriteFileBytes(Dir() + "ansi.txt",
                 "Jo\xE3o\r\nA\xE7\xFA"
                 "car \x80\r\n");
  list.LoadFromFile(Dir() + "ansi.txt");
  EXPECT_EQ(LinesOf(list), (Lines{"João", "Açúcar €"}));

  EXPECT_THROW(list.LoadFromFile(Dir() + "missing.txt"), EOSError);
  EXPECT_THROW(list.SaveToFile(Dir() + "no/such/folder/f.txt"), EOSError);
}

TEST(StringListCopy, AssignCopiesLinesAndSettings) {
  TStringList src{"a", "b"};
  src.SetDelimiter(';');
  src.SetCaseSensitive(true);
  TStringList dst{"old"};
  // The delimiter and the case setting come along with the lines, as the next two checks show: the
  // text is joined with ';' and "A" no longer finds "a".
  dst.Assign(src);
  EXPECT_EQ(LinesOf(dst), (Lines{"a", "b"}));
  EXPECT_EQ(dst.DelimitedText(), "a;b");
  EXPECT_EQ(dst.IndexOf("A"), -1);
  // Adding a list to itself must take only the lines it had at the start: two become four, and the
  // loop must not chase its own growth.
  dst.AddStrings(dst);
  EXPECT_EQ(dst.Count(), 4);
}

}  // namespace
}  // namespace kro
