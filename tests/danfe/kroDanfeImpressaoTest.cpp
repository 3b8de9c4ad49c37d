// The shipped DANFE models rendered by the report engine, checked with tools
// no one here wrote: pdftotext, pdfinfo, pdftoppm and zbarimg.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

#include "kroDanfeTestSupport.h"
#include "report/kroReportTestSupport.h"

namespace kro::test {
namespace {

// What a tool prints on its standard output; its complaints are left out.
std::string Executar(const std::string& comando) {
  // The inner braces make the redirection cover a whole pipeline, not just its last command. The
  // exit code is dropped, so a tool that fails or is not installed shows up here only as empty or
  // partial text.
  return RunCommand("{ { " + comando + "; } 2>/dev/null; }").Output;
}

std::string Q(const std::string& s) { return Quote(s); }

// Whitespace of any kind and length becomes one blank.
std::string Normalizar(const std::string& s) {
  // A blank is written only when another character follows and something stands before it, so both
  // ends come out trimmed: " a \n b " becomes "a b".
  std::string r;
  bool branco = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
      branco = true;
    } else {
      if (branco && !r.empty()) r += ' ';
      branco = false;
      r += c;
    }
  }
  return r;
}

std::vector<std::string> Palavras(const std::string& s) {
  std::vector<std::string> r;
  std::istringstream in(Normalizar(s));
  for (std::string w; in >> w;) r.push_back(w);
  return r;
}

// Rows per page of the shipped models: the room between the headers and the
// footers less the 6 mm head, in rows of 3.2 mm.
struct TCapacidade {
  // Rows on the first sheet, and rows on a sheet after it.
  int primeira, outras;
};
constexpr TCapacidade kRetrato{27, 73};
constexpr TCapacidade kPaisagem{9, 45};

// Rounds the rows left after the first sheet up to whole sheets. For 41 items in portrait, 14 are
// left and (14 + 72) / 73 = 1, so 2 sheets; for 500, 473 are left and 545 / 73 = 7, so 8 sheets.
int PaginasPrevistas(int itens, TCapacidade c) {
  if (itens <= c.primeira) return 1;
  return 1 + (itens - c.primeira + c.outras - 1) / c.outras;
}

class DanfeImpressao : public TempDirTest {
 protected:
  std::string Modelo(const std::string& nome) const { return SourceDir() + "Templates/vm50a/Danfe/" + nome; }

  // Exports aXml through the shipped models; returns the PDF's path.
  std::string Exportar(const std::string& xml, const std::string& extra = {},
                       const std::string& nome = "danfe.pdf") {
    TkroNFeDanfeVexa danfe;
    // Only a starting value: a VersaoManual line in the parameters decides after it, which
    // ItemNotesDetailsAndPlacesPrint relies on to print for 5.0a.
    danfe.SetVersao(TVersaoManual::vm60);
    const std::string pdf = Dir() + nome;
    // The first line of a name counts: aExtra comes first to replace a model.
    danfe.SetParams(extra + "ModeloRetrato=" + Modelo("retrato.rtm") +
                    "\r\nModeloPaisagem=" + Modelo("paisagem.rtm") + "\r\nSalvarComo=" + pdf + "\r\n");
    danfe.SetXML(xml);
    danfe.Exportar();
    // For a look by eye: KRO_DANFE_SAIDA names a folder that keeps every PDF.
    if (const char* saida = std::getenv("KRO_DANFE_SAIDA"))
      CopyFile(pdf,
               IncludeTrailingPathDelimiter(saida) +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                   std::to_string(++fExportados) + "-" + nome,
               false);
    return pdf;
  }
  // Numbers the kept copies so that several exports in one test do not overwrite each other. gtest
  // builds a new fixture for each test, so the count starts again, and the test's name in the file
  // name keeps the tests apart.
  int fExportados = 0;
  // Gives -1 when pdfinfo prints no page count, for instance because the PDF was not written, so a
  // comparison with an expected count fails instead of passing on zero.
  int Paginas(const std::string& pdf) {
    const std::string info = Executar("pdfinfo " + Q(pdf));
    std::size_t p = info.find("Pages:");
    return p == std::string::npos ? -1 : std::atoi(info.c_str() + p + 6);
  }
  // "-layout" keeps each table row on its line; "-raw" also reads rotated stamps.
  std::string Texto(const std::string& pdf, int pagina = 0, const char* modo = "-layout") {
    // Page 0 stands for the whole document; another number limits the tool to that one page.
    const std::string faixa = pagina ? " -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) : "";
    return Executar(std::string("pdftotext ") + modo + faixa + " " + Q(pdf) + " -");
  }
  // Draws one page at 300 dpi and reads the bar codes back from the picture. The -singlefile
  // option keeps pdftoppm from adding a page number, so the name is known beforehand. The result
  // is sorted, because the order in which zbarimg reports codes is no part of the check; callers
  // must compare with a sorted list.
  std::vector<std::string> Codigos(const std::string& pdf, int pagina) {
    const std::string png = Dir() + "p" + std::to_string(pagina);
    Executar("pdftoppm -r 300 -png -singlefile -f " + std::to_string(pagina) + " -l " +
             std::to_string(pagina) + " " + Q(pdf) + " " + Q(png));
    std::vector<std::string> r;
    std::istringstream in(Executar("zbarimg -q --raw " + Q(png + ".png")));
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) r.push_back(l);
    std::sort(r.begin(), r.end());
    return r;
  }

  // Every page: the key in groups, its sheet number and exactly the expected bar codes.
  void ConferirPaginas(const std::string& pdf, const std::vector<std::string>& chaves,
                       const std::vector<std::string>& codigos, int paginasPorDocumento) {
    const int total = Paginas(pdf);
    // Leaves this method when the count is wrong, which keeps the index into chaves in range
    // below.
    ASSERT_EQ(total, paginasPorDocumento * static_cast<int>(chaves.size()));
    for (int p = 1; p <= total; ++p) {
      SCOPED_TRACE("página " + std::to_string(p));
      // The documents lie one after the other with the same number of sheets. With 2 sheets for
      // each, page 3 is document 1 counted from zero, and sheet 1 of it.
      const std::size_t doc = static_cast<std::size_t>((p - 1) / paginasPorDocumento);
      const int folha = (p - 1) % paginasPorDocumento + 1;
      const std::string texto = Texto(pdf, p);
      EXPECT_NE(texto.find(KeyGroups(chaves[doc])), std::string::npos);
      EXPECT_NE(texto.find("FOLHA " + std::to_string(folha) + "/" + std::to_string(paginasPorDocumento)),
                std::string::npos);
      // The data code is optional: codigos may be shorter than chaves or hold an empty text, and
      // then the key must be the only code. As whole lists are compared, a surplus code on a page
      // fails as well.
      std::vector<std::string> esperado{chaves[doc]};
      if (doc < codigos.size() && !codigos[doc].empty()) esperado.push_back(codigos[doc]);
      std::sort(esperado.begin(), esperado.end());
      EXPECT_EQ(Codigos(pdf, p), esperado);
    }
  }

  // Each item's code, the words of its description and its total, in order.
  void ConferirItens(const std::string& pdf, const std::vector<std::array<std::string, 3>>& itens) {
    // The pages are read as one text, so a list that runs over several sheets is checked as a
    // single sequence.
    const std::string texto = Normalizar(Texto(pdf));
    std::size_t pos = 0;
    for (const auto& [codigo, descricao, total] : itens) {
      SCOPED_TRACE(codigo);
      // The search starts at the previous item's code, which enforces the order. It does not step
      // past that code, so two neighbouring items with the same code would both match one printed
      // row; the codes given must differ.
      pos = texto.find(codigo, pos);
      ASSERT_NE(pos, std::string::npos);
      // The words are sought one by one from the code onwards, not as one phrase, because a
      // wrapped description has the row's other cells between its lines.
      std::size_t p = pos;
      for (const auto& w : Palavras(descricao)) {
        p = texto.find(w, p);
        ASSERT_NE(p, std::string::npos) << w;
      }
      // Sought from the code and not from the last word, since the total stands on the row's first
      // line, ahead of any wrapped rest of the description.
      ASSERT_NE(texto.find(total, pos), std::string::npos);
    }
  }
};

