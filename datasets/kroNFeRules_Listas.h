// The registration tables of the rejection-rule catalogues.
#pragma once

#include <span>
#include <string_view>

#include "foundation/kroNFeType.h"
#include "foundation/kroNFeVersoes.h"

namespace kro {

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

// The registrations of a catalogue in execution order; empty for Nenhum and
// VM30, which register no rule.
std::span<const TRegistroRegra> ListaDeRegras(TCatalogoRegras aCatalogo);

}  // namespace kro
