// The print datasets and their population from notes.
#include <gtest/gtest.h>

#include <random>

#include "kroDanfeTestSupport.h"

namespace kro::test {
namespace {

std::string Campo(const TClientDataSet& ds, const char* nome) { return ds.FieldByName(nome).AsString(); }

// Every record of a dataset, whatever its link shows now.
std::vector<std::string> Coluna(TClientDataSet& ds, const char* nome) {
  // A linked detail dataset shows only the rows of its master's current record, so the link is
  // taken off for the walk and put back afterwards.
  TDataSource* master = ds.MasterSource();
  ds.SetMasterSource(nullptr);
  std::vector<std::string> r;
  for (ds.First(); !ds.Eof(); ds.Next()) r.push_back(Campo(ds, nome));
  ds.SetMasterSource(master);
  return r;
}

// Options such as ImprimirVolume or LineDelimiter must be set before this call, because the
// records are built inside it. Tests that expect an exception set Xml and call PopulaDataSet
// themselves.
void Popular(TkroNFeDanfeDados& d, const std::string& xml) {
  d.Xml = xml;
  d.PopulaDataSet();
}

TEST(DanfeDataSets, EachVersionBuildsItsDatasetsAndFields) {
  struct Caso {
    TVersaoManual versao;
    std::size_t datasets;
    int camposItens;
    const char* lotes;
  };
  // The two older versions share one shape; vm60 has two more datasets, 18 more item fields and
  // another name for the lot dataset. camposItens leaves out OrdemNota, hence the + 1 in the count
  // below: 68 fields for 67, 86 for 85.
  for (const Caso& c : {Caso{TVersaoManual::vm202a, 14, 67, "DadosLotesMedicamento"},
                        Caso{TVersaoManual::vm50a, 14, 67, "DadosLotesMedicamento"},
                        Caso{TVersaoManual::vm60, 16, 85, "DadosLotesRastreabilidade"}}) {
    auto d = CriarDanfeDados(c.versao);
    ASSERT_EQ(d->Versao(), c.versao);
    const auto sets = d->DataSets();
    EXPECT_EQ(sets.size(), c.datasets);
    // "OrdemNota", the note's place in the batch, closes every dataset.
    EXPECT_EQ(d->Dados()->FieldCount(), 122);
    EXPECT_EQ(d->Dados()->Fields(81).FieldName(), "ContinuaObsContribuinte");
    EXPECT_EQ(d->Dados()->Fields(120).FieldName(), "TarjaDenegada");
    EXPECT_EQ(d->DadosItens()->FieldCount(), c.camposItens + 1);
    EXPECT_EQ(d->DadosItens()->Fields(25).FieldName(), "ItemObs");
    // One of the fields vm60 adds comes before ItemClEnq and moves it from 31 to 32. The positions
    // checked here shift if a field is inserted in front of them.
    EXPECT_EQ(d->DadosItens()->IndexOfField("ItemClEnq"), c.camposItens == 85 ? 32 : 31);
    EXPECT_NE(d->DadosItens()->FindField("ItemIIvBC"), nullptr);  // any letter case
    bool achou = false;
    for (TClientDataSet* ds : sets) {
      EXPECT_TRUE(ds->Active() && ds->IsEmpty()) << ds->Name();
      EXPECT_NE(d->DataSourceOf(ds), nullptr);
      achou |= ds->Name() == c.lotes;
    }
    EXPECT_TRUE(achou) << c.lotes;
    // The state is looked up without regard to letter case, EX has the code 99, and an unknown
    // state gives an empty string rather than an error.
    EXPECT_EQ(d->GetUFCode("sp"), "35");
    EXPECT_EQ(d->GetUFCode("EX"), "99");
    EXPECT_EQ(d->GetUFCode("XX"), "");
  }
}

TEST(DanfeDataSets, LongTextsAreCutAtTheFieldSizeAndLongBoxesKeptWhole) {
  TkroNFeDanfeDados60 d;
  TClientDataSet& ds = *d.Dados();
  // A dataset takes field values only while a record is being added or edited, so Append comes
  // first. Cancel at the end drops this record, which exists only to try the sizes.
  ds.Append();
  GravarCampo(ds, "NatOper", std::string(300, 'a'));
  GravarCampo(ds, "ObsContribuinte", std::string(9000, 'b'));
  EXPECT_EQ(Campo(ds, "NatOper"), std::string(255, 'a'));
  EXPECT_EQ(Campo(ds, "ObsContribuinte").size(), 9000u);
  ds.Cancel();
}

class DanfeFixtures : public ::testing::TestWithParam<const char*> {};

TEST_P(DanfeFixtures, EveryNoteGivesItsKeyItemsAndTotals) {
  auto utils = CreateVexaUtils();
  const std::string xml = utils->LoadFromFile(SharedFile(GetParam()));
  TkroNFeDanfeDados60 d;
  Popular(d, xml);
  TClientDataSet& dados = *d.Dados();
  ASSERT_EQ(dados.RecordCount(), 1);
  EXPECT_EQ(Campo(dados, "CodBarra"), TkroNFeXmlUtils::getIDNotaXPath(xml, false));
  EXPECT_EQ(Campo(dados, "CodBarra").size(), 44u);
  EXPECT_EQ(Campo(dados, "nNF"), PadLeft(GetValueTag("nNF", xml), 9));
  // vNF is read inside ICMSTot so that a tag of the same name elsewhere in the note is not taken.
  // The expected text is the XML's own number with a decimal comma.
  EXPECT_EQ(Campo(dados, "ValorTotNota"), VirgulaDecimal(GetValueTag("vNF", GetValueTag("ICMSTot", xml))));
  EXPECT_FALSE(Campo(dados, "nProt").empty());
  EXPECT_EQ(Campo(dados, "DtEmissao").size(), 10u);
  std::vector<std::string> codigos;
  utils->XPathSelectNodeList(xml, "//vlx:det/vlx:prod/vlx:cProd", codigos, NFeXPathNamespace, true);
  // The XPath returns the codes in document order, so this checks the order of the items as well
  // as their content. The vehicle dataset must then hold one row per item.
  EXPECT_EQ(Coluna(*d.DadosItens(), "ItemCodigo"), codigos);
  EXPECT_EQ(Coluna(*d.DadosVeic(), "Item").size(), codigos.size());
}

INSTANTIATE_TEST_SUITE_P(
    Notas, DanfeFixtures,
    ::testing::Values("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
                      "fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml",
                      "fixtures/nfe/mod55-nfe_5.xml", "fixtures/events/cancelada_55_new.xml"));

// A note's items cut from its text are the items its tree writes, each alone
// with the declaration the builder drops; a text the tree might write
// otherwise is left to the tree.
TEST(DanfePopulacao, ItemsCutFromANoteAreTheItemsItsTreeWrites) {
  auto utils = CreateVexaUtils();
  const std::string ns = std::string(" xmlns=\"") + NFeNamespace + "\"";
  std::string lote = "<root>";
  for (const char* f : {"fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
                        "fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml",
                        "fixtures/nfe/mod55-nfe_5.xml", "fixtures/events/cancelada_55_new.xml"}) {
    std::string xml = utils->LoadFromFile(SharedFile(f));
    // An XML declaration is allowed only at the very start of a document, so it is cut before the
    // fixtures are joined under one root. rfind with position 0 tests only the start of the text.
    if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
    lote += xml;
  }
  const std::string nfe = "<NFe" + ns + ">";
  struct TCaso {
    std::string Nota;
    bool Cortada;
  };
  // In the first case a > inside a quoted attribute must not end its tag, detExport must not be
  // taken for det, and the escaped det in xProd is only text. The refused cases hold what cutting
  // text can't be sure to reproduce: CDATA, comments, other prefixes or namespaces, and a note
  // nested in an item.
  const std::vector<TCaso> casos = {
      {nfe + "<infNFe Id=\"NFe1\" a=\"x>/\"><ide/><det nItem=\"1\"/><det nItem=\"2\"><prod b=\"&quot;>\">"
             "<xProd>A &amp; B &lt;det&gt;</xProd></prod></det><detExport/><total/></infNFe></NFe>",
       true},
      {nfe + "<infNFe><det nItem=\"1\"><infAdProd><![CDATA[<x>]]></infAdProd></det></infNFe></NFe>", false},
      {nfe + "<infNFe><!-- <det/> --><det nItem=\"1\"/></infNFe></NFe>", false},
      {nfe + "<infNFe xmlns:a=\"urn:a\"><det nItem=\"1\"><a:x/></det></infNFe></NFe>", false},
      {"<root xmlns:a=\"urn:a\">" + nfe + "<infNFe><det nItem=\"1\"><a:x/></det></infNFe></NFe></root>",
       false},
      {nfe + "<infNFe><det xmlns=\"\" nItem=\"1\"/><det nItem=\"2\"/></infNFe></NFe>", false},
      {nfe + "<infNFe><det nItem=\"1\"><infNFe><det nItem=\"9\"/></infNFe></det></infNFe></NFe>", false},
      {"<infNFe" + ns + "><det nItem=\"1\"/></infNFe>", true},
      {lote + "</root>", true}};
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.Nota.substr(0, 120));
    std::vector<std::string> notas;
    ASSERT_TRUE(utils->XPathSelectNodeList(c.Nota, "//vlx:infNFe", notas, NFeXPathNamespace, false));
    for (std::size_t i = 0; i < notas.size(); ++i) {
      std::vector<std::string> cortados, daArvore;
      const bool cortou = CortarItensDaNota(notas[i], cortados);
      // The first note is the case's; a note inside it is one of its own.
      if (i == 0) {
        EXPECT_EQ(cortou, c.Cortada);
      }
      // i counts from zero over the notes, in the same order as notas. The path begins with
      // descendant-or-self because the query starts at the note itself.
      utils->XPathSelectNodeListAt(c.Nota, "//vlx:infNFe", static_cast<int>(i),
                                   "descendant-or-self::vlx:infNFe/vlx:det", daArvore, NFeXPathNamespace,
                                   false);
      // A node written alone repeats the namespace it inherits from its note. Removing the first
      // declaration gives the form the item has inside the note's text.
      for (std::string& d : daArvore)
        if (const auto at = d.find(ns); at != std::string::npos) d.erase(at, ns.size());
      // A refusal must leave cortados empty, so that a partly cut list can never be mistaken for
      // the note's items.
      EXPECT_EQ(cortados, cortou ? daArvore : std::vector<std::string>{}) << i;
    }
  }
}