// The registered cancellation of note n, as the authority hands it back.
std::string CancelamentoTeste(const TNotaTeste& n, const std::string& aJustificativa) {
  // The request and the answer carry different protocols, ending in 001 and 777, and times four
  // seconds apart, so a test can tell which of the two a printed field came from. The
  // justification goes in as it is, so it must hold no characters that XML reserves.
  const std::string chave = ChaveTeste(n);
  return "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
         "<evento versao=\"1.00\"><infEvento Id=\"ID110111" +
         chave + "01\"><cOrgao>35</cOrgao><tpAmb>1</tpAmb><CNPJ>" + n.cnpjEmit + "</CNPJ><chNFe>" + chave +
         "</chNFe><dhEvento>2022-04-06T09:10:11-03:00</dhEvento><tpEvento>110111</tpEvento>"
         "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
         "<descEvento>Cancelamento</descEvento><nProt>135220000000001</nProt><xJust>" +
         aJustificativa +
         "</xJust></detEvento></infEvento><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></evento>"
         "<retEvento versao=\"1.00\"><infEvento><tpAmb>1</tpAmb><verAplic>SP_EVENTOS</verAplic>"
         "<cOrgao>35</cOrgao><cStat>135</cStat>"
         "<xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
         chave +
         "</chNFe><tpEvento>110111</tpEvento><xEvento>Cancelamento registrado</xEvento>"
         "<nSeqEvento>1</nSeqEvento><dhRegEvento>2022-04-06T09:10:15-03:00</dhRegEvento>"
         "<nProt>135220000000777</nProt></infEvento></retEvento></procEventoNFe>";
}

// A justification of the greatest length the event takes.
std::string JustificativaMaxima() {
  // The sentence has 77 characters with its final blank, so four copies make 308 and the cut at
  // 255 falls inside the word DUPLICIDADE of the fourth. As the cut does not end on a blank, Trim
  // takes nothing off and the full 255 remain.
  std::string j;
  while (j.size() < 255) j += "NOTA EMITIDA EM DUPLICIDADE POR FALHA DE COMUNICACAO COM O SISTEMA DE VENDAS ";
  return Trim(j.substr(0, 255));
}

// The rows ConferirItens expects for a generated note of n items. Totals go through
// VirgulaDecimal, because the note holds them with a point and the page shows a comma.
std::vector<std::array<std::string, 3>> ItensGerados(int n) {
  std::vector<std::array<std::string, 3>> r;
  for (int i = 1; i <= n; ++i) r.push_back({CodigoItem(i), DescricaoItem(i), VirgulaDecimal(TotalItem(i))});
  return r;
}

