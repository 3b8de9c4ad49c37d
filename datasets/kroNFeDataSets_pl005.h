// Layout classes of the schema packages pl_005a to pl_005f (NF-e layout 1.10):
// the base document with the ICMS, fuel-ICMS, PIS and COFINS pieces of the
// later 1.10 packages.
#pragma once

#include <string>
#include <string_view>

#include "datasets/kroNFeDataSets.h"

namespace kro {

// The PIS and COFINS elements of the current item by CST, with the codes of
// the contributions bookkeeping that pl_005f and pl_006g write. For a code
// without a template the element is written empty, or left out when
// aElementoSemCodigo is false.
std::string PISPorCST(TkroXMLDataSetNFe& aDoc, bool aElementoSemCodigo = true);
std::string COFINSPorCST(TkroXMLDataSetNFe& aDoc, bool aElementoSemCodigo = true);

class TkroDS_pl005a : public TkroNFeCustomDataSet {};

class TkroDS_pl005b : public TkroDS_pl005a {};

class TkroDS_pl005c : public TkroDS_pl005b {
 public:
  // ICMS by CST, each code with its own field list.
  std::string ConvPartN() override;
  std::string ICMSComb(TXmlDataSetNFe& aGrupo) override;
};

class TkroDS_pl005d : public TkroDS_pl005c {};

class TkroDS_pl005f : public TkroDS_pl005d {
 public:
  // PIS and COFINS with the code tables of the contributions bookkeeping.
  std::string ConvPartQ() override;
  std::string ConvPartS() override;
};

}  // namespace kro
