// XML reading of the utilities object on the public sample notes and answers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/kroNFeConsts.h"
#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {
namespace {

// Passed as the namespace argument; the queries below count on it to bind the prefix vlx. Being a
// std::string, it can be extended with more declarations by +.
const std::string kNFeNs = NFeXPathNamespace;
const char* kBigNote = "fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml";

std::string Fixture(const std::string& rel) { return ReadFileBytes(test::SharedFile(rel)); }

// Empty pieces are kept: "a\r\nb" gives two pieces, a trailing CR LF adds an empty one, and an
// empty string gives one empty piece. A size of 1 therefore does not prove that anything was
// found.
std::vector<std::string> SplitCrLf(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = s.find("\r\n", start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + 2;
  }
}

class VexaUtilsXml : public ::testing::Test {
 protected:
  TkroVexaUtils U;
};

TEST_F(VexaUtilsXml, NodesAreOneALineAndCanBeQueriedAgain) {
  std::string note = Fixture(kBigNote);
  std::string lines;
  ASSERT_TRUE(U.XPathSelectNodes(note, ".//vlx:det", lines, kNFeNs, false));
  std::vector<std::string> dets = SplitCrLf(lines);
  ASSERT_EQ(dets.size(), 3u);  // the note is indented, yet each item stays on its line
  std::vector<std::string> list;
  // The list form returns the same nodes without the CR LF join, so it serves as the control for
  // the split lines.
  ASSERT_TRUE(U.XPathSelectNodeList(note, ".//vlx:det", list, kNFeNs, false));
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < dets.size(); ++i) {
    const std::string& det = dets[i];
    EXPECT_EQ(det.rfind("<det ", 0), 0u) << det.substr(0, 80);
    EXPECT_EQ(det.find("<?xml"), std::string::npos);
    // In the note this declaration may stand on an ancestor. Each item must carry it, or the vlx
    // queries below would find nothing in the item read alone.
    EXPECT_NE(det.find("xmlns=\"http://www.portalfiscal.inf.br/nfe\""), std::string::npos);
    // Read again on its own with the same prefix, from the line and from the list.
    std::string cProdLine, cProdList;
    EXPECT_TRUE(U.XPathSelectSingleNode(det, ".//vlx:prod/vlx:cProd", cProdLine, kNFeNs, true));
    EXPECT_TRUE(U.XPathSelectSingleNode(list[i], ".//vlx:prod/vlx:cProd", cProdList, kNFeNs, true));
    EXPECT_FALSE(cProdLine.empty());
    EXPECT_EQ(cProdLine, cProdList);
    // Index 0 is nItem and index 1 is empty although the element also carries xmlns: namespace
    // declarations are not counted as attributes.
    EXPECT_EQ(U.GetXMLAttributeByIndex(det, kNFeNs, 0), std::to_string(i + 1));  // nItem
    EXPECT_EQ(U.GetXMLAttributeByIndex(det, kNFeNs, 1), "");
  }
  // Accented text stays UTF-8 text, not character references.
  std::string infCpl;
  ASSERT_TRUE(U.XPathSelectSingleNode(note, ".//vlx:infCpl", infCpl, kNFeNs, false));
  EXPECT_NE(infCpl.find("Alíquotas"), std::string::npos);
}

TEST_F(VexaUtilsXml, LineBreaksInsideANodeReadBackUnchanged) {
  // Line breaks stand in each place that may need its own treatment: an attribute value, text,
  // CDATA and a comment.
  const std::string xml =
      "<r xmlns:p=\"urn:p\"><p:a k=\"x&#10;y\">one\ntwo\r\nthree<![CDATA[c\nd]]><!-- x\ny --></p:a>"
      "<p:a>2</p:a></r>";
  std::string lines;
  ASSERT_TRUE(U.XPathSelectNodes(xml, "//p:a", lines, "xmlns:p=\"urn:p\"", false));
  std::vector<std::string> nodes = SplitCrLf(lines);
  ASSERT_EQ(nodes.size(), 2u);
  // A raw break would split the node when lines are cut apart, so breaks must be written in a form
  // that a parser turns back into the same text.
  EXPECT_EQ(nodes[0].find('\n'), std::string::npos);
  std::string text, attr;
  // The declaration uses single quotes here and double quotes above; both forms are accepted.
  ASSERT_TRUE(U.XPathSelectSingleNode(nodes[0], "/p:a", text, "xmlns:p='urn:p'", true));
  // The comment adds nothing to the text, so "three" runs straight into the CDATA's "c".
  EXPECT_EQ(text, "one\ntwo\nthreec\nd");  // the parser folds CR LF
  ASSERT_TRUE(U.XPathSelectSingleNode(nodes[0], "/p:a/@k", attr, "xmlns:p='urn:p'", true));
  // A literal break in an attribute value would be normalised to a blank by the parser; only a
  // character reference brings it back as a line feed.
  EXPECT_EQ(attr, "x\ny");
}