// The shipped models are what their generator writes, and the schema takes them.
TEST(DanfeModelos, ShippedModelsMatchTheirGeneratorAndTheSchema) {
  // The skip ends the whole test, so without Python the schema check below does not run either.
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const auto gerador = RunCommand("/usr/bin/python3 " +
                                  Quote(SourceDir() + "Templates/tools/gera_modelos_danfe.py") + " --check");
  // The script's output becomes the failure message, so what it says about a model is seen in the
  // test log.
  EXPECT_EQ(gerador.Exit, 0) << gerador.Output;
  for (const char* nome :
       {"vm50a/Danfe/retrato.rtm", "vm50a/Danfe/paisagem.rtm", "vm50a/Danfe/RetratoCanc.rtm",
        "cce/Impressao/ModeloCCe.rtm", "Cle/Impressao/ModeloCLe.rtm"}) {
    const auto r =
        RunCommand("xmllint --noout --schema " + Quote(SourceDir() + "platform/report/kroReportModel.xsd") +
                   " " + Quote(SourceDir() + "Templates/" + nome));
    EXPECT_EQ(r.Exit, 0) << r.Output;
  }
}

TEST_F(DanfeImpressao, GeneratedNotesPrintEveryItemKeyAndSheet) {
  // One sheet, two sheets and eight sheets: a list that fits on the first page, one that just
  // needs another, and one that runs through many.
  for (int n : {1, 41, 500}) {
    SCOPED_TRACE(n);
    TNotaTeste nota;
    nota.itens = n;
    const std::string pdf = Exportar(NotaTeste(nota));
    ConferirItens(pdf, ItensGerados(n));
    ConferirPaginas(pdf, {ChaveTeste(nota)}, {}, PaginasPrevistas(n, kRetrato));
  }
}

TEST_F(DanfeImpressao, FixtureNotesPrintEveryItemKeyAndSheet) {
  auto utils = CreateVexaUtils();
  for (const char* f : {"fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml",
                        "fixtures/nfe/41170706117473000150550010000463202612756525-nfe.xml",
                        "fixtures/nfe/mod55-nfe_5.xml"}) {
    SCOPED_TRACE(f);
    const std::string xml = utils->LoadFromFile(SharedFile(f));
    std::vector<std::string> dets;
    // Each entry is the XML of one item, so the tags read from it below belong to that item and
    // not to the first one of the note.
    utils->XPathSelectNodeList(xml, "//vlx:det", dets, NFeXPathNamespace, false);
    std::vector<std::array<std::string, 3>> itens;
    // The description is unescaped because the page shows a plain & where the XML writes an
    // entity.
    for (const auto& d : dets)
      itens.push_back({GetValueTag("cProd", d), utils->Unescape(GetValueTag("xProd", d)),
                       VirgulaDecimal(GetValueTag("vProd", d))});
    const std::string pdf = Exportar(xml);
    ConferirItens(pdf, itens);
    // Each of these notes must fit on a single sheet, and the expected key is taken from the note
    // itself.
    ConferirPaginas(pdf, {TkroNFeXmlUtils::getIDNotaXPath(xml, false)}, {}, 1);
  }
}

// A note whose every number has its field's largest number of digits: qCom
// 11.4, vUnCom 11.10, rates 3.4, values and totals 13.2; each a value of its own.
std::string NotaDigitosMaximos(int itens) {
  TNotaTeste n;
  n.itens = itens;
  n.transp =
      "<transp><modFrete>9</modFrete><vol><qVol>999999999999999</qVol><esp>CAIXA</esp>"
      "<pesoL>999999999999.991</pesoL><pesoB>999999999999.992</pesoB></vol></transp>";
  n.cobr =
      "<cobr><fat><nFat>1</nFat><vOrig>9999999999981.81</vOrig><vLiq>9999999999982.82</vLiq></fat><dup>"
      "<nDup>001</nDup><dVenc>2022-05-05</dVenc><vDup>9999999999983.83</vDup></dup></cobr>";
  std::string xml = NotaTeste(n);
  // Replaces every match, so all items get the same values. The point does not match a line break
  // in this regex grammar, so the patterns with .* need the groups they replace to stand on one
  // line.
  auto troca = [&](const std::string& de, const std::string& para) {
    xml = std::regex_replace(xml, std::regex(de), para);
  };
  troca("<qCom>[^<]*</qCom>", "<qCom>99999999999.4321</qCom>");
  troca("<vUnCom>[^<]*</vUnCom>", "<vUnCom>99999999999.1234567890</vUnCom>");
  // Runs before the totals are replaced. In the other order it would also overwrite the vProd
  // among the totals, which must keep a value of its own.
  troca("<vProd>[^<]*</vProd>", "<vProd>9999999999901.01</vProd>");
  // The generated items carry a tax group without base, rate or value. This one has all three, and
  // IPI as well, so that the tax columns have numbers to print. The lazy .*? stops at the item's
  // own closing tag; a greedy one would swallow the items up to the last.
  troca("<ICMS><ICMSSN102>.*?</ICMSSN102></ICMS>",
        "<ICMS><ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>9999999999902.02</vBC>"
        "<pICMS>999.1234</pICMS><vICMS>9999999999903.03</vICMS></ICMS00></ICMS><IPI><cEnq>999</cEnq>"
        "<IPITrib><CST>50</CST><vBC>9999999999905.05</vBC><pIPI>999.5678</pIPI>"
        "<vIPI>9999999999904.04</vIPI></IPITrib></IPI>");
  std::string total = "<total><ICMSTot>";
  // Raised before use, so the 23 fields get the endings 11 to 33: vBC becomes 9999999999911.11 and
  // vTotTrib 9999999999933.33. These endings stay clear of 01 to 05 in the items, 71 to 73 in the
  // services and 81 to 83 in the billing, so a number found on the page belongs to one field only.
  int i = 10;
  for (const char* campo :
       {"vBC",  "vICMS",     "vICMSDeson", "vFCPUFDest", "vICMSUFDest", "vICMSUFRemet", "vFCP",    "vBCST",
        "vST",  "vFCPST",    "vFCPSTRet",  "vProd",      "vFrete",      "vSeg",         "vDesc",   "vII",
        "vIPI", "vIPIDevol", "vPIS",       "vCOFINS",    "vOutro",      "vNF",          "vTotTrib"}) {
    ++i;
    const std::string v = "99999999999" + std::to_string(i) + "." + std::to_string(i);
    total += std::string("<") + campo + ">" + v + "</" + campo + ">";
  }
  total +=
      "</ICMSTot><ISSQNtot><vServ>9999999999971.71</vServ><vBC>9999999999972.72</vBC>"
      "<vISS>9999999999973.73</vISS></ISSQNtot></total>";
  troca("<total>.*</total>", total);
  return xml;
}

