// Notes the authority authorised pass the rejection rules of their manual;
// the same notes with one value broken fail the rule of that value.
#include <gtest/gtest.h>

#include <string>

#include "conv/kroConvTestSupport.h"
#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"

namespace kro {
namespace {

struct TQuebra {
  const char* Arquivo;
  const char* Campo;  // none: the note as authorised
  const char* Valor;
  const char* Regra;  // the id of the rule that fails, "" for none
};
void PrintTo(const TQuebra& q, std::ostream* os) { *os << q.Arquivo << " " << q.Campo << "=" << q.Valor; }

class AuthorisedNotes : public ::testing::TestWithParam<TQuebra> {
 protected:
  // Both notes were issued on 2017-03-15 at 18:10:30 in Brasília.
  void SetUp() override {
    SetClock([] { return TDateTime::Encode(2017, 3, 15, 18, 30, 0, 0, std::chrono::minutes(-180)); });
  }
  void TearDown() override { SetClock(nullptr); }
};

TEST_P(AuthorisedNotes, PassTheirListOrFailTheBrokenValuesRule) {
  const TQuebra& q = GetParam();
  auto ds = test::Ler(ReadFileBytes(test::SharedFile(std::string("fixtures/answers/") + q.Arquivo)),
                      TVersaoEsquema::pl_008i2);
  if (*q.Campo) test::Editar(*ds, q.Campo, q.Valor);
  TkroControllerRulesNFe controller;
  controller.SetNFeDataSet(&ds->ActiveDSVersao());
  controller.SetVersaoEsquema(TVersaoEsquema::pl_008i2);
  std::string falha;
  try {
    controller.AplicarRegras(TTipoRegraKind::rkSefaz);
  } catch (const EkroNFeRuleException& e) {
    falha = e.Message();
  }
  if (*q.Regra)
    EXPECT_EQ(falha.substr(0, falha.find(':')), std::string("[") + q.Regra + "]") << falha;
  else
    EXPECT_EQ(falha, "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AuthorisedNotes,
                         ::testing::Values(TQuebra{"2017signed.xml", "", "", ""},
                                           TQuebra{"2017protocoled.xml", "", "", ""},
                                           TQuebra{"2017signed.xml", "cDV_B23", "1", "GA03"},
                                           TQuebra{"2017signed.xml", "vNF_W16", "19467.30", "GW16"},
                                           TQuebra{"2017protocoled.xml", "cMunFG_B12", "3550307", "GB12"}));

// The failure names the registration: id, cStat, message and field.
TEST_F(AuthorisedNotes, FailureMessageOfARegisteredRule) {
  auto ds =
      test::Ler(ReadFileBytes(test::SharedFile("fixtures/answers/2017signed.xml")), TVersaoEsquema::pl_008i2);
  test::Editar(*ds, "serie_B07", "890");
  TkroControllerRulesNFe controller;
  controller.SetNFeDataSet(&ds->ActiveDSVersao());
  controller.SetVersaoEsquema(TVersaoEsquema::pl_008i2);
  try {
    controller.AplicarRegras(TTipoRegraKind::rkSefaz);
    ADD_FAILURE() << "no failure";
  } catch (const EkroNFeRuleException& e) {
    EXPECT_EQ(e.Message(),
              "[GB07]: 266 - Rejeição: Série utilizada fora da faixa permitida no WebService (0-899).\r\n"
              "Verifique o Campo: serie_B07");
  }
}

// The destination-state totals read an item's "NULL" as 0 and leave the item
// as the host entered it.
TEST_F(AuthorisedNotes, ANullItemValueCountsZeroAndStays) {
  auto ds =
      test::Ler(ReadFileBytes(test::SharedFile("fixtures/answers/2017signed.xml")), TVersaoEsquema::pl_008i2);
  ds->H()->First();
  test::Editar(*ds, "pICMSInter_NA09", "12.00");
  test::Editar(*ds, "vICMSUFDest_NA15", "NULL");
  ds->FindDataSet("NA")->Post();
  test::Editar(*ds, "vICMSUFDest_W04e", "0.00");
  TkroControllerRulesNFe controller;
  controller.SetNFeDataSet(&ds->ActiveDSVersao());
  controller.SetVersaoEsquema(TVersaoEsquema::pl_008i2);
  controller.SetExcecoesDeRegras("GNA01.30;NA09.20;N16.20;GNA09.30;NA13.10");
  EXPECT_NO_THROW(controller.AplicarRegras(TTipoRegraKind::rkSefaz));
  ds->H()->First();
  EXPECT_EQ(ds->Campo("vICMSUFDest_NA15")->AsString(), "NULL");
}

}  // namespace
}  // namespace kro
