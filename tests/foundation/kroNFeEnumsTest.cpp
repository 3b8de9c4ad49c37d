/*
 * Checks how the component's enums turn into texts and back, how schema packages map to manual
 * versions, and what becomes of input outside the accepted set. Tables of pairs drive most of the
 * tests, and a trace or a streamed text names the entry that fails. Three outcomes for unknown
 * input are told apart: a default, an empty text, or an exception. Past makes values beyond the
 * last member, and Catch turns an exception into a record that can be compared. Raising also
 * writes a log file, so the test of the exceptions runs in a temporary folder.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

// Gives the value one above last, which belongs to no member as long as last is the highest one.
// When a member is added to an enum, the calls must name the new last member, or they no longer
// reach the fallback.
template <typename E>
E Past(E last) {
  return static_cast<E>(static_cast<int>(last) + 1);
}

// The failure a converter raises: its class, its message and where it logged.
struct Raised {
  std::string className;
  std::string message;
};

// Runs the call and reports what it raised. Only EkroNFeException and classes derived from it are
// caught; another exception passes through and fails the test. A call that raises nothing yields a
// class name that matches no expected one.
Raised Catch(const std::function<void()>& call) {
  try {
    call();
  } catch (const EkroNFeException& e) {
    return {e.ClassName(), e.Message()};
  }
  return {"nothing raised", ""};
}

// Needed where converters raise, because the log they write is read back from Dir().
class EnumsTest : public test::TempDirTest {};

TEST(EnumsValues, ManifestationKindsAreTheEventCodes) {
  EXPECT_EQ(static_cast<int>(TTipoManifestacaoDestinatario::tmdConfirmacaoOperacao), 210200);
  EXPECT_EQ(static_cast<int>(TTipoManifestacaoDestinatario::tmdCienciaOperacao), 210210);
  EXPECT_EQ(static_cast<int>(TTipoManifestacaoDestinatario::tmdDesconhecimentoOperacao), 210220);
  EXPECT_EQ(static_cast<int>(TTipoManifestacaoDestinatario::tmdOperacaoNaoRealizada), 210240);
  EXPECT_EQ(static_cast<int>(TTipoPedidoProrrogacao::tEPP2), 1);
  EXPECT_EQ(static_cast<int>(TTipoCancelamentoPedidoProrrogacao::tECPP2), 1);
  // Packages are numbered from 0 in list order, so the last of the 31 is 30. The loop in
  // VersaoEsquemaBothWays relies on this numbering.
  EXPECT_EQ(static_cast<int>(TVersaoEsquema::pl_009), 30);
  EXPECT_EQ(static_cast<int>(TVersaoEsquema::pl_008a), 19);
}

TEST(EnumsText, VersaoManualBothWays) {
  const std::pair<TVersaoManual, const char*> table[] = {
      {TVersaoManual::vm202a, "2.0.2a"}, {TVersaoManual::vm30, "3.0"},   {TVersaoManual::vm40, "4.0"},
      {TVersaoManual::vm50, "5.0"},      {TVersaoManual::vm50a, "5.0a"}, {TVersaoManual::vm60, "6.0"}};
  for (const auto& [value, text] : table) {
    SCOPED_TRACE(text);
    EXPECT_EQ(VersaoManualToStr(value), text);
    EXPECT_EQ(StrToVersaoManual(text), value);
  }
  // A value outside the enum gives an empty text, while an unknown text raises in the opposite
  // direction.
  EXPECT_EQ(VersaoManualToStr(Past(TVersaoManual::vm60)), "");
}

TEST(EnumsText, VersaoEsquemaBothWays) {
  // The index of a name is its enum value, so the order here must follow the enum: pl_005a is 0
  // and pl_009 is 30.
  const char* names[] = {"pl_005a",  "pl_005b",  "pl_005c", "pl_005d", "pl_005f", "pl_006e", "pl_006f",
                         "pl_006g",  "pl_006i",  "pl_006j", "pl_006m", "pl_006n", "pl_006p", "pl_006q",
                         "pl_006r",  "pl_006s",  "pl_006t", "pl_006u", "pl_006v", "pl_008a", "pl_008b",
                         "pl_008c",  "pl_008d",  "pl_008e", "pl_008f", "pl_008g", "pl_008h", "pl_008i",
                         "pl_008i1", "pl_008i2", "pl_009"};
  static_assert(std::size(names) == 31);
  for (int i = 0; i < 31; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(VersaoEsquemaToStr(static_cast<TVersaoEsquema>(i)), names[i]);
    EXPECT_EQ(StrToVersaoEsquema(names[i]), static_cast<TVersaoEsquema>(i));
  }
  // The loop works on numbers alone. These two lines tie the texts to the member names where the
  // 006 packages end and the 008 ones begin, at values 18 and 19.
  EXPECT_EQ(StrToVersaoEsquema("pl_006v"), TVersaoEsquema::pl_006v);
  EXPECT_EQ(StrToVersaoEsquema("pl_008a"), TVersaoEsquema::pl_008a);
}

TEST(EnumsText, ValueToTextWithFallbacks) {
  EXPECT_EQ(ModoOperacaoToString(TModoOperacao::moNormal), "NORMAL");
  EXPECT_EQ(ModoOperacaoToString(TModoOperacao::moSVCAN), "SVCAN");
  EXPECT_EQ(ModoOperacaoToString(TModoOperacao::moSVCRS), "SVCRS");
  EXPECT_EQ(ModoOperacaoToString(TModoOperacao::moEPEC), "EPEC");
  // An unknown value does not raise here: it is written as the default mode, just as certificates
  // fall back to FILE further down.
  EXPECT_EQ(ModoOperacaoToString(Past(TModoOperacao::moEPEC)), "NORMAL");

  EXPECT_EQ(TipoCertificadoToString(TCertificadoKind::ckMemory), "MEMORY");
  EXPECT_EQ(TipoCertificadoToString(TCertificadoKind::ckLocalMachine), "LOCALMACHINE");
  EXPECT_EQ(TipoCertificadoToString(TCertificadoKind::ckFile), "FILE");
  EXPECT_EQ(TipoCertificadoToString(TCertificadoKind::ckActiveDiretory), "ACTIVEDIRECTORY");
  EXPECT_EQ(TipoCertificadoToString(TCertificadoKind::ckSmartCard), "SMARTCARD");
  EXPECT_EQ(TipoCertificadoToString(Past(TCertificadoKind::ckSmartCard)), "FILE");

  EXPECT_EQ(ImprimirFrenteVersoToStr(TImprimirFrenteVersoKind::fvDesabilitado), "DESABILITADO");
  EXPECT_EQ(ImprimirFrenteVersoToStr(TImprimirFrenteVersoKind::fvVertical), "VERTICAL");
  EXPECT_EQ(ImprimirFrenteVersoToStr(TImprimirFrenteVersoKind::fvHorizontal), "HORIZONTAL");
  EXPECT_EQ(ImprimirFrenteVersoToStr(Past(TImprimirFrenteVersoKind::fvHorizontal)), "DESABILITADO");

  EXPECT_EQ(GetTipoAmbiente(TAmbienteKind::akProducao), "1");
  EXPECT_EQ(GetTipoAmbiente(TAmbienteKind::akHomologacao), "2");

  EXPECT_EQ(tpEvePedProrrogacaoToStr(TTipoPedidoProrrogacao::tEPP1), "111500");
  EXPECT_EQ(tpEvePedProrrogacaoToStr(TTipoPedidoProrrogacao::tEPP2), "111501");
  EXPECT_EQ(tpEveCanPedProrrogacaoToStr(TTipoCancelamentoPedidoProrrogacao::tECPP1), "111502");
  EXPECT_EQ(tpEveCanPedProrrogacaoToStr(TTipoCancelamentoPedidoProrrogacao::tECPP2), "111503");
}

TEST(EnumsText, ManifestationDescriptions) {
  // The last two codes belong to no member; cast to the enum, they must give an empty text and not
  // raise.
  const std::pair<int, const char*> table[] = {{210200, "Confirmacao da Operacao"},
                                               {210210, "Ciencia da Operacao"},
                                               {210220, "Desconhecimento da Operacao"},
                                               {210240, "Operacao nao Realizada"},
                                               {110110, ""},
                                               {0, ""}};
  for (const auto& [code, text] : table) {
    SCOPED_TRACE(code);
    EXPECT_EQ(GetDescricaoManifestacao(static_cast<TTipoManifestacaoDestinatario>(code)), text);
  }
}

TEST(EnumsText, LenientTextToValue) {
  // Letter case does not matter for modes and query kinds, but an unknown text raises, which
  // RejectedTextsRaiseWithTheCallersText covers.
  const std::pair<const char*, TModoOperacao> modos[] = {
      {"NORMAL", TModoOperacao::moNormal}, {"normal", TModoOperacao::moNormal},
      {"SVCAN", TModoOperacao::moSVCAN},   {"svcan", TModoOperacao::moSVCAN},
      {"SvcRs", TModoOperacao::moSVCRS},   {"epec", TModoOperacao::moEPEC}};
  for (const auto& [text, value] : modos) EXPECT_EQ(StrToModoOperacao(text), value) << text;

  const std::pair<const char*, TNSUKind> consultas[] = {{"ULTIMO", TNSUKind::nkUltimo},
                                                        {"Ultimo", TNSUKind::nkUltimo},
                                                        {"especifico", TNSUKind::nkEspecifico},
                                                        {"CHAVE", TNSUKind::nkConsChNFe},
                                                        {"chave", TNSUKind::nkConsChNFe}};
  for (const auto& [text, value] : consultas) EXPECT_EQ(StrToTipoConsulta(text), value) << text;

  // Unlike the two tables above, an unknown or empty text does not raise here but gives ckFile.
  const std::pair<const char*, TCertificadoKind> certificados[] = {
      {"MEMORY", TCertificadoKind::ckMemory},
      {"localmachine", TCertificadoKind::ckLocalMachine},
      {"File", TCertificadoKind::ckFile},
      {"ActiveDirectory", TCertificadoKind::ckActiveDiretory},
      {"smartcard", TCertificadoKind::ckSmartCard},
      {"", TCertificadoKind::ckFile},
      {"PKCS12", TCertificadoKind::ckFile},
      // The member is spelled without the c; the text is not.
      {"ACTIVEDIRETORY", TCertificadoKind::ckFile}};
  for (const auto& [text, value] : certificados) EXPECT_EQ(StrToTipoCertificado(text), value) << text;

  // Here too an unknown or empty text gives the default, fvDesabilitado.
  const std::pair<const char*, TImprimirFrenteVersoKind> frenteVerso[] = {
      {"VERTICAL", TImprimirFrenteVersoKind::fvVertical},
      {"horizontal", TImprimirFrenteVersoKind::fvHorizontal},
      {"DESABILITADO", TImprimirFrenteVersoKind::fvDesabilitado},
      {"", TImprimirFrenteVersoKind::fvDesabilitado},
      {"duplex", TImprimirFrenteVersoKind::fvDesabilitado}};
  for (const auto& [text, value] : frenteVerso) EXPECT_EQ(StrToImprimirFrenteVerso(text), value) << text;
}

TEST_F(EnumsTest, RejectedTextsRaiseWithTheCallersText) {
  const std::string manual =
      "Versão do Manual informada: %s não é suportada. \rUtilize: 2.0.2a, 3.0, 4.0, 5.0, 5.0a ou 6.0";
  const std::string esquema =
      "Versão de Esquema informado: %s não é suportada. \rUtilize: pl_005a, pl_005b, pl_005c, pl_005d, "
      "pl_005fpl_006e, pl_006f, pl_006g, pl_006i, pl_006j, pl_006m,pl_006n, pl_006p, pl_006q, pl_006r, "
      "pl_006s, "
      "pl_006v,pl_008a, pl_008b, pl_008c, pl_008d, pl_008e, pl_008f,pl_008g, pl_008h, pl_008i, pl_008i1, "
      "pl_008i2, pl_009";
  const std::string modo =
      "Modo Operação informado: %s não é suportado. \rUtilize: Normal, EPEC, SVCAN ou SVCRS";
  const std::string consulta =
      "Tipo Consulta informado %s não é suportado. \rUtilize: Ultimo, Especifico, Chave";
  // Replaces the first %s of the pattern only, so one inside the caller's text survives: 100%s
  // must come out as "informado 100%s não".
  auto fill = [](const std::string& pattern, const std::string& text) {
    return StringReplace(pattern, "%s", text, TReplaceFlag::None);
  };
  struct Case {
    std::function<void()> call;
    const char* className;
    std::string message;
  };
  // Version texts must match exactly: 5.0A is refused although 5.0a is accepted, and a leading
  // space is not trimmed. Modes ignore case but are not trimmed either. The last entry passes an
  // enum value instead of a text, so its message has nothing to fill in.
  const Case cases[] = {
      {[] { StrToVersaoManual("5.0A"); }, "EkroNFeVersaoManualException", fill(manual, "5.0A")},
      {[] { StrToVersaoManual(" 6.0"); }, "EkroNFeVersaoManualException", fill(manual, " 6.0")},
      {[] { StrToVersaoManual(""); }, "EkroNFeVersaoManualException", fill(manual, "")},
      {[] { StrToVersaoEsquema("PL_009"); }, "EkroNFeVersaoManualException", fill(esquema, "PL_009")},
      {[] { StrToVersaoEsquema("pl_007a"); }, "EkroNFeVersaoManualException", fill(esquema, "pl_007a")},
      {[] { StrToModoOperacao("scan"); }, "EkroNFeModoOperacaoException", fill(modo, "scan")},
      {[] { StrToModoOperacao(" NORMAL"); }, "EkroNFeModoOperacaoException", fill(modo, " NORMAL")},
      {[] { StrToTipoConsulta("ultima"); }, "EkroTipoConsultaException", fill(consulta, "ultima")},
      // A percent sign in the caller's text is data, not a pattern.
      {[] { StrToTipoConsulta("100%s"); }, "EkroTipoConsultaException", fill(consulta, "100%s")},
      {[] { GetVersaoManualDoEsquema(Past(TVersaoEsquema::pl_009)); }, "EkroNFeVersaoManualException",
       "A Versão de Esquema não está referenciada a nenhuma versão de Manual de Integração."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Raised r = Catch(c.call);
    EXPECT_EQ(r.className, c.className);
    EXPECT_EQ(r.message, c.message);
  }
  // Every one of them logged beside the host program.
  std::string log = ReadFileBytes(Dir() + "nfe_exception.log");
  // Looks for one entry, in which the class name, a colon and the message with the caller's text
  // follow each other.
  EXPECT_NE(
      log.find(" - EkroTipoConsultaException : Tipo Consulta informado ultima não é suportado. \rUtilize:"),
      std::string::npos);
}

TEST(EnumsText, ManualOfEachSchemaPackage) {
  using E = TVersaoEsquema;
  using M = TVersaoManual;
  // Holds the first and last package of each manual, so that a shifted boundary shows: pl_006j
  // still gives 4.0, and pl_006m, next in the enum, gives 5.0.
  const std::pair<E, M> bounds[] = {{E::pl_005a, M::vm30}, {E::pl_005f, M::vm30},  {E::pl_006e, M::vm40},
                                    {E::pl_006j, M::vm40}, {E::pl_006m, M::vm50},  {E::pl_006t, M::vm50},
                                    {E::pl_006v, M::vm50}, {E::pl_008a, M::vm50a}, {E::pl_008i2, M::vm50a},
                                    {E::pl_009, M::vm60}};
  for (const auto& [esquema, manual] : bounds) {
    SCOPED_TRACE(VersaoEsquemaToStr(esquema));
    EXPECT_EQ(GetVersaoManualDoEsquema(esquema), manual);
  }
  // Covers the packages between those bounds as well. None may give vm202a, and a package without
  // a manual would raise and fail the test.
  for (int i = 0; i <= static_cast<int>(E::pl_009); ++i)
    EXPECT_NE(GetVersaoManualDoEsquema(static_cast<E>(i)), M::vm202a);
}

}  // namespace
}  // namespace kro
