// Models and print data for the report engine tests, and readers of what it
// writes (poppler's pdftotext and pdfinfo, zbarimg).
#pragma once

#include <gtest/gtest.h>

#include <memory>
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
inline constexpr int kOtherPageRows = 49;

inline std::string ModelXml(const std::string& aBody, const std::string& aPage = "size=\"A4\"",
                            const std::string& aExtra = {}) {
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
    Dados.Append();
    Dados.FieldByName("Nota").SetAsString(aNota);
    Dados.FieldByName("xNome").SetAsString("Loja " + aNota);
    Dados.FieldByName("Chave").SetAsString("3524031234567800019555001000000" +
                                           Format("%.3d", {std::stoi(aNota)}) + "1000000010");
    Dados.FieldByName("Obs").SetAsString(aObs);
    Dados.Post();
    for (int i = 1; i <= aItems; ++i) {
      Itens.Append();
      Itens.FieldByName("cProd").SetAsString(aPrefix + Format("%.4d", {i}));
      Itens.FieldByName("xProd").SetAsString(i == 2 && !aLongItem.empty() ? aLongItem
                                                                          : "Produto " + std::to_string(i));
      Itens.FieldByName("vProd").SetAsString(std::to_string(i) + ".5");
      Itens.Post();
    }
  }

  std::string Text() { return SerializeTDataSourceList({&DsDados, &DsItens, &DsFaturas}); }
};

inline std::string WriteModel(const std::string& aDir, const std::string& aXml,
                              const std::string& aName = "m.rtm") {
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
  return at == std::string::npos ? -1 : std::stoi(r.Output.substr(at + 6));
}

inline std::string PdfInfo(const std::string& aPdf) { return RunCommand("pdfinfo " + Quote(aPdf)).Output; }

// Text of each page, in reading order with the layout kept.
inline std::vector<std::string> PdfPageTexts(const std::string& aPdf) {
  std::vector<std::string> pages;
  std::string all = RunCommand("pdftotext -layout " + Quote(aPdf) + " -").Output;
  std::size_t from = 0;
  for (std::size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1)
    pages.push_back(all.substr(from, ff - from));
  return pages;
}

// Code 128 symbols zbarimg reads in a picture, one a line.
inline std::string Code128In(const std::string& aPicture) {
  return RunCommand("{ zbarimg -q --raw --nodbus -Sdisable -Scode128.enable " + Quote(aPicture) +
                    "; } 2>/dev/null")
      .Output;
}

inline int Count(const std::string& aText, const std::string& aWhat) {
  int n = 0;
  for (std::size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + aWhat.size()))
    ++n;
  return n;
}

}  // namespace kro::test
