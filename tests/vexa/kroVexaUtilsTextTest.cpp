// Text members of the utilities object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

// GoogleTest builds a new fixture for each test, so no test sees state that another left in U.
class VexaUtilsText : public ::testing::Test {
 protected:
  TkroVexaUtils U;
};

// The signature digests cover exact content, so a valid note must come back byte for byte; a
// rewritten quote or blank in a tag would already fail here.
TEST_F(VexaUtilsText, EscapeKeepsASignedNoteAndMendsOnlyStrayCharacters) {
  const std::string note =
      ReadFileBytes(test::SharedFile("fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml"));
  ASSERT_NE(note.find("<Signature"), std::string::npos);
  EXPECT_EQ(U.Escape(note), note);  // markup, declaration and signature untouched

  // The cut starts at the opening tag and stops before the closing one, so a replacement must
  // bring its own <infCpl> and leave the end tag to the note.
  const std::string infCpl =
      note.substr(note.find("<infCpl>"), note.find("</infCpl>") - note.find("<infCpl>"));
  // XML predefines just five entities, so &nbsp; and &y; are stray here although they look like
  // references; <3 is text because a name cannot start with a digit.
  std::string dirty =
      StringReplace(note, infCpl, "<infCpl>Pedido 1 & 2 <3 > 4 R&amp;D &#225;&#xE1; &nbsp; x&y;");
  dirty = StringReplace(dirty, "<det nItem=\"1\">", "<det nItem=\"1 & <2> 'a'\">");
  std::string expected = StringReplace(
      note, infCpl, "<infCpl>Pedido 1 &amp; 2 &lt;3 &gt; 4 R&amp;D &#225;&#xE1; &amp;nbsp; x&amp;y;");
  expected = StringReplace(expected, "<det nItem=\"1\">", "<det nItem=\"1 &amp; &lt;2&gt; 'a'\">");
  // Shows that the damage is real, so the validity checked below comes from Escape.
  ASSERT_FALSE(U.IsValidXml(dirty));
  const std::string once = U.Escape(dirty);
  EXPECT_EQ(once, expected);
  EXPECT_TRUE(U.IsValidXml(once));
  EXPECT_EQ(U.Escape(once), once);
  std::string text;
  // Both references read as á, since 225 is 0xE1, while the mended &amp;nbsp; reads as the literal
  // &nbsp;.
  ASSERT_TRUE(U.XPathSelectSingleNode(once, "//*[local-name()='infCpl']", text, "", true));
  EXPECT_EQ(text, "Pedido 1 & 2 <3 > 4 R&D áá &nbsp; x&y;");
}

TEST_F(VexaUtilsText, EscapeCases) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A numeric reference stays with eight digits but not with nine or none. 12345678 lies above the
  // last Unicode code point, 1114111, so a kept reference is not necessarily one a parser accepts.
  const Case cases[] = {
      {"a<b & c&amp;d", "a&lt;b &amp; c&amp;d"},
      {"<a x='1&2'>t</a>", "<a x='1&amp;2'>t</a>"},
      {"<a/><b />< c>", "<a/><b />&lt; c&gt;"},
      {"<!-- a & b --><![CDATA[x < y & z]]><?pi a<b?>", "<!-- a & b --><![CDATA[x < y & z]]><?pi a<b?>"},
      {"<a b>", "&lt;a b&gt;"},                            // not a tag: an attribute needs a value
      {"<a b=\"1\"c=\"2\">", "&lt;a b=\"1\"c=\"2\"&gt;"},  // nor without a blank between attributes
      {"x < 5 and 6 > 2", "x &lt; 5 and 6 &gt; 2"},
      {"&#12345678;&#123456789;&#x;", "&#12345678;&amp;#123456789;&amp;#x;"},
      {"</a >end", "</a >end"},
      {"<", "&lt;"},
      {"&", "&amp;"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U.Escape(c.in), c.out) << c.in;
    // A second pass must change nothing, or text escaped twice would turn &amp; into &amp;amp;.
    EXPECT_EQ(U.Escape(U.Escape(c.in)), c.out) << c.in;
  }
}

TEST_F(VexaUtilsText, UnescapeGivesTheCharacters) {
  // References are resolved in one pass: &amp;lt; ends as &lt;, not <. Unknown names and &#0;,
  // which XML does not allow, stay as written.
  EXPECT_EQ(U.Unescape("&lt;a&gt; &amp;lt; &quot;&apos; &#225;&#xE7;&#x1F600; &nbsp; &#0; & x"),
            "<a> &lt; \"' áç\xF0\x9F\x98\x80 &nbsp; &#0; & x");
}

