// The registration tables of the rejection-rule catalogues.
#pragma once

#include <span>
#include <string_view>

#include "foundation/kroNFeType.h"

namespace kro {

// Which rejection-rule catalogue a manual version loads.
enum class TManualRegras { nenhum, vm40, vm50, vm50a };

// One registration: the rule id, its class after "TkroNFe", the field,
// cStat and message of its failure and the version it works under. With
// Alternativa set, the package Esquema loads that class instead.
struct TRegistroRegra {
  std::string_view Id;
  std::string_view Classe;
  std::string_view Campo;
  std::string_view CStat;
  std::string_view Mensagem;
  TVersaoManual Versao;
  std::string_view Alternativa = {};
  TVersaoEsquema Esquema = TVersaoEsquema::pl_009;
};

// The catalogue of a manual version: vm40, vm50 and vm50a have theirs; the
// others load none.
TManualRegras RegrasDoManual(TVersaoManual aVersao);

// The catalogue in execution order; empty for nenhum.
std::span<const TRegistroRegra> ListaDeRegras(TManualRegras aManual);

}  // namespace kro