// The batch's tree, asked what the builder asks of it.
struct TRespostaDaArvore {
  std::vector<std::string> Notas, Aprovadas, Ids;
  std::vector<std::vector<std::string>> Pagamentos;
};

TRespostaDaArvore PerguntarArvore(const std::string& aLote) {
  auto utils = CreateVexaUtils();
  TRespostaDaArvore r;
  utils->XPathSelectNodeList(aLote, "//vlx:infNFe", r.Notas, NFeXPathNamespace, false);
  for (std::size_t i = 0; i < r.Notas.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    std::string proc;
    // The parentheses number the notes over the whole document; without them [2] would mean the
    // second infNFe within one parent. Positions here count from 1, hence i + 1, while
    // XPathSelectNodeListAt counts from 0. The ancestor axis runs from the inside out, so [1] is
    // the nearest nfeProc, and proc stays empty when the note has none.
    utils->XPathSelectSingleNode(aLote, "(//vlx:infNFe)[" + n + "]/ancestor::vlx:nfeProc[1]", proc,
                                 NFeXPathNamespace, false);
    r.Aprovadas.push_back(proc);
    std::vector<std::string> ids, pags;
    utils->XPathSelectNodeListAt(aLote, "//vlx:infNFe", static_cast<int>(i),
                                 "descendant-or-self::vlx:infNFe/@Id", ids, NFeXPathNamespace, true);
    // A marker that differs from an empty Id: if IdDaNota gave an empty string for a note lacking
    // the attribute, the comparison would fail.
    r.Ids.push_back(ids.empty() ? std::string("(none)") : ids.front());
    utils->XPathSelectNodeListAt(aLote, "//vlx:infNFe", static_cast<int>(i),
                                 "descendant-or-self::*[local-name()=\"detPag\"]", pags, NFeXPathNamespace,
                                 false);
    r.Pagamentos.push_back(pags);
  }
  return r;
}

