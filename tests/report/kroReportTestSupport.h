// Models and print data for the report engine tests, and readers of what it
// writes (poppler's pdftotext and pdfinfo, zbarimg).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kroTestSupport.h"
#include "platform/base/kroVexaBase_DataSet.h"
#include "platform/report/kroReport.h"
#include "platform/vcl/kroVclFormat.h"

namespace kro::test {

// A4 portrait, margins 10; first-page header 30, later-page header 15, footer
// 10, item head 5, rows 5: the first page holds 46 rows, each later page 49.
inline constexpr int kFirstPageRows = 46;
// An A4 page is 297 mm high, so the margins leave 277. The first page keeps 277 - 30 - 10 - 5 =
// 232 mm for rows, and 232 / 5 gives 46; a later page keeps 277 - 15 - 10 - 5 = 247, which gives
// 49. The item head is subtracted on both, so a change to any height below must be carried into
// these two constants.
inline constexpr int kOtherPageRows = 49;

// aPage becomes attributes of the page element, aBody the content of body, and aExtra follows the
// footer inside report. All three are pasted in unescaped, so they must already be well-formed
// XML.
inline std::string ModelXml(const std::string& aBody, const std::string& aPage = "size=\"A4\"",
                            const std::string& aExtra = {}) {
  // The literal starts right at the XML declaration because nothing, not even a line break, may
  // precede it in a document.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<report xmlns="urn:kronfe:report:1" version="1" name="teste" master="Dados">
  <page )" +
         aPage + R"( margin-left="10" margin-top="10" margin-right="10" margin-bottom="10"/>
  <font id="cap" size="6"/>
  <font id="val" size="8"/>
  <font id="big" size="40" bold="true"/>
  <pageHeader pages="first" height="30">
    <box x="0" y="0" w="120" h="12" caption="EMITENTE" caption-font="cap" font="val">EMPRESA {xNome}</box>
    <text x="120" y="0" w="70" h="5" font="val">NOTA {Nota}</text>
  </pageHeader>
  <pageHeader pages="others" height="15">
    <text x="0" y="0" w="190" h="5" font="val">CONTINUAÇÃO {Nota}</text>
  </pageHeader>
  <body>)" +
         aBody + R"(</body>
  <pageFooter pages="all" height="10">
    <text x="0" y="2" w="190" h="5" font="val" align="right">FOLHA {page}/{pages}</text>
  </pageFooter>)" +
         aExtra + R"(
</report>
)";
}

// The dataset name and the fields in braces must match those TPrintData creates. The columns add
// up to 30 + 130 + 30 = 190 mm, the A4 width less both margins. The page row constants hold only
// while each description fits its 5 mm row.
inline const char* kItemsDetail = R"(
    <detail dataset="DadosItens">
      <head height="5">
        <text x="0" y="0" w="30" h="5" font="cap">CÓDIGO</text>
        <text x="30" y="0" w="130" h="5" font="cap">DESCRIÇÃO</text>
      </head>
      <row height="5">
        <text x="0" y="0" w="30" h="5" font="val">{cProd}</text>
        <text x="30" y="0" w="130" h="5" font="val" grow="true">{xProd}</text>
        <text x="160" y="0" w="30" h="5" font="val" align="right">{vProd:n2}</text>
        <line x1="0" y1="5" x2="190" y2="5" width="0.1"/>
      </row>
    </detail>)";

// Notes with their items and instalments, linked by the note's ordinal.
struct TPrintData {
  TkroDataSet Dados, Itens, Faturas;
  // Each source is built from the address of a dataset in the same object, so the datasets must
  // stay declared first: members are constructed in that order and destroyed in reverse.
  TDataSource DsDados{&Dados}, DsItens{&Itens}, DsFaturas{&Faturas};

