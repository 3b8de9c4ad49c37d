// Layout classes of the schema packages pl_005a to pl_005f (NF-e layout 1.10):
// the base document with the ICMS, fuel-ICMS, PIS and COFINS pieces of the
// later 1.10 packages.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "datasets/kroNFeDataSets.h"

namespace kro {

// One row of a code table: the codes (separated by blanks, compared exactly)
// and the template that ParserConverter fills for them.
struct TkroCodigoTemplate {
  std::string_view Codigos;
  std::string_view Template;
};

// The template of the first row that lists aCodigo; nullptr when none does.
const TkroCodigoTemplate* BuscaCodigo(std::span<const TkroCodigoTemplate> aTabela, std::string_view aCodigo);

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

// The PIS and COFINS templates by CST that pl_005f and pl_006g write.
std::span<const TkroCodigoTemplate> TabelaPISAmpliada();
std::span<const TkroCodigoTemplate> TabelaCOFINSAmpliada();

}  // namespace kro