// Every plain placeholder of a model whose value is a number of some length
// reads back whole from the PDF, in portrait and landscape, for the models of
// both manual versions: none is cut at its cell's edge. The key shows its 44
// digits in groups inside its box.
TEST_F(DanfeImpressao, EveryNumberAtItsLargestAndTheKeyReadBackWhole) {
  const std::string xml = NotaDigitosMaximos(3);
  for (auto [pasta, versao] :
       {std::pair{"vm50a", TVersaoManual::vm50a}, std::pair{"vm60", TVersaoManual::vm60}}) {
    for (const std::string tpImp : {"1", "2"}) {
      SCOPED_TRACE(std::string(pasta) + " tpImp " + tpImp);
      const std::string nota =
          std::regex_replace(xml, std::regex("<tpImp>1</tpImp>"), "<tpImp>" + tpImp + "</tpImp>");
      // The same model is given for both orientations below, so the file under test is used
      // whichever one the note asks for.
      const std::string modelo =
          SourceDir() + "Templates/" + pasta + "/Danfe/" + (tpImp == "1" ? "retrato.rtm" : "paisagem.rtm");
      TkroNFeDanfeVexa danfe;
      danfe.SetVersao(versao);
      const std::string pdf = Dir() + "max.pdf";
      danfe.SetParams("VersaoManual=" + std::string(versao == TVersaoManual::vm60 ? "6.0" : "5.0a") +
                      "\r\nModeloRetrato=" + modelo + "\r\nModeloPaisagem=" + modelo +
                      "\r\nSalvarComo=" + pdf + "\r\n");
      danfe.SetXML(nota);
      danfe.Exportar();
      // Splitting at blanks is what makes a cut visible: a number that lost digits or was broken
      // over two lines is no longer a word equal to the field's value.
      const std::vector<std::string> palavras = Palavras(Texto(pdf, 0, "-raw"));
      const std::set<std::string> lidas(palavras.begin(), palavras.end());

      // A second set of data built from the same note gives the expected texts, already formatted.
      // The comparison is thus about the printing; whether the formatting itself is right is not
      // decided here.
      auto d = CriarDanfeDados(versao);
      d->Xml = nota;
      d->PopulaDataSet();
      // Bar codes are read by zbarimg elsewhere; the item notes print only what the item has.
      const std::string texto = std::regex_replace(
          ReadFileBytes(modelo),
          std::regex("<barcode[^>]*>[^<]*</barcode>|<text font=\"obs\"[^>]*>[^<]*</text>"), "");
      std::set<std::string> campos;
      // Only a bare name between braces matches; a placeholder with anything else inside them is
      // passed over. Group 1 is the name without the braces, and the set keeps a repeated one
      // once.
      const std::regex placeholder(R"(\{([A-Za-z_]\w*)\})");
      for (std::sregex_iterator it(texto.begin(), texto.end(), placeholder), fim; it != fim; ++it)
        campos.insert((*it)[1]);
      int conferidos = 0;
      // Header, items and instalments are walked row by row. A name from the model need not exist
      // in all three, hence the test for the field before it is read.
      for (TClientDataSet* ds : {d->Dados(), d->DadosItens(), d->DadosCobranca()}) {
        for (ds->First(); !ds->Eof(); ds->Next()) {
          for (const std::string& campo : campos) {
            if (ds->IndexOfField(campo) < 0) continue;
            const std::string v = ds->FieldByName(campo).AsString();
            // Values under four characters are left out, since they could match some unrelated
            // word on the page. The pattern admits digits, points and commas only, so dates with
            // slashes and plain texts drop out too.
            if (v.size() < 4 || !std::regex_match(v, std::regex("[0-9][0-9.,]*"))) continue;
            ++conferidos;
            EXPECT_TRUE(lidas.count(v)) << campo << " = " << v;
          }
        }
      }
      // The item numbers, the totals, the taxes, the volume and the instalment.
      EXPECT_GE(conferidos, 3 * 8 + 16 + 3 + 3 + 1);
      // The key box, in millimetres from the page's edge.
      const auto chave = TextBoxOf(pdf, 1, KeyGroups(d->Dados()->FieldByName("CodBarra").AsString()));
      ASSERT_TRUE(chave);
      // The limits are the left, top, right and bottom of the key's box, which lies elsewhere in
      // each orientation.
      if (tpImp == "1")
        EXPECT_TRUE(chave->Within(115, 38, 205, 45)) << chave->X0 << " " << chave->X1;
      else
        EXPECT_TRUE(chave->Within(171.85, 17, 292, 24)) << chave->X0 << " " << chave->X1;
    }
  }
}

TEST_F(DanfeImpressao, ContingencyNotesCarryTheirDataCodeOnEveryPage) {
  for (const char* tpEmis : {"2", "5"}) {
    SCOPED_TRACE(tpEmis);
    TNotaTeste n;
    n.tpEmis = tpEmis;
    // Issued in contingency, the note has no authorization protocol yet.
    n.protocolo = false;
    // Two sheets in portrait, so the data code is also checked on a sheet after the first.
    n.itens = 41;
    const std::string xml = NotaTeste(n);
    TkroNFeDanfeDados60 d;
    d.Xml = xml;
    d.PopulaDataSet();
    const std::string codigo = d.Dados()->FieldByName("CodBarraDadosNFe").AsString();
    // Stops here if the code is missing. ConferirPaginas takes an empty one to mean that only the
    // key is expected, and the test would then pass without a data code.
    ASSERT_EQ(codigo.size(), 36u);
    ConferirPaginas(Exportar(xml), {ChaveTeste(n)}, {codigo}, PaginasPrevistas(41, kRetrato));
  }
}