TEST_F(VexaUtilsXml, TextContentOfAnElementThatHoldsElementsGivesItsChildren) {
  // A send log: the notes of the batch come back one by one, with their markup.
  std::string nfe = Fixture("fixtures/answers/2017signed.xml");
  // Whatever precedes the note is dropped, since an XML declaration is not allowed inside the
  // batch element.
  nfe = nfe.substr(nfe.find("<NFe"));
  nfe = StringReplace(StringReplace(nfe, "\r", ""), "\n", "");  // as the batch is built
  // The second note differs in its key, so the checks can tell which of the two came back.
  std::string other = StringReplace(nfe, "35170358716523000119550010000000301000000300",
                                    "35170358716523000119550010000000311000000310");
  std::string log = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<enviNFe xmlns=\"" +
                    std::string(NFeNamespace) + "\" versao=\"3.10\"><idLote>1</idLote><indSinc>0</indSinc>" +
                    nfe + other + "</enviNFe>\r\n";
  std::string entries;
  // From the document, * selects the root. As the root holds elements, asking for its text gives
  // its children as XML, one to a line: idLote, indSinc and the two notes, four in all.
  ASSERT_TRUE(U.XPathSelectNodes(log, "*", entries, "", true));
  std::vector<std::string> lines = SplitCrLf(entries);
  ASSERT_EQ(lines.size(), 4u);
  // The child receives the default namespace declared on enviNFe, because without it the line
  // alone would lose its namespace.
  EXPECT_EQ(lines[0], "<idLote xmlns=\"http://www.portalfiscal.inf.br/nfe\">1</idLote>");
  const std::string& second = lines[3];
  EXPECT_EQ(second.rfind("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">", 0), 0u)
      << second.substr(0, 160);
  EXPECT_NE(second.find("<infNFe Id=\"NFe35170358716523000119550010000000311000000310\" versao=\"3.10\">"),
            std::string::npos);
  EXPECT_EQ(second.substr(second.size() - 6), "</NFe>");

  // Attribute and leaf-element text.
  std::string id, cStat;
  // Both notes have an Id; a single-node question gives the first in document order.
  ASSERT_TRUE(U.XPathSelectSingleNode(log, "//@Id", id, "", true));
  EXPECT_EQ(id, "NFe35170358716523000119550010000000301000000300");
  ASSERT_TRUE(U.XPathSelectSingleNode(log, ".//vlx:infNFe/@Id", id, kNFeNs, false));
  EXPECT_EQ(id, "NFe35170358716523000119550010000000301000000300");  // an attribute's XML is its value
  ASSERT_TRUE(U.XPathSelectSingleNode(log, "//*[local-name()=\"cNF\"]", cStat, "", true));
  EXPECT_EQ(cStat, "00000030");
}

// A root that declares thousands of prefixes: each node read carries only
// the declarations its own subtree uses.
TEST_F(VexaUtilsXml, ANodeCarriesOnlyTheDeclarationsItUses) {
  // Copying every declaration in scope would add thousands of attributes to each node that is
  // read.
  std::string root = "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"";
  for (int i = 0; i < 6000; ++i)
    root += " xmlns:p" + std::to_string(i) + "=\"urn:p" + std::to_string(i) + "\"";
  const std::string xml = root + "><a:x b:y=\"1\"><z/></a:x><w>t</w></r>";
  std::vector<std::string> nodes;
  ASSERT_TRUE(U.XPathSelectNodeList(xml, "//*[local-name()=\"x\" or local-name()=\"w\"]", nodes, "", false));
  ASSERT_EQ(nodes.size(), 2u);
  // The default namespace is needed by the child z, a by the element's own name and b by its
  // attribute; none of p0 to p5999 appears.
  EXPECT_EQ(nodes[0], "<a:x xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" b:y=\"1\"><z/></a:x>");
  EXPECT_EQ(nodes[1], "<w xmlns=\"urn:d\">t</w>");
}

// An element of any namespace by its name is found by a walk of the tree, not
// the XPath engine: the same nodes in the same order, XML and text alike, as
// the engine gives for the same question written so that it evaluates it.
TEST_F(VexaUtilsXml, ElementsOfAnyNamespaceByNameAsTheXPathEngineSelectsThem) {
  // The comments, the CDATA section, the processing instruction and the names xx and X look like
  // matches but are not. Real matches are nested in each other and spread over three namespaces,
  // so order and prefix handling are tested together.
  const std::string doc =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"<x>ent</x>\">]><!-- <x/> -->"
      "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\"><x n=\"1\"><x n=\"2\">in</x></x><a:x>pre<![CDATA[<x/>]]></a:x>"
      "<y><!-- x --><?x x?>&e;<b:x xmlns:b=\"urn:b\"><z>&amp;</z></b:x></y><xx/><X/></r>";
  const std::string note = Fixture(kBigNote);
  struct TCase {
    const std::string* Xml;
    const char* Name;
  };
  for (const TCase& c : {TCase{&doc, "x"}, TCase{&doc, "z"}, TCase{&doc, "r"}, TCase{&doc, "none"},
                         TCase{&note, "det"}, TCase{&note, "detPag"}, TCase{&note, "infNFe"}}) {
    for (const bool text : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (text ? " text" : " xml"));
      std::vector<std::string> walked, evaluated;
      // local-name() needs no prefix, so passing kNFeNs here and an empty string to the engine's
      // question cannot change the answer.
      const bool found = U.XPathSelectNodeList(*c.Xml, std::string("//*[local-name()=\"") + c.Name + "\"]",
                                               walked, kNFeNs, text);
      EXPECT_EQ(U.XPathSelectNodeList(*c.Xml, std::string("//*[local-name()='") + c.Name + "']", evaluated,
                                      "", text),
                found);
      // The blanks around = keep the meaning but take the question away from the spelling that is
      // answered by the walk.
      const bool byEngine = U.XPathSelectNodeList(
          *c.Xml, std::string("//*[local-name() = \"") + c.Name + "\"]", evaluated, "", text);
      EXPECT_EQ(found, byEngine);
      // The result tells whether any node matched; only the name "none" is absent from its
      // document.
      EXPECT_EQ(found, std::string(c.Name) != "none");
      EXPECT_EQ(walked, evaluated);
      std::string first, firstByEngine;
      // The parentheses matter: (//x)[1] is the first match of the whole document, while //x[1]
      // would be the first under each parent.
      EXPECT_EQ(U.XPathSelectSingleNode(*c.Xml, std::string("//*[local-name()=\"") + c.Name + "\"]", first,
                                        "", text),
                U.XPathSelectSingleNode(*c.Xml, std::string("(//*[local-name()=\"") + c.Name + "\"])[1]",
                                        firstByEngine, "", text));
      EXPECT_EQ(first, firstByEngine);
    }
  }
  std::vector<std::string> nodes;
  // The question uses no prefix, yet a malformed declaration must still raise, so the walk may not
  // skip reading the namespace argument.
  EXPECT_THROW(U.XPathSelectNodeList(doc, "//*[local-name()=\"x\"]", nodes, "xmlns:=", false),
               EkroVexaUtilsException);
}

// A note kept parsed from its batch's tree answers every reading as its own
// text read anew would: the namespaces it takes from the batch, its prefixed
// elements and attributes, CDATA and references; a batch with a document type
// falls back to reading the text.
// A batch of notes: one that takes namespaces from the batch, with prefixed
// elements and attributes, CDATA, references and a note inside an item; an
// item outside any note; a large public sample.
std::string Lote() {
  std::string note = Fixture(kBigNote);
  // An XML declaration may stand only at the very start of a document, so it is cut, its closing
  // ?> included, before the note goes inside root.
  if (note.rfind("<?xml", 0) == 0) note.erase(0, note.find("?>") + 2);
  // In document order the infNFe elements are NFe1 at index 0, NFe2 nested in its second item at
  // index 1, and the sample's own at index 2. The attribute a:v takes its prefix from root, so
  // NFe1 cannot stand alone without a declaration brought from outside it.
  return "<root xmlns:a=\"urn:a\"><NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" xmlns:b=\"urn:b\">"
         "<infNFe Id=\"NFe1\" a:v=\"x\"><det nItem=\"1\"><a:p><b:q>1 &amp; 2</b:q></a:p>"
         "<x><![CDATA[<y>]]>&#233;</x></det><det nItem=\"2\"><detPag>3</detPag><infNFe Id=\"NFe2\"/></det>"
         "</infNFe></NFe><det xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>" +
         note + "</root>";
}

TEST_F(VexaUtilsXml, ANoteKeptFromItsBatchReadsAsItsOwnText) {
  const std::string batch = Lote();
  const std::string typed =
      "<!DOCTYPE root><root><infNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
      "<det nItem=\"1\"/></infNFe></root>";
  for (const std::string* lote : {&batch, &typed}) {
    std::vector<std::string> notes;
    ASSERT_TRUE(U.XPathSelectNodeList(*lote, "//vlx:infNFe", notes, kNFeNs, false));
    U.PreAddXPathCache(*lote);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      SCOPED_TRACE(i);
      // Two separate objects: fresh sees only the note's text, so it gives the answer that kept
      // must match with the batch's tree at hand.
      TkroVexaUtils kept, fresh;
      kept.PreAddXPathCache(*lote);
      // The index is the zero-based place of the note among the results of the same question that
      // filled notes. Another question or order would tie this text to a different note's node.
      kept.PreAddXPathCacheOfNode(notes[i], *lote, "//vlx:infNFe", kNFeNs, static_cast<int>(i));
      for (const char* xpath :
           {".//vlx:infNFe/vlx:det", "//*[local-name()=\"detPag\"]", "//*", "//@*", "//text()", "/*"}) {
        for (const bool text : {false, true}) {
          std::vector<std::string> a, b;
          EXPECT_EQ(kept.XPathSelectNodeList(notes[i], xpath, a, kNFeNs, text),
                    fresh.XPathSelectNodeList(notes[i], xpath, b, kNFeNs, text));
          EXPECT_EQ(a, b) << xpath;
        }
      }
      for (const char* tag : {"det", "q", "x", "vNF", "infNFe"})
        EXPECT_EQ(kept.GetValueTag(tag, notes[i], "", 0), fresh.GetValueTag(tag, notes[i], "", 0)) << tag;
      // For the first note index 1 is a:v, after Id, an attribute whose prefix is declared outside
      // the note.
      EXPECT_EQ(kept.GetXMLAttributeByIndex(notes[i], "", 1), fresh.GetXMLAttributeByIndex(notes[i], "", 1));
      EXPECT_EQ(kept.GetNodeNamespaceURI(notes[i]), fresh.GetNodeNamespaceURI(notes[i]));
      // Each addition has its own removal, the note's before that of the batch it came from.
      kept.RemovePreAddedXPathCache(notes[i]);
      kept.RemovePreAddedXPathCache(*lote);
    }
    U.RemovePreAddedXPathCache(*lote);
  }
}