TEST_F(VexaUtilsText, Accents) {
  const std::string all = "áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇºª";
  EXPECT_EQ(U.RemoveAccents(all), "aeiouaeiouaeiouaeiouaoncAEIOUAEIOUAEIOUAEIOUAONCoa");
  EXPECT_EQ(U.RemoveAccents("Ação nº 5 – «ok» ÿ € 中"), "Acao no 5 – «ok» y € 中");
  EXPECT_EQ(U.RemoveAccents("plain 123"), "plain 123");
  // 0xC3 opens a two-byte sequence, but a blank follows it, so the byte passes through unchanged.
  EXPECT_EQ(U.RemoveAccents("bad \xC3 byte"), "bad \xC3 byte");
  // Only the listed characters lose their accents.
  EXPECT_EQ(U.DynamicRemoveAccents("Ação à vista, ÿ", "çã"), "Acao à vista, ÿ");
  EXPECT_EQ(U.DynamicRemoveAccents("<xNome>José & Cia</xNome>", all), "<xNome>Jose & Cia</xNome>");
  EXPECT_EQ(U.DynamicRemoveAccents("Ação", ""), "Ação");
}

// The one pass gives what the two steps give, wherever the accents stand.
TEST_F(VexaUtilsText, EscapeRemovingAccentsIsEscapeOfTheUnaccentedText) {
  const std::string lista = "áéíóúãõçÁÉÍÓÚÃÕÇºª";
  // Accents stand in names, values, comments, CDATA and beside broken UTF-8, because removing one
  // can change what counts as a tag.
  const std::string textos[] = {
      "",
      "plain & <ascii>",
      "<xNome>José & Cia <Ltda></xNome>",
      "<ação código=\"São & Paulo\" b='ã<1>'>Ação nº 5</ação>",
      "<!-- ação & --><![CDATA[ç < ã]]><?pi é?>",
      "< ação > &ç; &#231; ç&amp;",
      "bad \xC3<b>\xE2\x82 ãé\xC3",
      "<a x=\"ç\"c=\"2\">ú",
      ReadFileBytes(test::SharedFile("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml")),
  };
  // The empty list removes no accents, so that round compares with plain Escape.
  for (const auto& texto : textos)
    for (const std::string& acentos : {lista, std::string("çã"), std::string()})
      EXPECT_EQ(U.EscapeRemovingAccents(texto, acentos), U.Escape(U.DynamicRemoveAccents(texto, acentos)))
          << texto.substr(0, 80) << " / " << acentos;
}

TEST_F(VexaUtilsText, SmallHelpers) {
  EXPECT_EQ(U.RemoveBOM("\xEF\xBB\xBF<a/>"), "<a/>");
  EXPECT_EQ(U.RemoveBOM("<a/>\xEF\xBB\xBF"), "<a/>\xEF\xBB\xBF");
  EXPECT_EQ(U.Czro("12", 5), "00012");
  EXPECT_EQ(U.Czro("çã", 4), "00çã");  // characters, not bytes
  // Text longer than the width is not cut.
  EXPECT_EQ(U.Czro("123456", 3), "123456");
  EXPECT_EQ(U.Czro("", 2), "00");

  // The lines end in both CR LF and LF, and a value may hold =, so only the first = separates it
  // from its name.
  const std::string params = "Logo=c:\\a.bmp\r\nQtdeCopias=2\nModelo=a=b\r\nVazio=";
  EXPECT_EQ(U.GetValueParam(params, "qtdecopias"), "2");
  EXPECT_EQ(U.GetValueParam(params, "Modelo"), "a=b");
  EXPECT_EQ(U.GetValueParam(params, "Vazio"), "");
  // A missing name and an empty value give the same answer.
  EXPECT_EQ(U.GetValueParam(params, "Ausente"), "");
  EXPECT_EQ(U.GetValueParam(params, "Logo"), "c:\\a.bmp");

  using V = std::vector<std::string>;
  EXPECT_EQ(U.ParseString("a.pdf,b.xml", ","), (V{"a.pdf", "b.xml"}));
  EXPECT_EQ(U.ParseString("a,,b,", ","), (V{"a", "", "b", ""}));
  EXPECT_EQ(U.ParseString(" a = 1 ", ","), (V{" a = 1 "}));
  EXPECT_EQ(U.ParseString("a||b", "||"), (V{"a", "b"}));
  // Empty text gives no pieces, although empty pieces between or after separators are kept.
  EXPECT_EQ(U.ParseString("", ","), V{});
}

}  // namespace
}  // namespace kro