TEST_F(DanfeImpressao, TwoNotesOfOneBatchGiveTwoDocumentsWithTheirOwnNumbering) {
  TNotaTeste a, b;
  // Both counts lie above the 27 rows of a first portrait sheet, so each note takes two sheets and
  // the PDF has four pages.
  a.itens = 30;  // two sheets
  b.itens = 35;
  b.nNF = "2";
  const std::string pdf = Exportar(NotaTeste(a) + NotaTeste(b));
  ASSERT_EQ(Paginas(pdf), 4);
  for (int p = 1; p <= 4; ++p) {
    const std::string texto = Texto(pdf, p);
    const std::string& chave = p <= 2 ? ChaveTeste(a) : ChaveTeste(b);
    EXPECT_NE(texto.find(KeyGroups(chave)), std::string::npos) << p;
    EXPECT_NE(texto.find("FOLHA " + std::to_string((p - 1) % 2 + 1) + "/2"), std::string::npos) << p;
  }
  // The second document lists its own 35 items and none more.
  const std::string segundo = Normalizar(Texto(pdf, 3) + Texto(pdf, 4));
  EXPECT_NE(segundo.find(CodigoItem(35)), std::string::npos);
  // The first note ends at item 30, so a code 31 on its pages could only have come from the second
  // note.
  EXPECT_EQ(Normalizar(Texto(pdf, 1) + Texto(pdf, 2)).find(CodigoItem(31)), std::string::npos);
}

TEST_F(DanfeImpressao, LandscapeNotesPrintOnLandscapePages) {
  TNotaTeste n;
  n.tpImp = "2";
  n.itens = 41;
  const std::string pdf = Exportar(NotaTeste(n));
  const std::string info = Executar("pdfinfo " + Q(pdf));
  // A4 lying on its side, in points.
  EXPECT_NE(info.find("841.89 x 595.27"), std::string::npos) << info;
  ConferirItens(pdf, ItensGerados(41));
  ConferirPaginas(pdf, {ChaveTeste(n)}, {}, PaginasPrevistas(41, kPaisagem));
}

// The DANFE of a note printed with its cancellation.
TEST_F(DanfeImpressao, ACancelledNoteIsStampedOnEveryPage) {
  auto utils = CreateVexaUtils();
  TNotaTeste n;
  // The 73 items left after the first sheet fill the second one exactly.
  n.itens = 100;
  for (const std::string& xml :
       {NotaTeste(n), utils->LoadFromFile(SharedFile("fixtures/events/cancelada_55_new.xml"))}) {
    const std::string pdf = Exportar(xml, "ImprimirTarjaCancelada=1\r\n");
    const int paginas = Paginas(pdf);
    // With no page, or with -1 from Paginas, the loop below would not run and the test would pass
    // without looking for the stamp.
    ASSERT_GT(paginas, 0);
    for (int p = 1; p <= paginas; ++p)
      EXPECT_NE(Texto(pdf, p, "-raw").find("CANCELADA"), std::string::npos) << p;
  }
}

// A cancellation event printed alone: its own document, every field whole.
TEST_F(DanfeImpressao, TheCancellationDocumentPrintsEveryFieldOfTheEvent) {
  TNotaTeste n;
  const std::string chave = ChaveTeste(n), justificativa = JustificativaMaxima();
  for (const char* versao : {"vm50a", "vm60"}) {
    SCOPED_TRACE(versao);
    // The cancellation model is passed as the portrait one and stands ahead of the default in the
    // parameters, so it takes its place.
    const std::string pdf =
        Exportar(CancelamentoTeste(n, justificativa),
                 "ModeloRetrato=" + SourceDir() + "Templates/" + versao + "/Danfe/RetratoCanc.rtm\r\n");
    ASSERT_EQ(Paginas(pdf), 1);
    const std::string texto = Normalizar(Texto(pdf, 1, "-raw"));
    // Each label is sought together with its value, so a value printed beside the wrong label
    // fails, and so does a justification that lost its end.
    for (const std::string& esperado : std::vector<std::string>{
             KeyGroups(chave), "CNPJ / CPF DO EMITENTE 99.999.999/0001-91", "ÓRGÃO 35",
             "TIPO DO EVENTO 110111 - CANCELAMENTO", "SEQUÊNCIA DO EVENTO 1",
             "PROTOCOLO DE AUTORIZAÇÃO DA NF-e 135220000000001", "PROTOCOLO DO CANCELAMENTO 135220000000777",
             "DATA E HORA DO PEDIDO 06/04/2022 09:10:11", "DATA E HORA DO REGISTRO 06/04/2022 09:10:15",
             "IDENTIFICAÇÃO DO EVENTO ID110111" + chave + "01",
             "SITUAÇÃO DO EVENTO Evento registrado e vinculado a NF-e", "JUSTIFICATIVA " + justificativa})
      EXPECT_NE(texto.find(esperado), std::string::npos) << esperado << "\n" << texto;
    // The list must be equal, so the key is the only bar code allowed on the page.
    EXPECT_EQ(Codigos(pdf, 1), std::vector<std::string>{chave});
    // The key, in groups, inside its box.
    const auto caixa = TextBoxOf(pdf, 1, KeyGroups(chave));
    ASSERT_TRUE(caixa);
    EXPECT_TRUE(caixa->Within(5, 29, 205, 49));
    EXPECT_NE(texto.find("O cancelamento foi registrado"), std::string::npos);
  }
  // A request that has no answer yet is not said to be registered.
  std::string pedido = CancelamentoTeste(n, justificativa);
  // Takes out the whole answer, from its opening tag up to the closing tag of the outer element.
  // The request stays complete and the XML well formed.
  pedido.erase(pedido.find("<retEvento"), pedido.find("</procEventoNFe>") - pedido.find("<retEvento"));
  const std::string texto =
      Normalizar(Texto(Exportar(pedido, "ModeloRetrato=" + Modelo("RetratoCanc.rtm") + "\r\n")));
  // The document must still print in full; only the sentence about the registration has to be
  // absent.
  EXPECT_NE(texto.find("JUSTIFICATIVA " + justificativa), std::string::npos) << texto;
  EXPECT_EQ(texto.find("O cancelamento foi registrado"), std::string::npos) << texto;
}

