/*
 * Checks the text helpers for NF-e XML, along with those for dates, UF codes and amounts, mostly
 * through tables of input and wanted output. The XML helpers work on plain text, so many rows hold
 * broken or partial markup and fix what comes back, often an empty string. GetValueTag serves as
 * the reference: the tag index must give the same answers on whole texts and inside groups. The
 * date tests also fix which exception type and message a bad value raises, since callers can tell
 * a wrong shape from a part that is not a number.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

// A reply shared by several tests. Its root and protNFe carry attributes, so GetValueTag does not
// find them by name, while infProt and the values inside it have bare start tags and can be read.
const std::string kRetorno =
    "<retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
    "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
    "<protNFe versao=\"4.00\"><infProt><chNFe>35220499999999000191550010000076381418267635</chNFe>"
    "<nProt>135220000012345</nProt><digVal>abc=</digVal></infProt></protNFe></retConsSitNFe>";

TEST(GetValueTagTest, Table) {
  struct Case {
    const char* tag;
    std::string xml;
    const char* expected;
  } cases[] = {
      {"cStat", kRetorno, "100"},
      {"xMotivo", kRetorno, "Autorizado o uso da NF-e"},
      {"nRec", kRetorno, ""},  // absent
      // a start tag with an attribute is not found
      {"infEvento", "<evento><infEvento Id=\"ID1\"><x>1</x></infEvento></evento>", ""},
      {"retConsSitNFe", kRetorno, ""},
      // the NF-e default namespace alone reads as a bare start tag
      {"NFe", "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe/></NFe>", "<infNFe/>"},
      {"NFe", "<NFe xmlns=\"urn:other\"><infNFe/></NFe>", ""},
      // the end before the start, or no end
      {"a", "</a><a>x", ""},
      {"a", "<a>x", ""},
      {"a", "x</a>", ""},
      {"a", "<a></a>", ""},
      {"a", "<a>é</a><a>2</a>", "é"},
  };
  // The value runs from the first bare start tag to the first end tag, so "<a>é</a><a>2</a>" gives
  // the first value. An absent tag and an empty one both give "", and the result cannot tell them
  // apart.
  for (const auto& c : cases) EXPECT_EQ(GetValueTag(c.tag, c.xml), c.expected) << c.tag << " in " << c.xml;
  EXPECT_EQ(GetValueTagFilho("infProt", "nProt", kRetorno), "135220000012345");
  // The search stays inside the parent: nProt exists in the text, but without an infCanc group the
  // answer is empty.
  EXPECT_EQ(GetValueTagFilho("infCanc", "nProt", kRetorno), "");
}

// The index answers every question as GetValueTag does, on the whole text and
// inside a group, over texts where a naive reading of the tags goes wrong.
TEST(IndiceTagsTest, AnswersAsGetValueTag) {
  const std::string textos[] = {
      kRetorno,
      "<det nItem=\"1\"><prod><cProd>7</cProd><vProd>1.00</vProd></prod><imposto><ICMS><ICMS00><CST>00</CST>"
      "<vBC>1.00</vBC></ICMS00></ICMS><PIS><vBC>2.00</vBC></PIS><COFINS></COFINS></imposto></det>",
      // a group's end before its start, nested and repeated names, marks cut across groups
      "</ICMS><ICMS><vBC>1</vBC></ICMS><vBC>2</vBC>",
      "<PIS><vBC>3</PIS></vBC><PIS><vBC>4</vBC></PIS>",
      "<a><a>x</a></a><b>y</b></b><b>",
      // "<" in text, a "<" before a name, an empty name, an unfinished mark
      "<x>1 < 2</x><a<b>z</b><>w</><c>v</c><d",
      "<ICMS><vBC>5</vBC></IC",
      // the NF-e namespace declaration is dropped before reading
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe><vBC>6</vBC></infNFe></NFe>",
      // names that share their first eight bytes, or differ only past them
      "<infNFeSupl>7</infNFeSupl><infNFeSu>8</infNFeSu><infNFe>9</infNFe><infNFeSuplX>10</infNFeSuplX>",
      "",
      // many names alike but for their end, as numbered items are, and repeated groups
      [] {
        // Builds 1200 items, each with its own name from x1 to x1200, so that the index has to
        // hold many distinct names. The vBC inside PIS is "p" and comes after 1200 others, which
        // checks that a group lookup does not stop at the first vBC of the text.
        std::string t = "<infNFe>";
        for (int i = 1; i <= 1200; ++i)
          t += "<det nItem=\"" + std::to_string(i) + "\"><prod><cProd>" + std::to_string(i) +
               "</cProd></prod><ICMS><vBC>" + std::to_string(i) + "</vBC></ICMS><x" + std::to_string(i) +
               ">" + std::to_string(i) + "</x" + std::to_string(i) + "></det>";
        return t + "<PIS><vBC>p</vBC></PIS></infNFe>";
      }(),
  };
  // The names mix tags found in some texts, tags that only occur with attributes, and "ausente",
  // which occurs in none, so empty answers are compared too.
  const char* tags[] = {"cStat",    "xMotivo",     "vBC",     "CST",   "ICMS", "PIS",     "COFINS",
                        "prod",     "cProd",       "a",       "b",     "x",    "c",       "d",
                        "NFe",      "infNFe",      "infProt", "nProt", "det",  "ausente", "infNFeSupl",
                        "infNFeSu", "infNFeSuplX", "x1",      "x1200", "x999"};
  const char* grupos[] = {"ICMS", "PIS",    "COFINS",  "prod",    "a", "b",
                          "NFe",  "infNFe", "protNFe", "infProt", "x"};
  for (const std::string& texto : textos) {
    // Every tag kept, or only the first of each name.
    TkroIndiceTags indice, primeiras;
    indice.Indexar(texto);
    primeiras.IndexarPrimeiras(texto);
    // An empty text counts as indexed as well, because "" is one of the texts.
    EXPECT_TRUE(indice.Indexado(texto));
    EXPECT_TRUE(primeiras.Indexado(texto));
    for (const TkroIndiceTags* i : {&indice, &primeiras})
      for (const char* tag : tags) {
        EXPECT_EQ(i->Valor(tag), GetValueTag(tag, texto)) << tag << " in " << texto;
        // Trecho narrows the lookup to one group, while the reference cuts the group out and
        // searches the piece. In the second text vBC inside PIS must be 2.00, although the first
        // vBC of the whole text is the 1.00 in ICMS. The index that keeps only first tags has to
        // get this right too.
        for (const char* grupo : grupos)
          EXPECT_EQ(i->Valor(tag, i->Trecho(grupo)), GetValueTag(tag, GetValueTag(grupo, texto)))
              << tag << " in " << grupo << " of " << texto;
      }
  }
  TkroIndiceTags indice;
  const std::string outro = textos[1];
  // The loop above passes the very same string to Indexar and Indexado. Here the characters are
  // equal but the string object differs, so the match goes by the text's identity and not its
  // content. A caller that copies the text must index the copy.
  indice.Indexar(textos[1]);
  EXPECT_FALSE(indice.Indexado(outro));  // a copy is another text
}

TEST(FixedWidthReadersTest, Table) {
  const std::string nota =
      "<NFe><infNFe Id=\"NFe35220499999999000191550010000076381418267635\" versao=\"4.00\"></infNFe></NFe>";
  // The result is the 44 digits of the key, without the "NFe" that precedes them in the Id
  // attribute.
  EXPECT_EQ(ObterNotaID(nota), "35220499999999000191550010000076381418267635");
  // Id has to be the first attribute: with versao before it, the key is not found.
  EXPECT_EQ(ObterNotaID("<infNFe versao=\"4.00\" Id=\"NFe1\">"), "");
  EXPECT_EQ(ObterChaveNota(kRetorno), "35220499999999000191550010000076381418267635");
  EXPECT_EQ(ObterNumProt(kRetorno), "135220000012345");
  EXPECT_EQ(ObterTpAmb(kRetorno), "2");
  EXPECT_EQ(ObtercStat(kRetorno), "100");
  // The reader takes a fixed count of characters after the start tag and does not look for the end
  // tag, so a short text yields what is left of it.
  EXPECT_EQ(ObtercStat("<cStat>10"), "10");  // cut at the end of the text
  EXPECT_EQ(ObterNumProt(""), "");
  EXPECT_EQ(ObterNumRecibo("<retEnviNFe><nRec>351000000012345</nRec></retEnviNFe>"), "351000000012345");
}

TEST(SignatureTextTest, DigestAndSignature) {
  const std::string nota =
      "<NFe><Signature "
      "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><DigestValue>abc=</DigestValue>"
      "</SignedInfo></Signature></NFe>";
  // Compares the DigestValue of the note with the digVal of the reply; both hold "abc=" here.
  EXPECT_TRUE(CompareDigValLogsNFe(nota, kRetorno));
  EXPECT_FALSE(CompareDigValLogsNFe(nota, "<digVal>xyz=</digVal>"));
  EXPECT_TRUE(CompareDigValLogsNFe("<NFe/>", "<protNFe/>"));  // two empty values
  // True means that the bare Signature start tag with exactly this namespace occurs in the text.
  // An added Id attribute or a ds prefix makes the text differ and gives false.
  EXPECT_TRUE(ValidaAssinatura(nota));
  EXPECT_FALSE(ValidaAssinatura("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"s\">"));
  EXPECT_FALSE(ValidaAssinatura("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"));
}

TEST(RemoverDeclaracoesXmlTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>\r\n<?XML version='1.0'?><b/>", "<a/>\r\n<b/>"},
      {"\xEF\xBB\xBF<?xml\tversion=\"1.0\"?><a>\xEF\xBB\xBFé</a>", "<a>é</a>"},
      // Other processing instructions are not declarations.
      {"<?xml-stylesheet href=\"a.xsl\"?><a/>", "<?xml-stylesheet href=\"a.xsl\"?><a/>"},
      {"<a><?xmlfoo x?></a>", "<a><?xmlfoo x?></a>"},
      // An unfinished declaration stays, so that the text reads as what it is.
      {"<a/><?xml version=\"1.0\"", "<a/><?xml version=\"1.0\""},
      {"", ""},
  };
  // Declarations go wherever they stand and in any case of letters, so joined documents lose each
  // of theirs while the line break between them stays. The name must be followed by a blank or
  // tab, which keeps xml-stylesheet and xmlfoo. Byte order marks are removed too, even the one
  // inside the element.
  for (const auto& c : cases) EXPECT_EQ(RemoverDeclaracoesXml(c.in), c.out) << c.in;
}

TEST(GetTagCnpjCpfTest, Table) {
  // The length picks the tag: 11 characters give CPF, while 14 characters, or none at all, give
  // CNPJ. With false the number comes back without a tag.
  EXPECT_EQ(GetTagCnpjCpf(true, "12345678901"), "<CPF>12345678901</CPF>");
  EXPECT_EQ(GetTagCnpjCpf(true, "99999999000191"), "<CNPJ>99999999000191</CNPJ>");
  EXPECT_EQ(GetTagCnpjCpf(false, "12345678901"), "12345678901");
  EXPECT_EQ(GetTagCnpjCpf(true, ""), "<CNPJ></CNPJ>");
}

TEST(EscapeTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a<b & c&amp;d", "a&lt;b &amp; c&amp;d"},
      {"'\"<>&", "&apos;&quot;&lt;&gt;&amp;"},
      {"&apos;&quot;&lt;&gt;&amp;", "&apos;&quot;&lt;&gt;&amp;"},  // entities survive
      {"&amp;lt;", "&amp;lt;"},
      {"M&M's", "M&amp;M&apos;s"},
      {"", ""},
      {"ação", "ação"},
  };
  // Text that is already escaped must not be escaped twice: in "a<b & c&amp;d" the lone "&"
  // becomes "&amp;" but the existing entity stays. "&amp;lt;" must not shrink to "&lt;", which
  // would change the text it stands for.
  for (const auto& c : cases) EXPECT_EQ(EscapeCaracteres(c.in), c.out) << c.in;
  EXPECT_TRUE(ExisteCaracteresEscapados("a &AMP; b"));
  EXPECT_TRUE(ExisteCaracteresEscapados("&Quot;"));
  // A lone "&" or an entity name broken by a blank does not count as escaped text.
  EXPECT_FALSE(ExisteCaracteresEscapados("a & b; &ap os;"));
}

TEST(SplitStringTest, Table) {
  using V = std::vector<std::string>;
  // Every character of the second argument is a separator by itself. Empty pieces are kept, also
  // after a closing separator, so n separators give n + 1 pieces. Empty input is the exception and
  // gives no piece at all.
  EXPECT_EQ(SplitString("a;b;;c", ";"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(SplitString("a;b|c", ";|"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitString("a;", ";"), (V{"a", ""}));
  EXPECT_EQ(SplitString(";", ";"), (V{"", ""}));
  EXPECT_EQ(SplitString("abc", ";"), (V{"abc"}));
  EXPECT_EQ(SplitString("", ";"), V{});
}

TEST(PedidoProrrogacaoTest, ParallelLists) {
  // An item and its quantity are tied only by having the same position in two lists. Adding fills
  // both and clearing empties both, so their counts stay equal.
  TkroAdicionaPedidoProrrogacao p;
  p.AdicionarItens("1", "10.0000");
  p.AdicionarItens("3", "2.5000");
  ASSERT_EQ(p.itens().Count(), 2);
  ASSERT_EQ(p.quantidade().Count(), 2);
  EXPECT_EQ(p.itens()[1], "3");
  EXPECT_EQ(p.quantidade()[1], "2.5000");
  p.LimparLista();
  EXPECT_EQ(p.itens().Count(), 0);
  EXPECT_EQ(p.quantidade().Count(), 0);
}

TEST(BatchTextTest, NotesOfABatch) {
  const std::string n1 = "<infNFe Id=\"NFe1\"><ide/></infNFe>";
  const std::string n2 = "<infNFe Id=\"NFe2\"><ide/></infNFe>";
  const std::string p2 = "<protNFe><infProt/></protNFe>";
  // The second note carries infNFeSupl and is followed by a protNFe; the first has neither. The
  // name infNFeSupl also begins with infNFe, so the count of 2 below shows that it is not taken
  // for another note.
  const std::string lote = "<enviNFe><NFe>" + n1 + "</NFe><NFe>" + n2 +
                           "<infNFeSupl><qrCode/></infNFeSupl></NFe>" + p2 + "</enviNFe>";
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotas(lote), 2);
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotas(""), 0);
  EXPECT_EQ(TkroNFeXmlUtils::GetNota(0, lote, false), n1);
  EXPECT_EQ(TkroNFeXmlUtils::GetNota(1, lote, false), n2);
  // With true, the piece runs on past the infNFe element through the end of the NFe and the
  // protNFe after it. It still starts at infNFe, so the opening NFe tag is not part of it.
  EXPECT_EQ(TkroNFeXmlUtils::GetNota(1, lote, true), n2 + "<infNFeSupl><qrCode/></infNFeSupl></NFe>" + p2);
  // Positions start at 0, so 2 is just past the last of the two notes. A position outside the
  // batch gives an empty text and raises nothing.
  EXPECT_EQ(TkroNFeXmlUtils::GetNota(2, lote, false), "");
  EXPECT_EQ(TkroNFeXmlUtils::GetNota(-1, lote, false), "");
  EXPECT_EQ(TkroNFeXmlUtils::GetNota(1, "<NFe>" + n1 + "</NFe>", false), "");  // one note only
  EXPECT_EQ(TkroNFeXmlUtils::GetNota(0, "<infNFe Id=\"x\">", false), "");      // no end tag
  // Counting needs only the start tag, whereas GetNota also needs the end tag. A count above zero
  // therefore does not promise that GetNota returns text.
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotas("<infNFe>"), 1);
}

// ---- dates and times -------------------------------------------------------

class DateTest : public test::TempDirTest {};

using test::MessageOf;

TEST_F(DateTest, ConverteData) {
  // Blanks are trimmed before the length is tested, so a text of blanks only is treated as empty
  // and not as an error.
  EXPECT_EQ(ConverteData("2021-03-09"), "09/03/2021");
  EXPECT_EQ(ConverteData("   "), "");
  EXPECT_EQ(ConverteData("2021-03-09 "), "09/03/2021");
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"2021-3-9", "Erro na conversão de datas: data inválida"},
      {"2021-03-09T14:05:33-03:00", "Erro na conversão de datas: data inválida"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf<EkroNFEConvertDateException>([&] { ConverteData(c.in); }), c.msg);
  // blanks around the date do not shift its parts
  EXPECT_EQ(ConverteData(" 2021-03-09"), "09/03/2021");
  // The length is right, so the shape test passes; the letters fail later, when the month is read
  // as a number, and raise a different exception type.
  EXPECT_THROW(ConverteData("2021-AB-09"), EConvertError);
}

TEST_F(DateTest, ConverteDataComVersao) {
  // The version decides which shape is accepted: 2.00 wants the date alone, 3.10 wants the full
  // date and time with its offset, and 4.00 tests no length. In the accepted date-times only the
  // first ten characters matter to the result.
  EXPECT_EQ(ConverteDataComVersaoNFe("2021-03-09", "2.00"), "09/03/2021");
  EXPECT_EQ(ConverteDataComVersaoNFe("2021-03-09T14:05:33-03:00", "3.10"), "09/03/2021");
  EXPECT_EQ(ConverteDataComVersaoNFe("2021-03-09T14:05:33-03:00", "4.00"), "09/03/2021");
  EXPECT_EQ(MessageOf<EkroNFEConvertDateException>([] { ConverteDataComVersaoNFe("2021-03-09", "3.10"); }),
            "Erro na conversão de datas: data inválida");
  EXPECT_EQ(MessageOf<EkroNFEConvertDateException>([] { ConverteDataComVersaoNFe("2021-03-09T1", "2.00"); }),
            "Erro na conversão de datas: data inválida");
  // without a length test the parts decide
  EXPECT_EQ(MessageOf<EkroNFEConvertDateException>([] { ConverteDataComVersaoNFe("202", "4.00"); }),
            "Erro na conversão de datas: ano inválido");
  EXPECT_EQ(MessageOf<EkroNFEConvertDateException>([] { ConverteDataComVersaoNFe("2021-0", "4.00"); }),
            "Erro na conversão de datas: mês inválido");
  EXPECT_EQ(MessageOf<EkroNFEConvertDateException>([] { ConverteDataComVersaoNFe("2021-03-0", "4.00"); }),
            "Erro na conversão de datas: dia inválido");
}

TEST_F(DateTest, ConverteHora) {
  // The time is cut out as written, with no shift for the offset. The offset must still be
  // present, because a text without it is too short and is refused below.
  EXPECT_EQ(ConverteHora("2021-03-09T14:05:33-03:00"), "14:05:33");
  EXPECT_EQ(ConverteHora(""), "");
  EXPECT_EQ(ConverteHora(" 2021-03-09T14:05:33-03:00"), "14:05:33");
  EXPECT_EQ(MessageOf<EkroNFEConvertHoraException>([] { ConverteHora("2021-03-09T14:05:33"); }),
            "Erro na conversão de horas: hora inválida");
  EXPECT_THROW(ConverteHora("2021-03-09Tab:05:33-03:00"), EConvertError);
  EXPECT_THROW(ConverteHora("2021-03-09T14:xx:33-03:00"), EConvertError);
  EXPECT_EQ(ConverteHora("2021-03-09T14:05:s3-03:00"), "14:05:s3");  // seconds are not read as a number
}

TEST_F(DateTest, XmlDateToDateTime) {
  TDateTime d = XmlDateToDateTime("2021-03-09T14:05:33-03:00");
  // Only the date part is kept: 14:05:33 is dropped, and the value equals the plain date.
  EXPECT_EQ(d, TDateTime::Encode(2021, 3, 9));
  EXPECT_EQ(XmlDateToDateTime("2024-02-29"), TDateTime::Encode(2024, 2, 29));
  struct Case {
    const char* in;
    const char* msg;
  } cases[] = {
      {"2021-02-30", "Erro na conversão de datas: data inválida"},
      {"2021-13-01", "Erro na conversão de datas: data inválida"},
      {"0000-01-01", "Erro na conversão de datas: data inválida"},
      {"2021-02-3", "Erro na conversão de datas: dia inválido"},
      {"2021-0", "Erro na conversão de datas: dia inválido"},  // the day is taken first
  };
  // Parts of full width can still form no real date, as with 30 February, month 13 or year 0.
  // Those give the general message, while a part that is cut short is named. "2021-0" is reported
  // by its day here, but by its month in ConverteDataComVersaoNFe.
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf<EkroNFEConvertDateException>([&] { XmlDateToDateTime(c.in); }), c.msg) << c.in;
  EXPECT_THROW(XmlDateToDateTime("2021-02-xx"), EConvertError);
}

// ---- UF table and amounts --------------------------------------------------

TEST(UFTest, Table) {
  EXPECT_EQ(GetCodeUF("SP"), "35");
  EXPECT_EQ(GetCodeUF("sp"), "35");
  EXPECT_EQ(GetCodeUF("AN"), "91");
  // An unknown or empty UF gives an empty code and no exception, so the caller has to test for it.
  EXPECT_EQ(GetCodeUF("XX"), "");
  EXPECT_EQ(GetCodeUF(""), "");
  EXPECT_EQ(GetUF("91"), "AN");
  EXPECT_EQ(GetUF("43"), "RS");
  EXPECT_EQ(GetUF("99"), "");
  const char* ufs[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
                       "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO", "AN"};
  // Going to the code and back must return the same UF, which also proves that no two of these
  // entries share a code.
  for (const char* uf : ufs) EXPECT_EQ(GetUF(GetCodeUF(uf)), uf);
}

TEST(CompareComToleranciaTest, Table) {
  // The size of the difference counts, not its sign: 10.00 against 10.005 and 10.02 against 10.00
  // both pass within their tolerances. No row puts a nonzero difference exactly on the tolerance,
  // where rounding could decide the outcome.
  EXPECT_TRUE(CompareComTolerancia(10.00L, 10.005L, 0.01L));
  EXPECT_FALSE(CompareComTolerancia(10.00L, 10.02L, 0.01L));
  EXPECT_TRUE(CompareComTolerancia(10.02L, 10.0L, 0.05L));
  EXPECT_FALSE(CompareComTolerancia(10.06L, 10.0L, 0.05L));
  // Equal amounts match even when the tolerance is zero.
  EXPECT_TRUE(CompareComTolerancia(5.0L, 5.0L, 0.0L));
}

}  // namespace
}  // namespace kro