// What the text gives, where it gives anything, is what the tree gives.
void CompararComArvore(const std::string& aLote, bool& aLido) {
  std::vector<std::string> notas;
  std::vector<std::optional<std::string>> aprovadas;
  // Refusing the text is a valid result, but then no note may be left behind. aLido is set before
  // the checks, so the caller can compare it even when one of them fails.
  aLido = LerNotasDoTexto(aLote, notas, aprovadas);
  if (!aLido) {
    EXPECT_TRUE(notas.empty());
    return;
  }
  // Text accepted by the reader must also be well-formed for the real parser, or a broken batch
  // would get through. A failed ASSERT leaves only this function, so a caller that loops has to
  // look at HasFatalFailure itself.
  ASSERT_TRUE(CreateVexaUtils()->IsValidXml(aLote));
  const TRespostaDaArvore arvore = PerguntarArvore(aLote);
  ASSERT_EQ(notas, arvore.Notas);
  ASSERT_EQ(aprovadas.size(), notas.size());
  for (std::size_t i = 0; i < notas.size(); ++i) {
    // A missing value means the question is left to the tree and there is nothing to compare; a
    // value, even an empty one, is an answer and must be right.
    if (aprovadas[i]) {
      EXPECT_EQ(*aprovadas[i], arvore.Aprovadas[i]) << i;
    }
    if (const auto id = IdDaNota(notas[i])) {
      EXPECT_EQ(*id, arvore.Ids[i]) << i;
    }
    std::vector<std::string> pags;
    if (CortarDaNota(notas[i], "detPag", false, pags)) {
      EXPECT_EQ(pags, arvore.Pagamentos[i]) << i;
    }
  }
}

// The notes of a batch come from its text only where the text provably reads
// as the tree writes it; other texts are left to the tree.
TEST(DanfePopulacao, NotesReadFromTheBatchTextAreTheNotesItsTreeWrites) {
  auto utils = CreateVexaUtils();
  std::string fixtures;
  for (const char* f : {"fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
                        "fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml",
                        "fixtures/nfe/mod55-nfe_5.xml", "fixtures/events/cancelada_55_new.xml"}) {
    std::string xml = utils->LoadFromFile(SharedFile(f));
    if (xml.rfind("<?xml", 0) == 0) xml.erase(0, xml.find("?>") + 2);
    fixtures += xml;
  }
  const std::string ns = std::string(" xmlns=\"") + NFeNamespace + "\"";
  const std::string nfe = "<NFe" + ns + ">";
  const std::string pag =
      "<pag><detPag><tPag>01</tPag><vPag>1.00</vPag></detPag><detPag><tPag>03</tPag></detPag></pag>";
  auto nota = [&](const std::string& aDentro,
                  const std::string& aAtributos = " versao=\"4.00\" Id=\"NFe1\"") {
    return nfe + "<infNFe" + aAtributos + ">" + aDentro + "</infNFe></NFe>";
  };
  const std::string simples =
      nota("<ide><nNF>1</nNF></ide><det nItem=\"1\"><prod><xProd>A é B</xProd></prod></det>" + pag);
  const std::string proc =
      "<nfeProc" + ns + " versao=\"4.00\">" + simples +
      "<protNFe versao=\"4.00\"><infProt><cStat>100</cStat></infProt></protNFe></nfeProc>";
  struct TCaso {
    std::string Lote;
    bool Lido;
  };
  // Lido is true only where the notes would be written back by the tree exactly as they stand.
  // Parsers turn CR LF into LF, so the raw pair is refused while the reference to 13 is kept; an
  // empty element must be self-closed, and a > in text escaped. proc.size() - 10 drops the ten
  // characters of the closing nfeProc tag, so that Signature goes in before it. The case with the
  // extra x closes the root early and leaves the batch malformed.
  const std::vector<TCaso> casos = {
      {simples, true},
      {proc, true},
      {simples + proc + simples, true},
      {"<nfeProc" + ns + "><x>" + proc + "</x></nfeProc>", true},  // the nearest nfeProc
      {"<infNFe" + ns + " Id=\"NFe2\">" + pag + "</infNFe>", true},
      {nota("<infAdic><infCpl>a &amp; b &lt;c&gt; d&#13;e\n\tf \"g\" 'h'</infCpl></infAdic>"), true},
      // what the tree writes otherwise: an empty element, escapes, references, blanks, quotes
      {nota("<ide/><total></total>"), false},
      {nota("<infCpl>a > b</infCpl>"), false},
      {nota("<infCpl>a &quot; b</infCpl>"), false},
      {nota("<infCpl>&#233; &#xD;</infCpl>"), false},
      {nota("<infCpl>a\r\nb</infCpl>"), false},
      {nota("<x  a=\"1\"/>"), false},
      {nota("<y a='1'/>"), false},
      {nota("<z a = \"1\" />"), false},
      {nota("<w a=\"&amp;\tb\"></w >"), false},
      {nota("", " versao=\"4.00\"" + ns + " Id=\"NFe1\""), false},  // declarations go first
      // so written around a note: the note read, its nfeProc left to the tree
      {"<nfeProc" + ns + " versao='4.00'>" + simples + "<protNFe><x></x></protNFe></nfeProc>", true},
      {proc.substr(0, proc.size() - 10) +
           "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" a=\"1\"/></nfeProc>",
       true},
      {"<NFe><infNFe Id=\"NFe1\"/></NFe>", true},  // of no namespace: no note
      {nota("<![CDATA[x]]>"), false},
      {nota("<!-- x -->"), false},
      {nota("<?pi x?>"), false},
      {"<?xml version='1.0'?>" + simples, false},
      {"<p:NFe xmlns:p=\"" + std::string(NFeNamespace) + "\"><p:infNFe Id=\"NFe1\"/></p:NFe>", false},
      {nota("<det xmlns=\"\" nItem=\"1\"/>"), false},
      {nota("<a>x</b>"), false},
      {nota("<a b=\"1\" b=\"2\"/>"), false},
      {nota("<a b=\"1\"c=\"2\"/>"), false},
      {nota("<a>&nbsp;</a>"), false},
      {nota("<a>&#0;</a>"), false},
      {nota("<a>x ]]> y</a>"), false},
      {nota("<a>\x01</a>"), false},
      {nota("<a>\xC3</a>"), false},
      {nota("<a b=\"<\"/>"), false},
      {simples + "</root><x>", false},
      {fixtures, true}};
  for (const TCaso& c : casos) {
    const std::string lote = "<root>" + c.Lote + "</root>";
    SCOPED_TRACE(lote.substr(0, 160));
    bool lido = false;
    CompararComArvore(lote, lido);
    EXPECT_EQ(lido, c.Lido);
  }
}