TEST_F(DanfeImpressao, TheFixtureCorrectionLetterPrintsItsTextWhole) {
  const std::string arquivo =
      SharedFile("fixtures/events/110110-53181011028793000173550010000066701204276800-1-procEventoNfe.xml");
  TkroNFeDanfeVexa danfe;
  danfe.SetVersao(TVersaoManual::vm60);
  const std::string pdf = Dir() + "cce.pdf";
  // The letter's model goes under ArquivoRtm, not under the two names that the note's models use.
  danfe.SetParams("ArquivoRtm=" + SourceDir() + "Templates/cce/Impressao/ModeloCCe.rtm" +
                  "\r\nSalvarComo=" + pdf + "\r\n");
  // Here SetXML is given the path of a file, where the other tests hand it the XML text.
  danfe.SetXML(arquivo);
  danfe.Exportar();
  const std::string correcao = GetValueTag("xCorrecao", CreateVexaUtils()->LoadFromFile(arquivo));
  // Both sides are normalized, because the printed text is broken into lines at other places than
  // the XML. The correction is compared as the XML writes it, without resolving entities.
  EXPECT_NE(Normalizar(Texto(pdf)).find(Normalizar(correcao)), std::string::npos);
  EXPECT_EQ(Codigos(pdf, 1), std::vector<std::string>{"53181011028793000173550010000066701204276800"});
  const auto chave = TextBoxOf(pdf, 1, KeyGroups("53181011028793000173550010000066701204276800"));
  ASSERT_TRUE(chave);
  EXPECT_TRUE(chave->Within(10, 30, 200, 44));
}

// Page 1 of a note against a committed picture, pixel by pixel; below half a
// percent of the pixels may differ visibly. KRO_UPDATE_REFERENCE rewrites it.
void ConferirComReferencia(const std::string& pdf, const std::string& dir, const std::string& nome) {
  // Draws the page at 60 dpi, which is enough to show a moved box or a lost text and keeps the
  // picture small.
  const std::string png = dir + "pagina1";
  Executar("pdftoppm -r 60 -png -singlefile -f 1 -l 1 " + Q(pdf) + " " + Q(png));
  const std::string referencia = SourceDir() + "tests/danfe/reference/" + nome;
  // The copy is made before the comparison, so a run with this variable set compares the page with
  // itself and passes. The new picture has to be looked at by a person.
  if (std::getenv("KRO_UPDATE_REFERENCE")) CopyFile(png + ".png", referencia, false);
  cairo_surface_t* a = cairo_image_surface_create_from_png((png + ".png").c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(referencia.c_str());
  // On failure cairo returns a surface in an error state and not a null pointer, so the status is
  // what tells that a picture could not be read.
  ASSERT_EQ(cairo_surface_status(a), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(b), CAIRO_STATUS_SUCCESS) << referencia;
  // cairo asks for a flush before the pixels are read directly.
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  // The loop walks both pictures with the size of the first, so a different size has to end the
  // check here.
  ASSERT_EQ(w, cairo_image_surface_get_width(b));
  ASSERT_EQ(h, cairo_image_surface_get_height(b));
  long diferentes = 0;
  for (int y = 0; y < h; ++y) {
    // Each row is reached through the surface's own stride, as cairo may pad rows beyond the
    // width.
    const auto* la = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) +
                                                       y * cairo_image_surface_get_stride(a));
    const auto* lb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) +
                                                       y * cairo_image_surface_get_stride(b));
    for (int x = 0; x < w; ++x) {
      int d = 0;
      // The shifts 0, 8 and 16 pick the three colour channels and leave the top byte out. The
      // largest difference of the three counts for the pixel.
      for (int s = 0; s < 24; s += 8)
        d = std::max(d, std::abs(int((la[x] >> s) & 0xFF) - int((lb[x] >> s) & 0xFF)));
      // Steps of up to 64 out of 255 are forgiven, which absorbs small differences in how edges
      // are smoothed.
      diferentes += d > 64;
    }
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  // One pixel in 200: on a picture of 500 by 700, fewer than 1750 of its 350000 pixels may differ.
  EXPECT_LT(diferentes, static_cast<long>(w) * h / 200) << nome;
}

TEST_F(DanfeImpressao, FirstPageLooksLikeTheReviewedPicture) {
  auto utils = CreateVexaUtils();
  ConferirComReferencia(Exportar(utils->LoadFromFile(SharedFile("fixtures/nfe/mod55-nfe_5.xml"))), Dir(),
                        "mod55-nfe_5-p1.png");
}

// 60 letters, the most the layout allows.
const std::string kEmitenteLongo = "EMPRESA DE TESTES COM UM NOME DE RAZAO SOCIAL MUITO LONGO LTDA";

