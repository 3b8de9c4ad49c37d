// Writers of the base layout that later layouts inherit or replace.
#include <gtest/gtest.h>

#include "datasets/kroNFeDataSets.h"
#include "kroNFeDocumentTestSupport.h"

namespace kro {
namespace {

// Drives TkroNFeCustomDataSet directly, without the component, so a test can call one ConvPart
// writer and compare its fragment alone.
class BaseLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_.SetXMLDicionario(test::DicionarioDe(TVersaoEsquema::pl_008a));
    doc_.Incluir();
  }
  // Leaves the item open: the writers read values not yet saved with SalvarItem, and a second call
  // starts the next item.
  void Item(const test::TValores& valores) {
    doc_.IncluirItem();
    for (const auto& [nome, valor] : valores) doc_.Campo(nome)->SetAsString(valor);
  }
  TkroNFeCustomDataSet doc_;
};

TEST_F(BaseLayout, AnItemWithAnUnknownCstIsNotWrappedInThePreviousItemsElement) {
  test::TValores primeiro = test::ItemBase(TVersaoEsquema::pl_008a);
  // Strips the ICMS fields down to orig, CST and vBC, which keeps the expected text short.
  std::erase_if(primeiro, [](const auto& p) {
    return p.first.ends_with("_N13") || p.first.ends_with("_N16") || p.first.ends_with("_N17");
  });
  Item(primeiro);
  EXPECT_EQ(doc_.ConvPartN(), "<ICMS><ICMS00><orig>0</orig><CST>00</CST><vBC>10.00</vBC></ICMS00></ICMS>");
  // CST 02 has no wrapper element here, so its fields sit directly under ICMS. A leftover ICMS00
  // would mean state carried over from item 1.
  Item({{"nItem_H02", "2"}, {"orig_N11", "0"}, {"CST_N12", "02"}, {"vBC_N15", "20.00"}});
  EXPECT_EQ(doc_.ConvPartN(), "<ICMS><orig>0</orig><CST>02</CST><vBC>20.00</vBC></ICMS>");
}

TEST_F(BaseLayout, PisAndIpiByCode) {
  Item({{"nItem_H02", "1"}, {"CST_Q06", "07"}, {"CST_S06", "99"}, {"vBC_S07", "1.00"}, {"CST_O09", "53"}});
  EXPECT_EQ(doc_.ConvPartQ(), "<PIS><PISNT><CST>07</CST></PISNT></PIS>");
  EXPECT_EQ(doc_.ConvPartS(), "<COFINS><COFINSOutr><CST>99</CST><vBC>1.00</vBC></COFINSOutr></COFINS>");
  EXPECT_EQ(doc_.ConvPartO(), "<IPI><IPINT><CST>53</CST></IPINT></IPI>");
  // For the unknown code 98 the writers differ: PIS keeps an empty outer element, while IPI writes
  // nothing at all.
  doc_.Campo("CST_Q06")->SetAsString("98");
  doc_.Campo("CST_O09")->SetAsString("98");
  EXPECT_EQ(doc_.ConvPartQ(), "<PIS></PIS>");
  EXPECT_EQ(doc_.ConvPartO(), "");
}

}  // namespace
}  // namespace kro