// A question asked from a note's node in its batch answers as the same
// question asked of the note's own XML; elements of one name in one namespace
// are found by a walk as the XPath engine finds them; an unbound prefix
// still raises.
TEST_F(VexaUtilsXml, ANoteReadInItsBatchAnswersAsItsOwnText) {
  const std::string batch = Lote();
  std::vector<std::string> notes, byEngine;
  ASSERT_TRUE(U.XPathSelectNodeList(batch, "//vlx:infNFe", notes, kNFeNs, false));
  // The predicate [true()] keeps every node, so the answer is the same, but the changed spelling
  // sends the question to the XPath engine.
  ASSERT_TRUE(U.XPathSelectNodeList(batch, "//vlx:infNFe[true()]", byEngine, kNFeNs, false));
  EXPECT_EQ(notes, byEngine);
  // The element p belongs to urn:a, so //a:p finds it and //vlx:p must find nothing: the walk has
  // to compare the namespace as well as the name.
  for (const char* walk : {"//vlx:det", "//vlx:detPag", "//a:p", "//vlx:p"}) {
    std::vector<std::string> walked, evaluated;
    EXPECT_EQ(U.XPathSelectNodeList(batch, walk, walked, kNFeNs + " xmlns:a=\"urn:a\"", false),
              U.XPathSelectNodeList(batch, std::string(walk) + "[true()]", evaluated,
                                    kNFeNs + " xmlns:a=\"urn:a\"", false));
    EXPECT_EQ(walked, evaluated) << walk;
  }
  // The loop goes one past the last note on purpose, to ask for a note that does not exist.
  for (int i = 0; i <= static_cast<int>(notes.size()); ++i) {
    SCOPED_TRACE(i);
    // descendant-or-self makes one question fit both starting points: in the batch it starts at
    // the infNFe node itself, in the note's own text at the document above it. A plain child step
    // would miss the note in one of them.
    for (const char* xpath :
         {"descendant-or-self::vlx:infNFe/vlx:det", "descendant-or-self::vlx:infNFe/@Id",
          "descendant-or-self::vlx:det", "descendant-or-self::*[local-name()=\"detPag\"]",
          "descendant-or-self::*[local-name()='q']", "descendant-or-self::*[local-name()=\"none\"]"}) {
      for (const bool text : {false, true}) {
        std::vector<std::string> at, own;
        const bool found = U.XPathSelectNodeListAt(batch, "//vlx:infNFe", i, xpath, at, kNFeNs, text);
        if (static_cast<std::size_t>(i) < notes.size()) {
          TkroVexaUtils fresh;
          EXPECT_EQ(found,
                    fresh.XPathSelectNodeList(notes[static_cast<std::size_t>(i)], xpath, own, kNFeNs, text));
        } else {
          EXPECT_FALSE(found);  // no such note
        }
        // Past the last note own stays empty, so this also requires that nothing was put in at.
        EXPECT_EQ(at, own) << xpath;
      }
    }
  }
  std::vector<std::string> nodes;
  // zz is bound neither in the namespace argument nor anywhere else, so the walk must raise
  // instead of reporting no match.
  EXPECT_THROW(U.XPathSelectNodeList(batch, "//zz:det", nodes, kNFeNs, false), EkroVexaUtilsException);
}