// Two items: the first with notes (two lines), a medicine, two traceability
// batches and an import declaration, the second a new vehicle; pickup and
// delivery places; the homologation recipient's long name.
std::string NotaComDetalhes() {
  // Starts from a generated note and puts the extra groups in by text replacement, so the tags
  // sought below must stand in NotaTeste's output exactly as written here.
  TNotaTeste n;
  n.itens = 2;
  std::string xml = NotaTeste(n);
  // Replaces the first match only. If the text is not found, the assertion records a failure and
  // leaves just this lambda, so the remaining replacements still run.
  auto trocaUma = [&](const std::string& de, const std::string& para) {
    const std::size_t at = xml.find(de);
    ASSERT_NE(at, std::string::npos) << de;
    xml.replace(at, de.size(), para);
  };
  // The first match is item 1. Afterwards its indTot is followed by the import declaration, so the
  // same search further down no longer matches there and lands on item 2; the order of the two
  // calls therefore decides which item gets what.
  trocaUma(
      "<indTot>1</indTot></prod>",
      "<indTot>1</indTot><DI><nDI>DI2022001</nDI><dDI>2022-03-01</dDI><xLocDesemb>SANTOS</xLocDesemb>"
      "<UFDesemb>SP</UFDesemb><dDesemb>2022-03-02</dDesemb><tpViaTransp>1</tpViaTransp>"
      "<vAFRMM>10.00</vAFRMM><tpIntermedio>1</tpIntermedio><cExportador>EXP01</cExportador><adi>"
      "<nAdicao>1</nAdicao><nSeqAdic>1</nSeqAdic><cFabricante>FAB01</cFabricante></adi></DI>"
      "<rastro><nLote>R-001</nLote><qLote>2.000</qLote><dFab>2022-02-01</dFab><dVal>2023-02-01</dVal>"
      "</rastro><rastro><nLote>R-002</nLote><qLote>3.000</qLote><dFab>2022-02-02</dFab>"
      "<dVal>2023-02-02</dVal></rastro><med><cProdANVISA>1234567890123</cProdANVISA><nLote>MED1</nLote>"
      "<qLote>5.000</qLote><dFab>2022-01-10</dFab><dVal>2024-01-10</dVal><vPMC>12.34</vPMC></med></prod>");
  // The | splits the note into two lines only when the export is given it as LineDelimiter.
  trocaUma("</imposto></det>",
           "</imposto><infAdProd>NOTA DO ITEM UM|SEGUNDA LINHA DA NOTA</infAdProd></det>");
  trocaUma("<indTot>1</indTot></prod>",
           "<indTot>1</indTot><veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi><cCor>01</cCor>"
           "<xCor>PRATA</xCor><pot>100</pot><cilin>1600</cilin><pesoL>1000</pesoL><pesoB>1100</pesoB>"
           "<nSerie>123</nSerie><tpComb>16</tpComb><nMotor>MOTOR123</nMotor><CMT>1500</CMT><dist>2500</dist>"
           "<anoMod>2022</anoMod><anoFab>2021</anoFab><tpPint>M</tpPint><tpVeic>06</tpVeic>"
           "<espVeic>1</espVeic><VIN>N</VIN><condVeic>1</condVeic><cMod>123456</cMod></veicProd></prod>");
  trocaUma("<xNome>EMITENTE TESTE LTDA</xNome>", "<xNome>" + kEmitenteLongo + "</xNome>");
  trocaUma("<xNome>DESTINATARIO TESTE</xNome>",
           "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>");
  // The pickup place has a CNPJ and the delivery place a CPF, so both ways of punctuating a
  // document number get printed.
  trocaUma("</dest>",
           "</dest><retirada><CNPJ>11222333000181</CNPJ><xNome>DEPOSITO DE ORIGEM LTDA</xNome>"
           "<xLgr>RUA DO DEPOSITO</xLgr><nro>100</nro><xBairro>DISTRITO INDUSTRIAL</xBairro>"
           "<cMun>3509502</cMun><xMun>CAMPINAS</xMun><UF>SP</UF><CEP>13000000</CEP><fone>1933334444</fone>"
           "<IE>222333444555</IE></retirada><entrega><CPF>12345678909</CPF><xNome>CLIENTE FINAL</xNome>"
           "<xLgr>AVENIDA DA ENTREGA</xLgr><nro>200</nro><xBairro>JARDIM</xBairro><cMun>3550308</cMun>"
           "<xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP></entrega>");
  return xml;
}