// Whatever the text, a batch read from its text is one the parser takes, with
// the notes its tree writes: texts changed at random places.
TEST(DanfePopulacao, BatchTextsChangedAtRandomAreReadAsTheTreeReadsThem) {
  const std::string ns = std::string(" xmlns=\"") + NFeNamespace + "\"";
  // Holds an approved note and a loose one, with an escape, a two-byte letter, a character
  // reference and a self-closed item, so that random changes can hit these constructs as well as
  // plain tags.
  const std::string base =
      "<root><nfeProc" + ns + " versao=\"4.00\"><NFe" + ns +
      "><infNFe versao=\"4.00\" Id=\"NFe12\"><ide><nNF>1</nNF></ide><det nItem=\"1\"><prod>"
      "<xProd>A &amp; B é</xProd><vProd>1.00</vProd></prod></det><pag><detPag><tPag>01</tPag>"
      "</detPag></pag><infAdic><infCpl>x&#13;y</infCpl></infAdic></infNFe></NFe><protNFe>"
      "<infProt><cStat>100</cStat></infProt></protNFe></nfeProc><NFe" +
      ns + "><infNFe Id=\"NFe3\"><det nItem=\"2\"/></infNFe></NFe></root>";
  // Some entries sit at the edge of what XML takes: \x01 is a forbidden control character, \xC3
  // the first byte of a letter without its second, \xEF\xBF\xBE the forbidden U+FFFE, 10FFFF the
  // last code point in hexadecimal, and 1114112 the first number beyond it.
  const std::string trocas[] = {"<",
                                ">",
                                "/",
                                "&",
                                ";",
                                "\"",
                                "'",
                                " ",
                                "=",
                                ":",
                                "!",
                                "?",
                                "]",
                                "\r",
                                "\t",
                                "#",
                                "x",
                                "é",
                                "\x01",
                                "\xC3",
                                "&amp;",
                                "&#13;",
                                "&lt;",
                                "</a>",
                                "<a>",
                                "<a/>",
                                "xmlns=\"urn:a\" ",
                                "\xEF\xBF\xBE",
                                "&#x10FFFF;",
                                "&#1114112;"};
  // The fixed seed and plain remainders give the same 3000 texts on each run and platform: the
  // standard sets the sequence of mt19937, but not the results of its distributions.
  std::mt19937 sorte(25);
  int lidos = 0;
  for (int vez = 0; vez < 3000; ++vez) {
    std::string lote = base;
    // The texts get one, two or three changes in turn. At most twelve bytes can be erased from a
    // base of several hundred, so lote never becomes empty and the remainder by its size stays
    // defined. Positions are bytes, so a change can split é in two.
    for (int k = 0, mudancas = 1 + vez % 3; k < mudancas; ++k) {
      const std::size_t at = sorte() % lote.size();
      const std::string& troca = trocas[sorte() % std::size(trocas)];
      switch (sorte() % 3) {
        case 0:
          lote.replace(at, 1, troca);
          break;
        case 1:
          lote.insert(at, troca);
          break;
        default:
          lote.erase(at, 1 + sorte() % 4);
      }
    }
    SCOPED_TRACE(lote);
    bool lido = false;
    CompararComArvore(lote, lido);
    lidos += lido;
    // Stops at the first text that fails an ASSERT inside CompararComArvore, since that ASSERT
    // returns only from the helper and the loop would otherwise go on.
    if (HasFatalFailure()) return;
  }
  // Refusing all the texts would also satisfy the comparison, so a minimum number of accepted ones
  // is required.
  EXPECT_GT(lidos, 100);  // the texts read cover the case
}