// A kept document walked again answers from its elements listed by name,
// and a step down from them from the list too: every round, from the
// document or from a note's node, as the engine does.
TEST_F(VexaUtilsXml, AKeptDocumentWalkedAgainAnswersAsTheEngine) {
  const std::string doc =
      "<!DOCTYPE r [<!ENTITY e \"<x>ent</x>\">]><r xmlns=\"urn:d\" xmlns:a=\"urn:a\"><x n=\"1\">"
      "<x n=\"2\">in</x></x><a:x><![CDATA[<x/>]]></a:x><y>&e;<b:x xmlns:b=\"urn:b\"/></y><X/></r>";
  const std::string batch = Lote();
  const std::string ns = kNFeNs + " xmlns:a=\"urn:a\" xmlns:d=\"urn:d\"";
  // Both texts stay pinned through all rounds, so later rounds question the same kept documents
  // again.
  U.PreAddXPathCache(doc);
  U.PreAddXPathCache(batch);
  // The same questions are repeated so that answers given after the first walk are compared as
  // well, not just those of a first reading.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const std::string* xml : {&doc, &batch}) {
      for (const char* walk : {"//*[local-name()=\"x\"]", "//*[local-name()=\"det\"]", "//d:x", "//a:x",
                               "//vlx:det", "//vlx:infNFe", "//*[local-name()=\"none\"]"}) {
        std::vector<std::string> walked, evaluated;
        EXPECT_EQ(U.XPathSelectNodeList(*xml, walk, walked, ns, false),
                  U.XPathSelectNodeList(*xml, std::string(walk) + "[true()]", evaluated, ns, false));
        EXPECT_EQ(walked, evaluated) << walk;
        std::string first, firstByEngine;
        // The return values are not compared here; with no match both strings stay empty, which
        // still has to agree.
        U.XPathSelectSingleNode(*xml, walk, first, ns, false);
        U.XPathSelectSingleNode(*xml, "(" + std::string(walk) + ")[1]", firstByEngine, ns, false);
        EXPECT_EQ(first, firstByEngine) << walk;
      }
    }
    // One step down from the elements of a walk; nested ones keep the
    // children in document order.
    const std::string nested =
        "<r xmlns=\"urn:d\"><a i=\"1\"><b>1</b><a i=\"2\"><b>2</b></a><b>3</b></a><a xmlns=\"\" "
        "i=\"4\"/></r>";
    // Pinned and removed within each round, unlike the other two texts, so every round starts with
    // it newly pinned.
    U.PreAddXPathCache(nested);
    for (const std::string* xml : {&doc, &batch, &nested})
      for (const char* step : {"descendant-or-self::vlx:infNFe/vlx:det", "descendant-or-self::vlx:infNFe/@Id",
                               "descendant-or-self::d:a/d:b", "descendant-or-self::d:a/@i",
                               "descendant-or-self::*[local-name()=\"a\"]/@i", "descendant-or-self::d:x/d:x",
                               "descendant-or-self::d:r/@none"})
        for (const bool text : {false, true}) {
          std::vector<std::string> stepped, evaluated;
          // On a step the predicate applies to the children or attributes reached, so it again
          // changes only the spelling and not the answer.
          EXPECT_EQ(U.XPathSelectNodeList(*xml, step, stepped, ns, text),
                    U.XPathSelectNodeList(*xml, std::string(step) + "[true()]", evaluated, ns, text));
          EXPECT_EQ(stepped, evaluated) << step;
        }
    U.RemovePreAddedXPathCache(nested);
    // From each note of the batch, the inner note of an item included.
    for (int i = 0; i < 3; ++i)
      for (const char* walk :
           {"descendant-or-self::vlx:det", "descendant-or-self::*[local-name()=\"infNFe\"]",
            "descendant-or-self::a:p", "descendant-or-self::vlx:infNFe/vlx:det",
            "descendant-or-self::vlx:infNFe/@Id"}) {
        std::vector<std::string> at, byEngine;
        EXPECT_EQ(U.XPathSelectNodeListAt(batch, "//vlx:infNFe", i, walk, at, ns, false),
                  U.XPathSelectNodeListAt(batch, "//vlx:infNFe", i, std::string(walk) + "[true()]", byEngine,
                                          ns, false));
        EXPECT_EQ(at, byEngine) << i << " " << walk;
      }
  }
  U.RemovePreAddedXPathCache(doc);
  U.RemovePreAddedXPathCache(batch);
}