// What the note has and the form shows: the item's notes and details under
// its description, before the next item; the places; the stub's whole name.
TEST_F(DanfeImpressao, ItemNotesDetailsAndPlacesPrint) {
  for (auto [versao, tpImp] : {std::pair{"6.0", "1"}, std::pair{"5.0a", "1"}, std::pair{"6.0", "2"}}) {
    SCOPED_TRACE(std::string(versao) + " tpImp " + tpImp);
    const bool v60 = std::string(versao) == "6.0";
    const std::string nota = std::regex_replace(NotaComDetalhes(), std::regex("<tpImp>1</tpImp>"),
                                                std::string("<tpImp>") + tpImp + "</tpImp>");
    const std::string pdf = Exportar(nota, "VersaoManual=" + std::string(versao) +
                                               "\r\nLineDelimiter=|\r\nImprimirLocalRetiradaEntrega=-1\r\n");
    // Portrait holds it on one sheet; landscape moves the items on.
    EXPECT_EQ(Paginas(pdf), tpImp == std::string("1") ? 1 : 2);
    const std::string texto = Normalizar(Texto(pdf, 0, "-raw"));
    // The texts in the order in which they must be met on the page. The entries added below depend
    // on the manual version.
    std::vector<std::string> ordem = {"PRODUTO NUMERO 1", "NOTA DO ITEM UM", "SEGUNDA LINHA DA NOTA"};
    // The first item has batches and a medicine. For 6.0 the batches print as RASTRO lines and the
    // medicine gives its ANVISA code; for 5.0a a single line shows the medicine's own batch, MED1.
    if (v60) {
      for (const char* l : {"RASTRO: LOTE R-001 QTD: 2.000 FAB: 01/02/2022 VAL: 01/02/2023",
                            "RASTRO: LOTE R-002 QTD: 3.000 FAB: 02/02/2022 VAL: 02/02/2023",
                            "ANVISA: 1234567890123 PMC: R$ 12,34",
                            "DI: DI2022001 DE 01/03/2022 DESEMB.: SANTOS/SP EM 02/03/2022"})
        ordem.push_back(l);
    } else {
      ordem.push_back("LOTE: MED1 QTD: 5.000 FAB: 10/01/2022 VAL: 10/01/2024 PMC: R$ 12,34");
    }
    // The second item comes last in the order, so a detail of the first one that slipped below it
    // would not be found in time.
    for (const char* l : {"P0002", "PRODUTO NUMERO 2", "VEÍCULO: CHASSI 9BWZZZ377VT004251 COR 01 PRATA"})
      ordem.push_back(l);
    std::size_t at = 0;
    for (const std::string& l : ordem) {
      // Each search begins where the last text was found, so this checks the order as well as the
      // presence.
      at = texto.find(l, at);
      ASSERT_NE(at, std::string::npos) << l << "\n" << texto;
    }
    // Holds in both directions: the batch lines must be there for 6.0 and must be absent for 5.0a.
    EXPECT_EQ(texto.find("RASTRO:") != std::string::npos, v60);
    for (const char* t : {"INFORMAÇÕES DO LOCAL DE RETIRADA", "DEPOSITO DE ORIGEM LTDA", "11.222.333/0001-81",
                          "RUA DO DEPOSITO, 100", "INFORMAÇÕES DO LOCAL DE ENTREGA", "CLIENTE FINAL",
                          "123.456.789-09", "AVENIDA DA ENTREGA, 200",
                          "DESTINATÁRIO: NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"})
      EXPECT_NE(texto.find(t), std::string::npos) << t << "\n" << texto;
    // The issuer's name whole in the stub and in the issuer's block.
    EXPECT_EQ(Count(Normalizar(Texto(pdf, 1, "-raw")), kEmitenteLongo), 2) << texto;
  }
  // A note without places shows neither block, nor does one with places when
  // the host left the places off.
  for (const std::string& pdf : {Exportar(NotaTeste({}), "ImprimirLocalRetiradaEntrega=-1\r\n"),
                                 Exportar(NotaComDetalhes(), "LineDelimiter=|\r\n")}) {
    const std::string texto = Normalizar(Texto(pdf, 1, "-raw"));
    // Both headings, pickup and delivery, contain these words, so one search rules out the two
    // blocks.
    EXPECT_EQ(texto.find("LOCAL DE"), std::string::npos) << texto;
  }
}

// A page that only continues the additional data carries no items heading.
TEST_F(DanfeImpressao, APageOfAdditionalDataOnlyHasNoItemsHeading) {
  TNotaTeste n;
  std::string linhas;
  // The lines are numbered so that the last one can be recognized at the end, and their count is
  // far beyond what the first page can hold.
  for (int i = 1; i <= 150; ++i) linhas += "LINHA " + std::to_string(i) + " DAS INFORMACOES COMPLEMENTARES|";
  n.infAdic = "<infAdic><infCpl>" + linhas + "</infCpl></infAdic>";
  const std::string pdf = Exportar(NotaTeste(n), "LineDelimiter=|\r\n");
  const int paginas = Paginas(pdf);
  ASSERT_GE(paginas, 2);
  // The first page does carry the items heading, which shows that its absence further on is not
  // due to a changed title.
  EXPECT_NE(Texto(pdf, 1).find("DADOS DOS PRODUTOS / SERVIÇOS"), std::string::npos);
  for (int p = 2; p <= paginas; ++p) {
    SCOPED_TRACE(p);
    const std::string texto = Texto(pdf, p);
    EXPECT_NE(texto.find("DADOS ADICIONAIS (CONTINUAÇÃO)"), std::string::npos);
    EXPECT_EQ(texto.find("DADOS DOS PRODUTOS"), std::string::npos);
    EXPECT_EQ(texto.find("DESCRIÇÃO DO PRODUTO"), std::string::npos);
  }
  // The last line must have arrived on the last page, so nothing was dropped from the end of the
  // text.
  EXPECT_NE(Texto(pdf, paginas).find("LINHA 150 DAS"), std::string::npos);
}

// Page 1 of the note with item notes, batches, vehicle, places and long name.
TEST_F(DanfeImpressao, ANoteWithItemNotesLooksLikeTheReviewedPicture) {
  // The parameters are those of the test on item notes, because without them the note's lines
  // would not break and the places would not print.
  ConferirComReferencia(Exportar(NotaComDetalhes(), "LineDelimiter=|\r\nImprimirLocalRetiradaEntrega=-1\r\n"),
                        Dir(), "itens-com-notas-p1.png");
}

// Page 1 of the document of a cancellation event.
TEST_F(DanfeImpressao, TheCancellationDocumentLooksLikeTheReviewedPicture) {
  // The longest justification is used so that the picture shows its box at its fullest.
  ConferirComReferencia(Exportar(CancelamentoTeste(TNotaTeste{}, JustificativaMaxima()),
                                 "ModeloRetrato=" + Modelo("RetratoCanc.rtm") + "\r\n"),
                        Dir(), "cancelamento-p1.png");
}

}  // namespace
}  // namespace kro::test