// An authorised note is read from its protocol document: the payments and the
// key are what that document's tree holds, also when it holds more than the note.
TEST(DanfePopulacao, PaymentsAndKeyOfANoteReadFromItsProtocolDocumentAreWhatItsTreeHolds) {
  TNotaTeste n;
  n.itens = 2;
  const std::string proc = NotaTeste(n);
  const std::string fora = "<detPag><tPag>99</tPag><vPag>9.99</vPag></detPag>";
  std::string comMais = proc;
  // The extra payment goes into the protocol, outside infNFe but inside the same document. The
  // tree's query covers the whole document and finds it, so the expected list includes 99 for
  // comMais.
  comMais.insert(comMais.find("</infProt>"), fora);
  for (const std::string& xml : {proc, comMais}) {
    SCOPED_TRACE(xml.substr(xml.size() - 200));
    std::vector<std::string> pags;
    CreateVexaUtils()->XPathSelectNodeList(xml, "//*[local-name()=\"detPag\"]", pags, NFeXPathNamespace,
                                           false);
    std::vector<std::string> esperados;
    for (const auto& p : pags) esperados.push_back(GetValueTag("tPag", p));
    TkroNFeDanfeDados60 d;
    Popular(d, xml);
    EXPECT_EQ(Coluna(*d.DadosPagamento(), "tPag"), esperados);
    EXPECT_EQ(Campo(*d.Dados(), "CodBarra"), ChaveTeste(n));
    EXPECT_EQ(Campo(*d.Dados(), "nProt"), "135220000000001");
  }
}

TEST(DanfePopulacao, FixtureDetailsOfTheFirstNote) {
  auto utils = CreateVexaUtils();
  TkroNFeDanfeDados60 d;
  d.ImprimirObsCont = true;
  Popular(d, utils->LoadFromFile(SharedFile("fixtures/nfe/mod55-nfe_5.xml")));
  TClientDataSet& dados = *d.Dados();
  // The note has more than one observation: IdentCampo and ContCampo hold one pair, while the
  // continuation text checked below lists both addresses.
  EXPECT_EQ(Campo(dados, "IdentCampo"), "email");
  EXPECT_EQ(Campo(dados, "ContCampo"), "ciclano@hotmail.com");
  // The long complementary text continues past the box, the observations last.
  const std::string cont = Campo(dados, "ContinuaObsContribuinte");
  EXPECT_EQ(cont.rfind("CONTINUAÇÃO DAS INFORMAÇÕES COMPLEMENTARES\r\n", 0), 0u);
  EXPECT_NE(cont.find(" email: ciclano@hotmail.com\r\n email: beltrano@hotmail.com\r\n"), std::string::npos);
  EXPECT_EQ(Coluna(*d.DadosCobranca(), "DtVencimento").size(), Coluna(*d.DadosCobranca(), "nNF").size());
  EXPECT_EQ(Coluna(*d.DadosFatura(), "NumeroFatura").size(), 1u);
  EXPECT_FALSE(Campo(dados, "TraDescMod").empty());
}