TEST_F(VexaUtilsXml, SoapAnswersUnwrapAndTagsReadByParent) {
  std::string answer = Fixture("fixtures/answers/2017reconsrec.xml");
  std::string uri = U.GetNodeNamespaceURI(answer);
  EXPECT_EQ(uri, "http://www.w3.org/2003/05/soap-envelope");
  EXPECT_EQ(U.GetXMLNamespace(answer), uri);
  std::string body;
  // The prefix is bound to the URI just read from the answer, so the question does not depend on
  // which envelope namespace the service used.
  ASSERT_TRUE(U.XPathSelectSingleNode(answer, "./soap:Envelope/soap:Body/*", body,
                                      "xmlns:soap=\"" + uri + "\"", false));
  // The envelope's prefix is in scope but unused inside: it stays out.
  EXPECT_EQ(body.rfind("<nfeRetAutorizacaoLoteResult xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/"
                       "NfeRetAutorizacao\">",
                       0),
            0u)
      << body.substr(0, 200);
  std::string prot;
  ASSERT_TRUE(U.XPathSelectNodes(answer, ".//vlx:infProt", prot, kNFeNs, false));
  EXPECT_EQ(SplitCrLf(prot).size(), 1u);
  EXPECT_NE(prot.find("35170358716523000119550010000000301000000300"), std::string::npos);

  // The index counts only the matches left after the parent filter. The answer holds two cStat:
  // 104, then 100 inside infProt. So 100 is index 1 without a parent but index 0 with infProt, and
  // an index past the end gives an empty string.
  struct Case {
    const char* tag;
    const char* parent;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"cStat", "", 0, "104"},
      {"cStat", "infProt", 0, "100"},
      {"cStat", "", 1, "100"},
      {"cStat", "", 2, ""},
      {"cStat", "infProt", 1, ""},
      {"nRec", "", 0, "351000109901280"},
      {"missing", "", 0, ""},
      {"chNFe", "protNFe", 0, "35170358716523000119550010000000301000000300"},
      {"cUF", "soap:Header", 0, "35"},
      {"cUF", "", 1, "35"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U.GetValueTag(c.tag, answer, c.parent, c.index), c.expected) << c.tag << " in " << c.parent;
  // An element that holds elements is returned with its inner markup, not just its text.
  EXPECT_NE(U.GetValueTag("infProt", answer, "", 0).find("<nProt>135170001136476</nProt>"),
            std::string::npos);
  // Malformed text gives an empty value here and does not raise.
  EXPECT_EQ(U.GetValueTag("cStat", "not xml", "", 0), "");
}

