/*
 * Turns the tax codes of the current item into its ICMS, PIS and COFINS elements by table lookup.
 * Each row pairs a blank-separated list of codes with a template, and ElementoPorCodigo receives
 * the table along with the letter of the data set, the field holding the code and the element
 * name. The PIS and COFINS lookups are free functions, so layout classes outside this line of
 * descent can use the same tables. The fuel ICMS needs no code and is built straight from its
 * fields.
 */
#include "datasets/kroNFeDataSets_pl005.h"

#include <array>
#include <span>

namespace kro {

namespace {

// CST 41 is found in the row "40 41 50" and gives ICMS40 with origin and CST alone. The markers
// stand in the order of the output, which differs between rows: 90 has vBC before pRedBC, while
// 20, 51 and 70 have it after.
constexpr std::array<TCodigoTemplate, 9> kICMS_pl005c{{
    {"00", "<ICMS00>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(vBC_N15)@n(pICMS_N16)@n(vICMS_N17)</ICMS00>"},
    {"10",
     "<ICMS10>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(vBC_N15)@n(pICMS_N16)@n(vICMS_N17)@n(modBCST_N18)"
     "@n(pMVAST_N19)@n(pRedBCST_N20)@n(vBCST_N21)@n(pICMSST_N22)@n(vICMSST_N23)</ICMS10>"},
    {"20",
     "<ICMS20>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(pRedBC_N14)@n(vBC_N15)@n(pICMS_N16)@n(vICMS_N17)"
     "</ICMS20>"},
    {"30",
     "<ICMS30>@n(orig_N11)@n(CST_N12)@n(modBCST_N18)@n(pMVAST_N19)@n(pRedBCST_N20)@n(vBCST_N21)"
     "@n(pICMSST_N22)@n(vICMSST_N23)</ICMS30>"},
    {"40 41 50", "<ICMS40>@n(orig_N11)@n(CST_N12)</ICMS40>"},
    {"51",
     "<ICMS51>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(pRedBC_N14)@n(vBC_N15)@n(pICMS_N16)@n(vICMS_N17)"
     "</ICMS51>"},
    {"60", "<ICMS60>@n(orig_N11)@n(CST_N12)@n(vBCST_N21)@n(vICMSST_N23)</ICMS60>"},
    {"70",
     "<ICMS70>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(pRedBC_N14)@n(vBC_N15)@n(pICMS_N16)@n(vICMS_N17)"
     "@n(modBCST_N18)@n(pMVAST_N19)@n(pRedBCST_N20)@n(vBCST_N21)@n(pICMSST_N22)@n(vICMSST_N23)</ICMS70>"},
    {"90",
     "<ICMS90>@n(orig_N11)@n(CST_N12)@n(modBC_N13)@n(vBC_N15)@n(pRedBC_N14)@n(pICMS_N16)@n(vICMS_N17)"
     "@n(modBCST_N18)@n(pMVAST_N19)@n(pRedBCST_N20)@n(vBCST_N21)@n(pICMSST_N22)@n(vICMSST_N23)</ICMS90>"},
}};

// Code "05" (taxed by substitution) is not taxed at the item, as in the base
// and pl_006g tables; without it the item would get an empty PIS element.
constexpr std::string_view kOutros =
    "49 50 51 52 53 54 55 56 60 61 62 63 64 65 66 67 70 71 72 73 74 75 98 99";

// CST 01 takes base and percentage, 03 takes quantity and unit rate, and the codes of kOutros have
// markers for both ways.
constexpr std::array<TCodigoTemplate, 4> kPIS{{
    {"01 02", "<PISAliq>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(VPIS_Q09)</PISAliq>"},
    {"03", "<PISQtde>@q(CST_Q06)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISQtde>"},
    {"04 05 06 07 08 09", "<PISNT>@q(CST_Q06)</PISNT>"},
    {kOutros,
     "<PISOutr>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISOutr>"},
}};

constexpr std::array<TCodigoTemplate, 4> kCOFINS{{
    {"01 02", "<COFINSAliq>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(VCOFINS_S11)</COFINSAliq>"},
    {"03", "<COFINSQtde>@s(CST_S06)@s(QBCPROD_S09)@s(VALIQPROD_S10)@s(VCOFINS_S11)</COFINSQtde>"},
    {"04 05 06 07 08 09", "<COFINSNT>@s(CST_S06)</COFINSNT>"},
    {kOutros,
     "<COFINSOutr>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(QBCPROD_S09)@s(VALIQPROD_S10)@s(VCOFINS_S11)"
     "</COFINSOutr>"},
}};

}  // namespace

std::string PISPorCST(TkroXMLDataSetNFe& aDoc, bool aElementoSemCodigo) {
  return ElementoPorCodigo(aDoc, kPIS, "Q", "CST_Q06", "PIS", aElementoSemCodigo);
}
std::string COFINSPorCST(TkroXMLDataSetNFe& aDoc, bool aElementoSemCodigo) {
  return ElementoPorCodigo(aDoc, kCOFINS, "S", "CST_S06", "COFINS", aElementoSemCodigo);
}

std::string TkroDS_pl005c::ConvPartN() {
  return ElementoPorCodigo(*this, kICMS_pl005c, "N", "CST_N12", "ICMS");
}

std::string TkroDS_pl005c::ICMSComb(TXmlDataSetNFe& aGrupo) {
  std::string texto =
      ConvertFieldsParaXML(aGrupo, {"vBCICMS_L110", "vICMS_L111", "vBCICMSST_L112", "vICMSST_L113"});
  // No text from the four fields means no fuel ICMS, and the element is then left out instead of
  // written empty.
  return texto.empty() ? texto : "<ICMSComb>" + texto + "</ICMSComb>";
}

// The flag keeps its default, so a CST outside the table still gives an empty PIS element.
std::string TkroDS_pl005f::ConvPartQ() { return PISPorCST(*this); }
std::string TkroDS_pl005f::ConvPartS() { return COFINSPorCST(*this); }

}  // namespace kro