TEST(DanfePopulacao, TwoNotesOfOneBatchKeepTheirOwnDetailsEvenWithTheSameNumber) {
  TNotaTeste a, b;
  a.itens = 2;
  b.itens = 3;
  b.cnpjEmit = "88888888000191";  // another issuer, the same number and items
  b.cobr =
      "<cobr><fat><nFat>F2</nFat><vOrig>10.00</vOrig><vLiq>10.00</vLiq></fat>"
      "<dup><nDup>001</nDup><dVenc>2024-03-05</dVenc><vDup>10.00</vDup></dup></cobr>";
  b.ide = "<NFref><refNFe>35220499999999000191550010000076381418267635</refNFe></NFref>";
  b.itemExtra =
      "<rastro><nLote>L1</nLote><qLote>1.000</qLote><dFab>2022-01-01</dFab><dVal>2023-01-01</dVal></rastro>";
  TkroNFeDanfeDados60 d;
  Popular(d, NotaTeste(a) + NotaTeste(b));
  TClientDataSet& dados = *d.Dados();
  ASSERT_EQ(dados.RecordCount(), 2);
  struct Esperado {
    int itens, duplicatas, faturas, refs, rastrosComLote;
  };
  // The columns follow Esperado. Note b has three items with one lot each, hence the last 3; note
  // a has no billing, reference or lot, so it must show zero rows even while b's rows sit in the
  // same datasets.
  const Esperado esperados[] = {{2, 0, 0, 0, 0}, {3, 1, 1, 1, 3}};
  int i = 0;
  // Moving the master record changes what the linked details show, and RecordCount then counts
  // only the rows of that note. The same holds one level down, where the current item selects its
  // lot row.
  for (dados.First(); !dados.Eof(); dados.Next(), ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Campo(dados, "nNF"), "000000001");
    EXPECT_EQ(d.DadosItens()->RecordCount(), esperados[i].itens);
    EXPECT_EQ(d.DadosCobranca()->RecordCount(), esperados[i].duplicatas);
    EXPECT_EQ(d.DadosFatura()->RecordCount(), esperados[i].faturas);
    EXPECT_EQ(d.DadosRefNFe()->RecordCount(), esperados[i].refs);
    int comLote = 0;
    for (d.DadosItens()->First(); !d.DadosItens()->Eof(); d.DadosItens()->Next()) {
      // An item without a lot still has one row, whose nLote is not L1; that is why note a passes
      // this check and adds nothing to comLote.
      ASSERT_EQ(d.DadosRastro()->RecordCount(), 1);
      comLote += Campo(*d.DadosRastro(), "nLote") == "L1";
    }
    EXPECT_EQ(comLote, esperados[i].rastrosComLote);
  }
  EXPECT_EQ(Coluna(*d.DadosCobranca(), "DtVencimento"), std::vector<std::string>{"05/03/2024"});

  // The report receives each item under its own note.
  const auto tabelas = DeserializeTDataSourceList(SerializeTDataSourceList(
      {d.DataSourceOf(d.Dados()), d.DataSourceOf(d.DadosItens()), d.DataSourceOf(d.DadosFatura())}));
  ASSERT_EQ(tabelas.size(), 3u);
  std::vector<int> notaDoItem, notaDaFatura;
  // Master is the position of the parent row in the master table: two items under row 0 and three
  // under row 1. The only invoice belongs to the second note, so it carries 1.
  for (const auto& r : tabelas[1].Rows) notaDoItem.push_back(r.Master);
  for (const auto& r : tabelas[2].Rows) notaDaFatura.push_back(r.Master);
  EXPECT_EQ(notaDoItem, (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_EQ(notaDaFatura, std::vector<int>{1});
}

TEST(DanfePopulacao, GeneratedNotesListEveryItemInOrder) {
  for (int n : {1, 41, 500}) {
    TNotaTeste nota;
    nota.itens = n;
    TkroNFeDanfeDados60 d;
    Popular(d, NotaTeste(nota));
    const auto codigos = Coluna(*d.DadosItens(), "ItemCodigo");
    const auto totais = Coluna(*d.DadosItens(), "ItemVTotal");
    ASSERT_EQ(codigos.size(), static_cast<std::size_t>(n));
    // Samples a long note instead of checking it all: 500 items give a step of 71 and check 1, 72
    // and so on to 498, while 41 give a step of 5 that ends on 41. max keeps the step at 1 when n
    // is under 7, as a step of zero would never end.
    for (int i = 1; i <= n; i += std::max(1, n / 7)) {
      EXPECT_EQ(codigos[static_cast<std::size_t>(i - 1)], CodigoItem(i));
      EXPECT_EQ(totais[static_cast<std::size_t>(i - 1)], VirgulaDecimal(TotalItem(i)));
    }
  }
}

TEST(DanfePopulacao, EachNoteIsJudgedByItsOwnEmissionTypeAndProtocol) {
  TNotaTeste normal, contingencia, recusada;
  normal.nNF = "10";
  contingencia.nNF = "11";
  contingencia.tpEmis = "2";
  contingencia.protocolo = false;
  contingencia.ide = "<dhCont>2022-04-05T10:00:00-03:00</dhCont><xJust>SEM CONEXAO COM A SEFAZ</xJust>";
  TkroNFeDanfeDados60 d;
  d.FraseContingencia = "CONTINGENCIA";
  // A contingency note after a normal one needs no protocol; the normal one
  // keeps its own.
  Popular(d, NotaTeste(normal) + NotaTeste(contingencia));
  TClientDataSet& dados = *d.Dados();
  dados.First();
  EXPECT_EQ(Campo(dados, "nProt"), "135220000000001");
  EXPECT_EQ(Campo(dados, "FraseContingencia"), "");
  dados.Next();
  EXPECT_EQ(Campo(dados, "FraseContingencia"), "CONTINGENCIA [SEM CONEXAO COM A SEFAZ]");
  EXPECT_EQ(Campo(dados, "nProt"), "");
  // 36 is the sum of the parts: 2 digits for the state, 1 for the emission type, 14 each for
  // recipient and amount, 2 flags, 2 for the day and 1 check digit.
  EXPECT_EQ(Campo(dados, "CodBarraDadosNFe").size(), 36u);

  // A normal note after a contingency one still needs its protocol.
  normal.protocolo = false;
  // The order is reversed so that a judgement carried over from the contingency note would let the
  // second one pass without a protocol.
  d.Xml = NotaTeste(contingencia) + NotaTeste(normal);
  EXPECT_EQ(MessageOf<EkroNFeReportException>([&] { d.PopulaDataSet(); }),
            "O Xml não é válido para impressão em modo Normal / SCAN");
  // This note does have a protocol, but its status is not an accepted one, so the refusal carries
  // a different message from that of a missing protocol.
  recusada.cStat = "204";
  d.Xml = NotaTeste(recusada);
  EXPECT_EQ(MessageOf<EkroNFeReportException>([&] { d.PopulaDataSet(); }),
            "Danfe não autorizada para Impressão.");
}

TEST(DanfePopulacao, AuthorisedLateNotesPrintAndDeniedOnesAreStamped) {
  struct Caso {
    const char* cStat;
    bool carimbo;
  };
  for (const Caso& c :
       {Caso{"100", false}, Caso{"150", false}, Caso{"110", true}, Caso{"301", true}, Caso{"302", true}}) {
    SCOPED_TRACE(c.cStat);
    TNotaTeste n;
    n.cStat = c.cStat;
    TkroNFeDanfeDados60 d;
    Popular(d, NotaTeste(n));
    EXPECT_EQ(Campo(*d.Dados(), "nProt"), "135220000000001");
    // The stamp carries the status on its second line, for example MOTIVO 110, and stays empty for
    // 100 and 150. The protocol number is filled in either way.
    EXPECT_EQ(Campo(*d.Dados(), "TarjaDenegada"),
              c.carimbo ? std::string("NFe SEM VALOR FISCAL\r\nMOTIVO ") + c.cStat : "");
  }
}

TEST(DanfePopulacao, ContingencyCodeReadsTheAmountAsCentsAndComparesTheBasesAsNumbers) {
  struct Caso {
    const char* dest;
    const char* uf;
    const char* vNF;
    const char* vBC;
    const char* vBCST;
    std::string esperado;  // UF, tpEmis, recipient, cents, flags; the day 05 follows
  };
  // 1234.5 becomes 123450 cents, padded with zeros to 14 digits, and an 11-digit CPF gets three
  // leading zeros to reach 14. The last two digits are flags for vBC and vBCST, in that order: 1
  // for an amount above zero, 2 for zero, so 0 with 10.00 gives 21. Writing zero as 0, 0.00 and
  // 0.0 shows that the text form does not matter.
  const Caso casos[] = {
      {"<CNPJ>11222333000181</CNPJ>", "SP", "1234.5", "0", "10.00",
       std::string("35") + "2" + "11222333000181" + "00000000123450" + "21"},
      {"<CPF>12345678909</CPF>", "RJ", "7.00", "0.00", "0.0",
       std::string("33") + "2" + "00012345678909" + "00000000000700" + "22"},
      // A foreign recipient has neither: zeros take their place.
      {"<idEstrangeiro>AB-123</idEstrangeiro>", "EX", "10", "5.00", "0.00",
       std::string("99") + "2" + "00000000000000" + "00000000001000" + "12"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.dest);
    TNotaTeste n;
    n.tpEmis = "2";
    n.protocolo = false;
    n.dest = c.dest;
    n.destUF = c.uf;
    n.vNF = c.vNF;
    n.vBC = c.vBC;
    n.vBCST = c.vBCST;
    TkroNFeDanfeDados60 d;
    Popular(d, NotaTeste(n));
    const std::string codigo = Campo(*d.Dados(), "CodBarraDadosNFe");
    const std::string corpo = c.esperado + "05";
    EXPECT_EQ(codigo, corpo + CalculaDigitoModulo11(corpo, 9, false));
  }
}

TEST(DanfePopulacao, ReferencesGoOnlyIntoTheDatasetOfTheirKind) {
  TNotaTeste n;
  // One reference of each of five kinds in a single note. Comparing with lists of one value
  // catches a row of another kind, which would add an entry even if it were empty. The producer
  // has a CPF, which goes into the field named for the CNPJ.
  n.ide =
      "<NFref><refNFe>35220499999999000191550010000076381418267635</refNFe></NFref>"
      "<NFref><refNF><cUF>35</cUF><AAMM>2201</AAMM><CNPJ>11222333000181</CNPJ><mod>01</mod><serie>1</serie>"
      "<nNF>5</nNF></refNF></NFref>"
      "<NFref><refNFP><cUF>35</cUF><AAMM>2201</AAMM><CPF>12345678909</CPF><IE>ISENTO</IE><mod>04</mod>"
      "<serie>0</serie><nNF>6</nNF></refNFP></NFref>"
      "<NFref><refCTe>35220499999999000191570010000076381418267635</refCTe></NFref>"
      "<NFref><refECF><mod>2D</mod><nECF>7</nECF><nCOO>8</nCOO></refECF></NFref>";
  TkroNFeDanfeDados60 d;
  Popular(d, NotaTeste(n));
  EXPECT_EQ(Coluna(*d.DadosRefNFe(), "ChaveNFeRef"),
            std::vector<std::string>{"35220499999999000191550010000076381418267635"});
  EXPECT_EQ(Coluna(*d.DadosRefNF1A(), "NumeroNF1ARef"), std::vector<std::string>{"5"});
  EXPECT_EQ(Coluna(*d.DadosRefProdutor(), "CNPJNFProdutorRef"), std::vector<std::string>{"12345678909"});
  EXPECT_EQ(Coluna(*d.DadosRefCTe(), "ChaveCTeRef").size(), 1u);
  EXPECT_EQ(Coluna(*d.DadosRefCupomFiscal(), "NumeroCOOCupomFiscalRef"), std::vector<std::string>{"8"});
}

TEST(DanfePopulacao, DuplicatesVolumesAndTheComplementaryText) {
  TNotaTeste n;
  // The second duplicate has no due date: its row is kept with an empty date, and its line in the
  // text shows Venc.: with nothing after it.
  n.cobr =
      "<cobr><dup><nDup>001</nDup><dVenc>2024-03-05</dVenc><vDup>1500.5</vDup></dup>"
      "<dup><nDup>002</nDup><vDup>20.00</vDup></dup></cobr>";
  // The totals come from 2 + 1 + 1 packages, 1.500 + 2.250 + 0.250 gross and 0.200 + 0.200 net,
  // the missing pesoL of the third adding nothing. The volumes have three different kinds, so
  // VolEspecie points to the complementary text instead of naming one.
  n.transp =
      "<transp><modFrete>1</modFrete>"
      "<vol><qVol>2</qVol><esp>CX</esp><pesoL>0.200</pesoL><pesoB>1.500</pesoB></vol>"
      "<vol><qVol>1</qVol><esp>PC</esp><pesoL>0.200</pesoL><pesoB>2.250</pesoB></vol>"
      "<vol><qVol>1</qVol><esp>SC</esp><pesoB>0.250</pesoB></vol></transp>";
  n.infAdic = "<infAdic><infAdFisco>FISCO</infAdFisco><infCpl>LINHA A|LINHA B</infCpl></infAdic>";
  TkroNFeDanfeDados60 d;
  d.ImprimirVolume = true;
  d.ImprimirDuplicata = true;
  d.LineDelimiter = "|";
  d.InfCplMaxRow = 10;
  Popular(d, NotaTeste(n));
  TClientDataSet& dados = *d.Dados();
  EXPECT_EQ(Coluna(*d.DadosCobranca(), "DtVencimento"), (std::vector<std::string>{"05/03/2024", ""}));
  // The amount gets a thousands point and a decimal comma but keeps the decimals it came with:
  // 1500.5 becomes 1.500,5 and not 1.500,50.
  EXPECT_EQ(Coluna(*d.DadosCobranca(), "ValorDuplicata"), (std::vector<std::string>{"1.500,5", "20,00"}));
  EXPECT_EQ(Campo(dados, "VolQuantidade"), "4");
  EXPECT_EQ(Campo(dados, "VolPesoBruto"), "4,000");
  EXPECT_EQ(Campo(dados, "VolPesoLiquido"), "0,400");
  EXPECT_EQ(Campo(dados, "VolEspecie"), "VER INF. COMP.");
  EXPECT_EQ(Campo(dados, "TraDescMod"), "1 - Dest.");
  // The order is volumes, duplicates, the note's own text and last the part for the tax authority.
  // That makes nine lines, within the ten of InfCplMaxRow, so nothing moves to the continuation
  // field.
  EXPECT_EQ(
      Campo(dados, "ObsContribuinte"),
      "Esp.: CX Marca:  Num.: \r\nEsp.: PC Marca:  Num.: \r\nEsp.: SC Marca:  Num.: \r\n"
      "Parcela Num.: 001, Venc.: 05/03/2024, Valor: 1.500,5\r\nParcela Num.: 002, Venc.: , Valor: 20,00\r\n"
      "LINHA A\r\nLINHA B\r\nObservações destinadas ao Fisco:\r\nFISCO\r\n");
  EXPECT_EQ(Campo(dados, "ContinuaObsContribuinte"), "");
}

TEST(DanfePopulacao, WhatEachVersionChangesInTheMasterRecord) {
  struct Caso {
    TVersaoManual versao;
    const char* layout;
    const char* tpEmis;
    const char* nTpNF;
    const char* traDescMod;
    const char* nProt;
    const char* nProtEpec;
  };
  const Caso casos[] = {
      {TVersaoManual::vm202a, "4.00", "1", "2", "", "", ""},  // no protocol fields yet
      {TVersaoManual::vm30, "4.00", "1", "1", "", "135220000000001", ""},
      {TVersaoManual::vm40, "3.10", "1", "1", "1-Dest/Rem", "135220000000001", ""},
      {TVersaoManual::vm60, "4.00", "1", "1", "1 - Dest.", "135220000000001", ""},
      // Prior registration: the protocol comes from the print parameters.
      {TVersaoManual::vm60, "4.00", "4", "1", "1 - Dest.", "", "EPEC-1"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.layout) + " tpEmis " + c.tpEmis);
    TNotaTeste n;
    n.tpEmis = c.tpEmis;
    n.protocolo = std::string(c.tpEmis) == "1";
    n.transp = "<transp><modFrete>1</modFrete></transp>";
    auto d = CriarDanfeDados(c.versao);
    // Set in each case although only emission type 4 may show it: the other rows expect nProtEpec
    // to stay empty.
    d->ProtocoloEPEC = "EPEC-1";
    // The replacement turns the declared layout into 3.10 for the vm40 case; in the others it puts
    // back the same 4.00.
    Popular(*d, StringReplace(NotaTeste(n), "versao=\"4.00\"", std::string("versao=\"") + c.layout + "\""));
    TClientDataSet& dados = *d->Dados();
    EXPECT_EQ(Campo(dados, "nTpNF"), c.nTpNF);
    EXPECT_EQ(Campo(dados, "TraDescMod"), c.traDescMod);
    EXPECT_EQ(Campo(dados, "nProt"), c.nProt);
    EXPECT_EQ(Campo(dados, "nProtEpec"), c.nProtEpec);
  }
}

