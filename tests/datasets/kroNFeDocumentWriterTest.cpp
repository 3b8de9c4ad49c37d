// Notes entered through TkroNFeDataSets and written as infNFe XML, checked
// against the official schema packages of their layout.
#include <gtest/gtest.h>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "kroNFeDocumentTestSupport.h"

namespace kro {
namespace {

using test::TNota;

const TVersaoEsquema kLayouts[] = {TVersaoEsquema::pl_008a, TVersaoEsquema::pl_008f, TVersaoEsquema::pl_008g,
                                   TVersaoEsquema::pl_008i2, TVersaoEsquema::pl_009};

class BaseNote : public ::testing::TestWithParam<TVersaoEsquema> {};

TEST_P(BaseNote, IsValidAndCarriesItsKey) {
  TNota nota = test::NotaPadrao(GetParam());
  std::string xml = test::Escrever(nota);
  EXPECT_EQ(test::ValidarNFe(xml, GetParam()), "") << xml;
}

// Values are XML text: a description of the layout's full length whose every
// character is written escaped still fits its field.
TEST_P(BaseNote, AFullLengthDescriptionOfEscapedCharactersFits) {
  TNota nota = test::NotaPadrao(GetParam());
  std::string descricao;
  for (int i = 0; i < 40; ++i) descricao += "&amp;&lt;&quot;";
  for (auto& [nome, valor] : nota.itens[0])
    if (nome == "xProd_I04") valor = descricao;
  std::string xml = test::Escrever(nota);
  EXPECT_EQ(test::ValidarNFe(xml, GetParam()), "") << xml;
  EXPECT_NE(xml.find("<xProd>" + descricao + "</xProd>"), std::string::npos) << xml;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BaseNote, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return VersaoEsquemaToStr(info.param); });

}  // namespace
}  // namespace kro
