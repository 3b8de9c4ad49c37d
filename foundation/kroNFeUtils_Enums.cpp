/*
 * Converts the enumerations of the settings to text and back. Manual versions take their texts
 * from the rows of VersoesManual(), schema packages from a table indexed by the enumeration value,
 * and the rest from switches or case-insensitive comparisons. Text that matches nothing raises an
 * exception in the readers of versions, operation mode and query type, while the certificate and
 * duplex printing readers fall back to a default. GetVersaoManualDoEsquema joins the two version
 * families by finding the manual whose package range holds a schema.
 */
#include "foundation/kroNFeUtils_Enums.h"

#include <array>
#include <utility>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeVersoes.h"

namespace kro {

namespace {

// The position of each text must equal its TVersaoEsquema value, because NameOf indexes with the
// value and StrToVersaoEsquema casts the index back. For example, "pl_005f" sits at index 4 and is
// read back as the enumerator with value 4.
constexpr std::array<const char*, 31> kVersoesEsquema = {
    "pl_005a", "pl_005b", "pl_005c", "pl_005d", "pl_005f",  "pl_006e",  "pl_006f", "pl_006g",
    "pl_006i", "pl_006j", "pl_006m", "pl_006n", "pl_006p",  "pl_006q",  "pl_006r", "pl_006s",
    "pl_006t", "pl_006u", "pl_006v", "pl_008a", "pl_008b",  "pl_008c",  "pl_008d", "pl_008e",
    "pl_008f", "pl_008g", "pl_008h", "pl_008i", "pl_008i1", "pl_008i2", "pl_009"};
// Ties the length to the last enumerator, so a package added on one side alone stops the build. It
// compares sizes only; the order inside the table has to be kept by hand.
static_assert(kVersoesEsquema.size() == static_cast<std::size_t>(TVersaoEsquema::pl_009) + 1);

template <typename E, std::size_t N>
const char* NameOf(const std::array<const char*, N>& names, E value) {
  // A negative value becomes a very large unsigned index, so the single upper bound check below
  // covers both ends of the range.
  auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : "";
}

}  // namespace

std::string VersaoManualToStr(TVersaoManual aVersao) {
  const auto i = static_cast<std::size_t>(aVersao);
  // The row index is the enumeration value, which a static_assert in kroNFeVersoes.cpp guarantees.
  // A value out of range gives an empty text here, where InfoVersaoManual would throw.
  return i < VersoesManual().size() ? VersoesManual()[i].Texto : "";
}

std::string VersaoEsquemaToStr(TVersaoEsquema aVersao) { return NameOf(kVersoesEsquema, aVersao); }

std::string ModoOperacaoToString(TModoOperacao aModo) {
  switch (aModo) {
    case TModoOperacao::moSVCAN:
      return "SVCAN";
    case TModoOperacao::moSVCRS:
      return "SVCRS";
    case TModoOperacao::moEPEC:
      return "EPEC";
    // moNormal has no case of its own and shares this branch with values outside the enumeration,
    // so a new mode reads as "NORMAL" until it gets a case.
    default:
      return "NORMAL";
  }
}

std::string TipoCertificadoToString(TCertificadoKind aKind) {
  switch (aKind) {
    case TCertificadoKind::ckMemory:
      return "MEMORY";
    case TCertificadoKind::ckLocalMachine:
      return "LOCALMACHINE";
    case TCertificadoKind::ckActiveDiretory:
      return "ACTIVEDIRECTORY";
    case TCertificadoKind::ckSmartCard:
      return "SMARTCARD";
    default:
      return "FILE";
  }
}

std::string ImprimirFrenteVersoToStr(TImprimirFrenteVersoKind aKind) {
  switch (aKind) {
    case TImprimirFrenteVersoKind::fvVertical:
      return "VERTICAL";
    case TImprimirFrenteVersoKind::fvHorizontal:
      return "HORIZONTAL";
    default:
      return "DESABILITADO";
  }
}

std::string GetTipoAmbiente(TAmbienteKind aAmbiente) {
  switch (aAmbiente) {
    case TAmbienteKind::akProducao:
      return "1";
    case TAmbienteKind::akHomologacao:
      return "2";
  }
  // A value that matches neither case gives an empty text instead of an exception, so the caller
  // has to notice the missing code.
  return "";
}

std::string tpEvePedProrrogacaoToStr(TTipoPedidoProrrogacao aTipo) {
  switch (aTipo) {
    case TTipoPedidoProrrogacao::tEPP1:
      return "111500";
    case TTipoPedidoProrrogacao::tEPP2:
      return "111501";
  }
  return "";
}

std::string tpEveCanPedProrrogacaoToStr(TTipoCancelamentoPedidoProrrogacao aTipo) {
  switch (aTipo) {
    case TTipoCancelamentoPedidoProrrogacao::tECPP1:
      return "111502";
    case TTipoCancelamentoPedidoProrrogacao::tECPP2:
      return "111503";
  }
  return "";
}

// The enumerators are the event codes themselves, so a code can be cast straight to the type:
// 210210 gives "Ciencia da Operacao", while 210230 matches no case and gives an empty text.
std::string GetDescricaoManifestacao(TTipoManifestacaoDestinatario aTipo) {
  switch (aTipo) {
    case TTipoManifestacaoDestinatario::tmdConfirmacaoOperacao:
      return "Confirmacao da Operacao";
    case TTipoManifestacaoDestinatario::tmdCienciaOperacao:
      return "Ciencia da Operacao";
    case TTipoManifestacaoDestinatario::tmdDesconhecimentoOperacao:
      return "Desconhecimento da Operacao";
    case TTipoManifestacaoDestinatario::tmdOperacaoNaoRealizada:
      return "Operacao nao Realizada";
  }
  return "";
}

TVersaoManual StrToVersaoManual(std::string_view aText) {
  // The lookup compares the whole text with its letter case: "5.0a" finds vm50a, but "5.0A" and an
  // empty text end in the exception.
  if (const TVersaoManualInfo* v = InfoVersaoManual(aText)) return v->Versao;
  throw EkroNFeVersaoManualException(
      "Versão do Manual informada: %s não é suportada. \rUtilize: 2.0.2a, 3.0, 4.0, 5.0, 5.0a ou 6.0",
      {std::string(aText)}, "");
}

TVersaoEsquema StrToVersaoEsquema(std::string_view aText) {
  for (std::size_t i = 0; i < kVersoesEsquema.size(); ++i)
    if (aText == kVersoesEsquema[i]) return static_cast<TVersaoEsquema>(i);
  // The list of the message is the one users have always been shown.
  throw EkroNFeVersaoManualException(
      "Versão de Esquema informado: %s não é suportada. \rUtilize: pl_005a, pl_005b, pl_005c, pl_005d, "
      "pl_005fpl_006e, pl_006f, pl_006g, pl_006i, pl_006j, pl_006m,pl_006n, pl_006p, pl_006q, pl_006r, "
      "pl_006s, pl_006v,pl_008a, pl_008b, pl_008c, pl_008d, pl_008e, pl_008f,pl_008g, pl_008h, pl_008i, "
      "pl_008i1, pl_008i2, pl_009",
      {std::string(aText)}, "");
}

TModoOperacao StrToModoOperacao(std::string_view aText) {
  // The pairs are the inverse of ModoOperacaoToString, so a mode written by one is read back by
  // the other. A new mode needs an entry in both.
  static constexpr std::pair<const char*, TModoOperacao> kModos[] = {{"NORMAL", TModoOperacao::moNormal},
                                                                     {"SVCAN", TModoOperacao::moSVCAN},
                                                                     {"SVCRS", TModoOperacao::moSVCRS},
                                                                     {"EPEC", TModoOperacao::moEPEC}};
  for (const auto& [text, value] : kModos)
    if (SameText(aText, text)) return value;
  throw EkroNFeModoOperacaoException(
      "Modo Operação informado: %s não é suportado. \rUtilize: Normal, EPEC, SVCAN ou SVCRS",
      {std::string(aText)}, "");
}

TNSUKind StrToTipoConsulta(std::string_view aText) {
  if (SameText(aText, "ULTIMO")) return TNSUKind::nkUltimo;
  if (SameText(aText, "ESPECIFICO")) return TNSUKind::nkEspecifico;
  if (SameText(aText, "CHAVE")) return TNSUKind::nkConsChNFe;
  throw EkroTipoConsultaException(
      "Tipo Consulta informado %s não é suportado. \rUtilize: Ultimo, Especifico, Chave",
      {std::string(aText)}, "");
}

TCertificadoKind StrToTipoCertificado(std::string_view aText) {
  if (SameText(aText, "MEMORY")) return TCertificadoKind::ckMemory;
  if (SameText(aText, "LOCALMACHINE")) return TCertificadoKind::ckLocalMachine;
  if (SameText(aText, "ACTIVEDIRECTORY")) return TCertificadoKind::ckActiveDiretory;
  if (SameText(aText, "SMARTCARD")) return TCertificadoKind::ckSmartCard;
  // An empty or misspelt text also ends here without an error. The four texts above must stay
  // equal to those of TipoCertificadoToString for a setting to survive being written and read
  // again.
  return TCertificadoKind::ckFile;
}

TImprimirFrenteVersoKind StrToImprimirFrenteVerso(std::string_view aText) {
  if (SameText(aText, "VERTICAL")) return TImprimirFrenteVersoKind::fvVertical;
  if (SameText(aText, "HORIZONTAL")) return TImprimirFrenteVersoKind::fvHorizontal;
  return TImprimirFrenteVersoKind::fvDesabilitado;
}

TVersaoManual GetVersaoManualDoEsquema(TVersaoEsquema aVersao) {
  // vm202a and vm30 share pl_005*: the newer manual is the package's.
  const auto& versoes = VersoesManual();
  // Rows are tried from the newest manual to the oldest, relying on the packages being declared in
  // ascending order. For pl_005b the ranges of vm60, vm50a, vm50 and vm40 all miss, then vm30
  // matches before vm202a is reached. The ranges leave no gap between pl_005a and pl_009, so a
  // declared package always finds a row.
  for (auto v = versoes.rbegin(); v != versoes.rend(); ++v)
    if (aVersao >= v->PrimeiroEsquema && aVersao <= v->UltimoEsquema) return v->Versao;
  throw EkroNFeVersaoManualException(
      "A Versão de Esquema não está referenciada a nenhuma versão de Manual de Integração.", "");
}

}  // namespace kro