  TPrintData() {
    Dados.SetName("Dados");
    for (const char* f : {"Nota", "xNome", "Chave"}) Dados.AddTextField(f);
    Dados.AddBlobField("Obs", 8000);
    Dados.CreateDataSet();
    Itens.SetName("DadosItens");
    for (const char* f : {"Nota", "cProd", "xProd", "vProd"}) Itens.AddTextField(f);
    Itens.CreateDataSet();
    Faturas.SetName("DadosFatura");
    for (const char* f : {"Nota", "nDup"}) Faturas.AddTextField(f);
    Faturas.CreateDataSet();
    // Both details are linked to the master by Nota. Note() never assigns Nota to an item, so it
    // relies on this link to tie the item to its note.
    for (TClientDataSet* detail :
         {static_cast<TClientDataSet*>(&Itens), static_cast<TClientDataSet*>(&Faturas)}) {
      detail->SetMasterSource(&DsDados);
      detail->SetMasterFields("Nota");
      detail->SetIndexFieldNames("Nota");
    }
  }

  // A note whose items are "<prefix>0001" ... with the amount i.5.
  void Note(const std::string& aNota, int aItems, const std::string& aPrefix = "P",
            const std::string& aObs = {}, const std::string& aLongItem = {}) {
    // The note is posted before its items are appended, because they belong to whichever note is
    // current in Dados.
    Dados.Append();
    Dados.FieldByName("Nota").SetAsString(aNota);
    Dados.FieldByName("xNome").SetAsString("Loja " + aNota);
    // The parts make a key of 31 + 3 + 10 = 44 digits, with note "1" entering as 001. aNota must
    // therefore be numeric, or std::stoi throws, and below 1000, or the key grows longer.
    Dados.FieldByName("Chave").SetAsString("3524031234567800019555001000000" +
                                           Format("%.3d", {std::stoi(aNota)}) + "1000000010");
    Dados.FieldByName("Obs").SetAsString(aObs);
    Dados.Post();
    for (int i = 1; i <= aItems; ++i) {
      Itens.Append();
      Itens.FieldByName("cProd").SetAsString(aPrefix + Format("%.4d", {i}));
      // Only the second item takes the long description, so aLongItem has no effect with fewer
      // than two items.
      Itens.FieldByName("xProd").SetAsString(i == 2 && !aLongItem.empty() ? aLongItem
                                                                          : "Produto " + std::to_string(i));
      Itens.FieldByName("vProd").SetAsString(std::to_string(i) + ".5");
      Itens.Post();
    }
  }

  // Note() adds no instalments, so Faturas goes out empty unless the test fills it itself.
  std::string Text() { return SerializeTDataSourceList({&DsDados, &DsItens, &DsFaturas}); }
};

inline std::string WriteModel(const std::string& aDir, const std::string& aXml,
                              const std::string& aName = "m.rtm") {
  // The directory and the name are joined as they are, so aDir must end in a slash.
  WriteFileBytes(aDir + aName, aXml);
  return aDir + aName;
}

inline report::TReport Build(const std::string& aModel, const std::string& aData,
                             const std::string& aParams = {}) {
  return report::TReport::Build({aModel, aData, aParams, {}});
}

inline int PdfPages(const std::string& aPdf) {
  auto r = RunCommand("pdfinfo " + Quote(aPdf));
  auto at = r.Output.find("Pages:");
  // The 6 skips "Pages:", and std::stoi then passes over the padding and stops at the line end.
  // Output without that label, as for a file pdfinfo can't open, gives -1.
  return at == std::string::npos ? -1 : std::stoi(r.Output.substr(at + 6));
}

inline std::string PdfInfo(const std::string& aPdf) { return RunCommand("pdfinfo " + Quote(aPdf)).Output; }

// Text of each page, in reading order with the layout kept.
inline std::vector<std::string> PdfPageTexts(const std::string& aPdf) {
  std::vector<std::string> pages;
  std::string all = RunCommand("pdftotext -layout " + Quote(aPdf) + " -").Output;
  std::size_t from = 0;
  // pdftotext ends each page, the last one included, with a form feed: "A\fB\f" gives two pages.
  // Anything after the last form feed is dropped, and a failed run without one gives an empty
  // vector.
  for (std::size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1)
    pages.push_back(all.substr(from, ff - from));
  return pages;
}

