/*
 * Checks the XML readers of the NF-e utilities against real notes and an event, and against small
 * hand-written texts. Each test loads fixtures through one helper and passes them to readers that
 * find an Id, an attribute, a whole note or an event answer. Batches are built by joining notes
 * under one root, and a note cut from a batch goes back into the Id reader. Most readers answer
 * nothing found with an empty string or 0; the others raise an exception whose message is compared
 * word for word.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

using test::MessageOf;

// The byte order mark has to go here because SemDeclaracao recognises the declaration only at
// position 0.
std::string Fixture(const std::string& rel) {
  std::string s = ReadFileBytes(test::SharedFile("fixtures/" + rel));
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);
  return s;
}

const char* const kNota1 = "nfe/26180875335849000115550010000016871192213331-nfe.xml";
const char* const kNota2 = "nfe/41170706117473000150550010000463202612756525-nfe.xml";
const char* const kEvento = "events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml";

// XML allows a declaration only at the very start of a document, so notes placed inside a <lote>
// must lose theirs or the batch would not parse.
std::string SemDeclaracao(std::string xml) {
  if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
  return xml;
}

class XPathReadersTest : public test::TempDirTest {};

TEST_F(XPathReadersTest, ReferenceAndRetEvento) {
  EXPECT_EQ(GetReferenceInfo(Fixture(kNota1)), "NFe26180875335849000115550010000016871192213331");
  EXPECT_EQ(GetReferenceInfo("<evento><infEvento Id=\"ID1\"/></evento>"), "ID1");
  // A note without an Id and a text that is not XML end in the same message.
  for (const char* xml : {"<NFe><infNFe versao=\"4.00\"/></NFe>", "not xml"})
    EXPECT_EQ(MessageOf<EkroNFeException>([&] { GetReferenceInfo(xml); }),
              "Campo Id não encontrado para nota fiscal")
        << xml;

  std::string ret = GetRetEvento(Fixture(kEvento));
  EXPECT_EQ(ret.rfind("<retEvento", 0), 0u) << ret;
  EXPECT_NE(ret.find("<cStat>135</cStat>"), std::string::npos) << ret;
  // any namespace and prefix
  EXPECT_NE(GetRetEvento("<a xmlns:x=\"urn:x\"><x:retEvento>1</x:retEvento></a>").find("<x:retEvento"),
            std::string::npos);
  // The root's name only resembles retEvento, so it must not be taken for one.
  EXPECT_EQ(MessageOf<EkroEventoRetException>([] { GetRetEvento("<retEnvEvento/>"); }),
            "Não foi possível encontrar a tag RetEvento do XML.");
}

TEST_F(XPathReadersTest, NoteIdAndAttributes) {
  const std::string nota = Fixture(kNota1);
  EXPECT_EQ(TkroNFeXmlUtils::getIDNotaXPath(nota, true), "NFe26180875335849000115550010000016871192213331");
  // With false the "NFe" prefix is dropped, leaving the 44 digits of the key.
  EXPECT_EQ(TkroNFeXmlUtils::getIDNotaXPath(nota, false), "26180875335849000115550010000016871192213331");
  // outside the NF-e namespace there is no note
  EXPECT_EQ(TkroNFeXmlUtils::getIDNotaXPath("<NFe><infNFe Id=\"NFe1\"/></NFe>", true), "");
  EXPECT_EQ(TkroNFeXmlUtils::getIDNotaXPath("", false), "");

  const std::string evento = Fixture(kEvento);
  EXPECT_EQ(TkroNFeXmlUtils::GetXMLAttribute(evento, "infEvento", "Id"),
            "ID1101105318101102879300017355001000006670120427680001");
  EXPECT_EQ(TkroNFeXmlUtils::GetXMLAttribute(nota, "nfeProc", "versao"), "4.00");
  // The tag is asked for as "a" and found as "p:a": the prefix does not count.
  EXPECT_EQ(TkroNFeXmlUtils::GetXMLAttribute("<p:a xmlns:p=\"urn:p\" v=\"2\"/>", "a", "v"), "2");
  EXPECT_EQ(TkroNFeXmlUtils::GetXMLAttribute(nota, "infCanc", "Id"), "");
  EXPECT_EQ(TkroNFeXmlUtils::GetXMLAttribute("not xml", "nfeProc", "versao"), "");
  // a name that breaks the query
  EXPECT_EQ(MessageOf<EkroNFeException>([&] { TkroNFeXmlUtils::GetXMLAttribute(nota, "a'b", "versao"); }),
            "Problema ao localizar o atributo : versao  na tag: a'b do Xml");
}

TEST_F(XPathReadersTest, NotesOfABatch) {
  const std::string p1 = SemDeclaracao(Fixture(kNota1)), p2 = SemDeclaracao(Fixture(kNota2));
  const std::string lote = "<lote>" + p1 + p2 + "</lote>";
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotasXPath(lote), 2);
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotasXPath("<lote/>"), 0);
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotasXPath("<lote><infNFe/></lote>"), 0);
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotasXPath("not xml"), 0);

  // The index starts at 0, so 1 is the second note. False gives the bare infNFe, true the nfeProc
  // with its protocol.
  std::string n2 = TkroNFeXmlUtils::getNotaXPath(1, lote, false);
  EXPECT_EQ(n2.rfind("<infNFe", 0), 0u);
  // The Id reader finds nothing outside the NF-e namespace, so the extracted fragment must still
  // carry that namespace.
  EXPECT_EQ(TkroNFeXmlUtils::getIDNotaXPath(n2, false), "41170706117473000150550010000463202612756525");
  std::string proc1 = TkroNFeXmlUtils::getNotaXPath(0, lote, true);
  EXPECT_EQ(proc1.rfind("<nfeProc", 0), 0u);
  EXPECT_NE(proc1.find("<protNFe"), std::string::npos);
  // An index past the end or below zero gives an empty string, not an exception.
  EXPECT_EQ(TkroNFeXmlUtils::getNotaXPath(2, lote, false), "");
  EXPECT_EQ(TkroNFeXmlUtils::getNotaXPath(-1, lote, false), "");
  EXPECT_EQ(TkroNFeXmlUtils::getNotaXPath(0, "<lote/>", true), "");

  // the text readers agree on the same batch
  EXPECT_EQ(TkroNFeXmlUtils::GetNumNotas(lote), 2);
  EXPECT_NE(TkroNFeXmlUtils::GetNota(1, lote, true).find("41170706117473000150550010000463202612756525"),
            std::string::npos);
}

TEST_F(XPathReadersTest, EscapeXmlKeepsMarkup) {
  EXPECT_EQ(EscapeXml("<xJust>Tom & Jerry</xJust>"), "<xJust>Tom &amp; Jerry</xJust>");
}

}  // namespace
}  // namespace kro
