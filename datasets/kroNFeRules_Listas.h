// The registration tables of the rejection-rule catalogues.
#pragma once

#include <span>
#include <string_view>

#include "foundation/kroNFeType.h"
#include "foundation/kroNFeVersoes.h"

namespace kro {

// One registration: the rule id and its class after "TkroNFe". With
// Alternativa set, the package Esquema loads that class instead. VersaoVM50:
// the rule works under vm50 whatever its catalogue's version.
struct TRegistroRegra {
  std::string_view Id;
  std::string_view Classe;
  std::string_view Alternativa = {};
  TVersaoEsquema Esquema = TVersaoEsquema::pl_009;
  bool VersaoVM50 = false;
};

// What a failing rule reports: cStat, field and message, for the catalogues
// of the Listas bits (1 << TCatalogoRegras).
struct TValoresRegra {
  std::string_view Id;
  std::string_view CStat;
  std::string_view Campo;
  std::string_view Mensagem;
  unsigned Listas;
};

// The registrations of a catalogue in execution order; empty for Nenhum and
// VM30, which register no rule.
std::span<const TRegistroRegra> ListaDeRegras(TCatalogoRegras aCatalogo);
// The values of rule aId in the catalogue; nullptr when it registers none.
const TValoresRegra* ValoresDaRegra(std::string_view aId, TCatalogoRegras aCatalogo);

}  // namespace kro
