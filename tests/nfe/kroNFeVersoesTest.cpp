// The table of manual versions against what the rest of the system holds.
#include <gtest/gtest.h>

#include "foundation/kroNFeUtils.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "foundation/kroNFeVersoes.h"
#include "kroNFeFakes.h"
#include "kroTestSupport.h"
#include "nfe/kroNFEInterface.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {
namespace {

TEST(VersoesManualTest, EachRowAgreesWithTheShippedFilesAndTheStrategies) {
  auto utils = CreateVexaUtils();
  test::FakeVexaX vexa;
  TNFeData dados;
  for (const TVersaoManualInfo& v : VersoesManual()) {
    SCOPED_TRACE(v.Texto);
    EXPECT_EQ(StrToVersaoManual(v.Texto), v.Versao);
    // Every version reads its field dictionary from its own folder.
    EXPECT_TRUE(FileExists(test::SourceDir() + "Templates/" + v.Pasta + "/Conversor/NFeDataSets.xml"));
    auto estrategia = CriarNFeIntf(v.Estrategia, &dados, &vexa, utils.get());
    EXPECT_EQ(estrategia->Kind(), v.Estrategia);
    // The packages of the row are the manual's, and the ones it accepts are among them.
    for (int e = static_cast<int>(v.PrimeiroEsquema); e <= static_cast<int>(v.UltimoEsquema); ++e) {
      const TVersaoManual dono = GetVersaoManualDoEsquema(static_cast<TVersaoEsquema>(e));
      EXPECT_TRUE(dono == v.Versao || (v.Versao == TVersaoManual::vm202a && dono == TVersaoManual::vm30));
    }
    if (v.EsquemasAceitos) {
      for (const std::string& pacote : SplitString(v.EsquemasAceitos, ","))
        EXPECT_EQ(GetVersaoManualDoEsquema(StrToVersaoEsquema(pacote)), v.Versao);
    }
  }
  EXPECT_EQ(InfoVersaoManual("5.0a")->Versao, TVersaoManual::vm50a);
  EXPECT_EQ(InfoVersaoManual("5.0A"), nullptr);
  EXPECT_EQ(
      test::MessageOf<EkroNFeVersaoManualException>([] { InfoVersaoManual(static_cast<TVersaoManual>(6)); }),
      "Não foi possível completar o processo. A versão do manual não é válida.");
}

}  // namespace
}  // namespace kro