TEST_F(VexaUtilsXml, MalformedTextSelectsNothingAndBadExpressionsRaise) {
  // A preset value shows that a failed selection clears the output; a caller that ignores the
  // result cannot go on with an earlier answer.
  std::string value = "old";
  EXPECT_FALSE(U.XPathSelectSingleNode("<a><b></a>", "//b", value, "", true));
  EXPECT_EQ(value, "");
  value = "old";
  EXPECT_FALSE(U.XPathSelectNodes("", "*", value, "", true));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(U.XPathSelectSingleNode("<a/>", "//b", value, "", false));
  EXPECT_FALSE(U.IsValidXml("<a><b></a>"));
  EXPECT_FALSE(U.IsValidXml(""));
  // A byte order mark ahead of the declaration is accepted.
  EXPECT_TRUE(U.IsValidXml("\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>"));
  // This call raises on malformed text, whereas the selections above return false.
  EXPECT_THROW(U.GetNodeNamespaceURI("<a"), EkroVexaUtilsException);
  // Errors in the question raise even though the text is fine: a broken expression, a prefix
  // without a binding, and a declaration that lacks xmlns.
  EXPECT_THROW(U.XPathSelectSingleNode("<a/>", "//[", value, "", true), EkroVexaUtilsException);
  EXPECT_THROW(U.XPathSelectSingleNode("<a/>", "//x:a", value, "", true), EkroVexaUtilsException);
  EXPECT_THROW(U.XPathSelectSingleNode("<a/>", "//a", value, "vlx=\"urn\"", true), EkroVexaUtilsException);
  // A default-namespace declaration is accepted and binds nothing.
  EXPECT_TRUE(U.XPathSelectSingleNode("<a/>", "/a", value, "xmlns=\"urn:x\"", false));
  EXPECT_EQ(value, "<a/>");
}