// Code 128 symbols zbarimg reads in a picture, one a line.
inline std::string Code128In(const std::string& aPicture) {
  // The order of the options matters: -Sdisable turns every symbology off, then Code 128 alone is
  // turned on again. Error output is discarded so that warnings can't pass for symbols.
  return RunCommand("{ zbarimg -q --raw --nodbus -Sdisable -Scode128.enable " + Quote(aPicture) +
                    "; } 2>/dev/null")
      .Output;
}

// The key as the models print it: groups of four separated by blanks.
inline std::string KeyGroups(const std::string& aKey) {
  std::string r;
  // A 44-digit key becomes 11 groups with 10 blanks, 54 characters in all. A length that is not a
  // multiple of four leaves a shorter last group.
  for (std::size_t i = 0; i < aKey.size(); i += 4) r += (i ? " " : "") + aKey.substr(i, 4);
  return r;
}

// Where a page shows the words of aText one after the other: the union of
// their boxes in millimetres from the page's top left (pdftotext -bbox).
struct TTextBox {
  // The starting values are inverted so that the first word merged in replaces all four through
  // min and max.
  double X0 = 1e9, Y0 = 1e9, X1 = -1, Y1 = -1;
  bool Within(double x0, double y0, double x1, double y1) const {
    return X0 >= x0 && Y0 >= y0 && X1 <= x1 && Y1 <= y1;
  }
};
inline std::optional<TTextBox> TextBoxOf(const std::string& aPdf, int aPage, const std::string& aText) {
  const std::string out = RunCommand("pdftotext -bbox -f " + std::to_string(aPage) + " -l " +
                                     std::to_string(aPage) + " " + Quote(aPdf) + " -")
                              .Output;
  struct TWord {
    std::string Text;
    double X0, Y0, X1, Y1;
  };
  std::vector<TWord> words;
  for (std::size_t at = out.find("<word "); at != std::string::npos; at = out.find("<word ", at + 1)) {
    // Finds the attribute from the current word's tag onwards and converts points to millimetres:
    // 72 points are 25.4 mm.
    auto attr = [&](const char* name) {
      return std::stod(out.substr(out.find(std::string(name) + "=\"", at) + std::strlen(name) + 2)) * 25.4 /
             72;
    };
    // The word is kept as the XHTML output spells it, so an ampersand reads &amp; here and in the
    // comparison below.
    const std::size_t from = out.find('>', at) + 1;
    words.push_back({out.substr(from, out.find("</word>", from) - from), attr("xMin"), attr("yMin"),
                     attr("xMax"), attr("yMax")});
  }
  std::vector<std::string> wanted;
  // Splits at blanks; the j > i test drops the empty pieces that leading or repeated blanks would
  // leave.
  for (std::size_t i = 0, j; i < aText.size(); i = j + 1) {
    j = aText.find(' ', i);
    if (j == std::string::npos) j = aText.size();
    if (j > i) wanted.push_back(aText.substr(i, j - i));
  }
  // Tries each start where all the wanted words still fit: 2 wanted among 5 gives starts 0 to 3.
  // Adding on the left avoids an unsigned subtraction that would wrap when the page has fewer
  // words than wanted. The first full match wins.
  for (std::size_t i = 0; i + wanted.size() <= words.size(); ++i) {
    std::size_t k = 0;
    while (k < wanted.size() && words[i + k].Text == wanted[k]) ++k;
    if (k < wanted.size()) continue;
    TTextBox box;
    for (k = 0; k < wanted.size(); ++k) {
      const TWord& w = words[i + k];
      box = {std::min(box.X0, w.X0), std::min(box.Y0, w.Y0), std::max(box.X1, w.X1), std::max(box.Y1, w.Y1)};
    }
    return box;
  }
  return std::nullopt;
}

inline int Count(const std::string& aText, const std::string& aWhat) {
  int n = 0;
  // The search resumes after each match, so overlapping ones count once: "aa" occurs twice in
  // "aaaa". aWhat must not be empty, or the position would never advance.
  for (std::size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + aWhat.size()))
    ++n;
  return n;
}

}  // namespace kro::test