TEST(DanfePopulacao, InvalidInputAndValidationFailures) {
  TkroNFeDanfeDados60 d;
  // The unclosed tags make this text malformed, and it is refused with a different exception class
  // from the one used when a well-formed note fails validation.
  d.Xml = "<NFe><infNFe>";
  EXPECT_EQ(MessageOf<EkroNFeExportarPreverDanfeException>([&] { d.PopulaDataSet(); }),
            "XML para exportação do Danfe inválido.");
  TkroNFeDanfeDados202 antiga;
  antiga.Xml = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>";
  EXPECT_EQ(MessageOf<EkroNFeReportException>([&] { antiga.PopulaDataSet(); }),
            "A Nota não possui Assinatura");
  // Without validation a note that was never sent previews as such.
  TNotaTeste n;
  n.protocolo = false;
  // The builder that failed above is used again, now with the rules switched off. A note without
  // protocol then gets through, and the phrase in FraseHomologacao marks the print as having no
  // fiscal value.
  d.ValidarRegrasNegocio = false;
  Popular(d, NotaTeste(n));
  EXPECT_EQ(Campo(*d.Dados(), "FraseHomologacao"), "PREVISÃO DE DANFE. SEM VALOR FISCAL");
}

}  // namespace
}  // namespace kro::test