TEST_F(VexaUtilsXml, EntitiesAreNeitherReadNorExpanded) {
  // The process id in the name keeps test runs that overlap from sharing the directory.
  std::string dir =
      std::filesystem::temp_directory_path().string() + "/kro-entity-" + std::to_string(::getpid());
  ForceDirectories(dir);
  const std::string secret = dir + "/secret.txt";
  const std::string pe = dir + "/pe.dtd";
  // Both files contain MARKER, so one search covers the external entity and the external
  // declarations alike.
  WriteFileBytes(secret, "SECRET-MARKER");
  WriteFileBytes(pe, "<!ENTITY leak \"PE-MARKER\">");
  // The ways to reach a file are an external entity by URL and by plain path, a parameter entity
  // that would load declarations, an external document type, and a system file.
  const std::string docs[] = {
      "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file://" + secret + "\">]><a>x&ext;y</a>",
      "<!DOCTYPE a [<!ENTITY ext SYSTEM \"" + secret + "\">]><a>x&ext;y</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + pe + "\"> %p;]><a>x&leak;y</a>",
      "<!DOCTYPE a SYSTEM \"file://" + pe + "\"><a>x&leak;y</a>",
      "<!DOCTYPE a [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]><a>x&ext;y</a>",
  };
  for (const std::string& xml : docs) {
    std::string value;
    std::vector<std::string> nodes;
    // The results are ignored because a parser may refuse such a document or read it without the
    // entity; what counts is that no file content comes out by any of the three readings.
    U.XPathSelectSingleNode(xml, "/a", value, "", true);
    U.XPathSelectNodeList(xml, "/a", nodes, "", false);
    std::string all = value;
    for (auto& n : nodes) all += n;
    all += U.GetValueTag("a", xml, "", 0);
    EXPECT_EQ(all.find("MARKER"), std::string::npos) << xml;
    EXPECT_EQ(all.find(Trim(ReadFileBytes("/etc/hostname"))), std::string::npos) << xml;
  }
  // A failed EXPECT does not leave the test, so the directory is removed even after one.
  std::filesystem::remove_all(dir);

  // Nor are internal ones expanded: 200 kB that would read as 200 MB.
  std::string blowup = "<!DOCTYPE a [<!ENTITY e \"" + std::string(50000, 'x') + "\">]><a k=\"&e;\">";
  for (int i = 0; i < 4000; ++i) blowup += "&e;";
  blowup += "</a>";
  std::string value;
  U.XPathSelectSingleNode(blowup, "/a", value, "", true);
  EXPECT_LT(value.size(), 1000u);
  // An entity in an attribute value is resolved separately from one in text; a single expansion
  // here would already give 50,000 characters.
  U.XPathSelectSingleNode(blowup, "/a/@k", value, "", true);
  EXPECT_LT(value.size(), 1000u);
  EXPECT_LT(U.GetValueTag("a", blowup, "", 0).size(), 1000u);
}

