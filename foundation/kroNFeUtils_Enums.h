// Enumerations of kroNFeUtils and the converters between enumeration values
// and the texts of configuration files, servers files, XML and messages.
#pragma once

#include <string>
#include <string_view>

#include "foundation/kroNFeType.h"

namespace kro {

// The values are the manifestation event codes.
enum class TTipoManifestacaoDestinatario : int {
  tmdConfirmacaoOperacao = 210200,
  tmdCienciaOperacao = 210210,
  tmdDesconhecimentoOperacao = 210220,
  tmdOperacaoNaoRealizada = 210240
};
// First and second extension request.
enum class TTipoPedidoProrrogacao { tEPP1, tEPP2 };
// Cancellation of the first or second extension request.
enum class TTipoCancelamentoPedidoProrrogacao { tECPP1, tECPP2 };

// ---- value to text ---------------------------------------------------------

std::string VersaoManualToStr(TVersaoManual aVersao);                  // "2.0.2a" .. "6.0"
std::string VersaoEsquemaToStr(TVersaoEsquema aVersao);                // "pl_005a" .. "pl_009"
std::string ModoOperacaoToString(TModoOperacao aModo);                 // else "NORMAL"
std::string TipoCertificadoToString(TCertificadoKind aKind);           // else "FILE"
std::string ImprimirFrenteVersoToStr(TImprimirFrenteVersoKind aKind);  // else "DESABILITADO"
std::string GetTipoAmbiente(TAmbienteKind aAmbiente);                  // tpAmb: "1" or "2"
std::string tpEvePedProrrogacaoToStr(TTipoPedidoProrrogacao aTipo);
std::string tpEveCanPedProrrogacaoToStr(TTipoCancelamentoPedidoProrrogacao aTipo);
// Description of the manifestation event; empty for any other code.
std::string GetDescricaoManifestacao(TTipoManifestacaoDestinatario aTipo);

// ---- text to value ---------------------------------------------------------

// Exact texts; anything else raises EkroNFeVersaoManualException.
TVersaoManual StrToVersaoManual(std::string_view aText);
TVersaoEsquema StrToVersaoEsquema(std::string_view aText);
// Any letter case; anything else raises EkroNFeModoOperacaoException.
TModoOperacao StrToModoOperacao(std::string_view aText);
// "ULTIMO", "ESPECIFICO", "CHAVE" in any letter case; else EkroTipoConsultaException.
TNSUKind StrToTipoConsulta(std::string_view aText);
// Any letter case; an unknown text is ckFile.
TCertificadoKind StrToTipoCertificado(std::string_view aText);
// Any letter case; an unknown text is fvDesabilitado.
TImprimirFrenteVersoKind StrToImprimirFrenteVerso(std::string_view aText);

// Manual version a schema package belongs to; raises
// EkroNFeVersaoManualException for a value past pl_009.
TVersaoManual GetVersaoManualDoEsquema(TVersaoEsquema aVersao);

}  // namespace kro