// The parser's duplicate check is quadratic in the attributes of one element:
// more than the limit is refused before parsing, counted only in tags.
TEST_F(VexaUtilsXml, AnElementWithTooManyAttributesIsRefusedAtOnce) {
  // For n = 2 this gives a0="1" a1="1", each after a blank. The names are distinct, so a refusal
  // cannot come from a duplicate attribute.
  auto atributos = [](std::size_t n, const char* prefixo = "a") {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += " " + std::string(prefixo) + std::to_string(i) + "=\"1\"";
    return s;
  };
  const std::size_t limite = vexa::kMaxAttributesPerElement;
  // A comment and a processing instruction, each with more lookalikes than the limit, must not
  // count towards any element.
  const std::string ruido = "<!-- " + atributos(limite + 1) + " --><?pi " + atributos(limite + 1) + "?>";
  // Attributes and namespace declarations have separate limits. One case fills both exactly, the
  // declarations being one fewer than the limit with a prefix plus the default one, and is
  // accepted; the next has one declaration more and is refused. The limits come from the
  // constants, so the table follows when they change.
  struct {
    const char* caso;
    std::string xml;
    bool aceito;
  } casos[] = {
      {"at the limit", "<r" + atributos(limite) + "/>", true},
      {"at the limit on many elements", "<r><e" + atributos(limite) + "/><e" + atributos(limite) + "/></r>",
       true},
      {"one over", "<r" + atributos(limite + 1) + "/>", false},
      {"namespace declarations apart",
       "<r" + atributos(limite) + atributos(vexa::kMaxNamespacesPerElement - 1, "xmlns:n") +
           " xmlns=\"urn:x\"/>",
       true},
      {"one declaration over",
       "<r" + atributos(vexa::kMaxNamespacesPerElement, "xmlns:n") + " xmlns = \"urn:x\"/>", false},
      {"names that only start like a declaration", "<r" + atributos(limite + 1, "xmlnsx") + "/>", false},
      {"over on a child", "<r><e/><e" + atributos(limite + 1) + "></e></r>", false},
      {"signs in texts, comments, values and CDATA",
       "<r v=\"" + std::string(limite + 1, '=') + "&gt;\" w='>" + std::string(limite + 1, '=') + "'>" +
           ruido + "<![CDATA[<x" + atributos(limite + 1) + ">]]>" + std::string(limite + 1, '=') + "</r>",
       true},
      {"a value that hides a tag's end", "<r a=\">\"" + atributos(limite) + "/>", false},
      {"after a document type with quotes in its comments",
       "<!DOCTYPE r [<!-- it's --><?pi don't?><!ENTITY e \"[']\">]><r" + atributos(limite + 1) + "/>", false},
      {"100,000 attributes (1.1 MB)", "<retConsStatServ" + atributos(100000) + "/>", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const auto inicio = std::chrono::steady_clock::now();
    std::string erro;
    EXPECT_EQ(static_cast<bool>(vexa::ParseOutsideXml(c.xml, &erro)), c.aceito) << erro;
    EXPECT_EQ(U.IsValidXml(c.xml), c.aceito);
    if (!c.aceito) {
      // A refusal must name the attributes, or a case that is merely malformed would pass for the
      // wrong reason.
      EXPECT_NE(erro.find("attributes"), std::string::npos) << erro;
    }
    // Comparing each pair among 100,000 attributes would take about 5 billion steps, so the second
    // allowed for both readings is met only if the refusal comes before that check.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1));
  }
}

TEST_F(VexaUtilsXml, CacheKeepsAnswersRightAcrossManyTexts) {
  std::string note = Fixture(kBigNote);
  // The note is pinned twice, and the first two removals below match those two calls.
  U.PreAddXPathCache(note);
  U.PreAddXPathCache(note);
  U.PreAddXPathCache("<broken");  // ignored
  // Sixty different texts pass between readings of the note, so an answer taken from the wrong
  // document would show up at once.
  for (int i = 0; i < 60; ++i) {
    std::string xml = "<r><v>" + std::to_string(i) + "</v></r>";
    std::string value;
    ASSERT_TRUE(U.XPathSelectSingleNode(xml, "/r/v", value, "", true));
    EXPECT_EQ(value, std::to_string(i));
    ASSERT_TRUE(U.XPathSelectSingleNode(note, "//vlx:nNF", value, kNFeNs, true));
    EXPECT_EQ(value, "1687");
  }
  U.RemovePreAddedXPathCache(note);
  U.RemovePreAddedXPathCache(note);
  U.RemovePreAddedXPathCache(note);  // one too many: harmless
  std::string value;
  // With its pins gone the note must still be readable, from the cache or by a new parse.
  ASSERT_TRUE(U.XPathSelectSingleNode(note, "//vlx:nNF", value, kNFeNs, true));
  EXPECT_EQ(value, "1687");
}

// A text read once is not kept; one read again is, and so is a pinned one.
TEST(DocCache, KeepsATextFromItsSecondParseOn) {
  TkroVexaUtils::TDocCache cache;
  const std::string once = "<a>1</a>", twice = "<b>2</b>", pinned = "<c>3</c>";
  // The first text is read once and the second twice, so only the second qualifies to be kept and
  // the count below is 1.
  for (const std::string* text : {&once, &twice, &twice}) {
    auto ref = cache.Get(*text);
    ASSERT_TRUE(ref);
    // The character after < is the whole root name in these texts, so this confirms that the tree
    // belongs to the text asked for.
    EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(ref.Doc)->name),
                 text->substr(1, 1).c_str());
  }
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_FALSE(cache.Get("<broken"));
  // A pinned text counts at once, without the second reading that others need.
  cache.Pin(pinned);
  EXPECT_EQ(cache.Count(), 2u);
  // Texts read once, however many, push nothing out.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cache.Get("<r>" + std::to_string(i) + "</r>"));
  EXPECT_EQ(cache.Count(), 2u);
  // A null Owned is taken here as the sign that the tree is still the cache's and was not parsed
  // anew for this reference.
  EXPECT_TRUE(cache.Get(twice).Owned == nullptr);
}

TEST_F(VexaUtilsXml, TextIsReadAsUtf8WhateverTheDeclarationSays) {
  // The bytes are UTF-8 despite the declaration. Read as ISO-8859-1, the two bytes of ç would come
  // out as two characters.
  std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Ação</a>";
  std::string value;
  ASSERT_TRUE(U.XPathSelectSingleNode(xml, "/a", value, "", true));
  EXPECT_EQ(value, "Ação");
  ASSERT_TRUE(U.XPathSelectSingleNode(xml, "/a", value, "", false));
  // The declaration is not part of the element, so the XML given back carries none.
  EXPECT_EQ(value, "<a>Ação</a>");
}

}  // namespace
}  // namespace kro
