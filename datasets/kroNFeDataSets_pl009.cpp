// Layout 4.00: pl_009.
#include <algorithm>
#include <array>
#include <string_view>

#include "datasets/kroNFeDataSets_Layouts.h"
#include "foundation/kroNFeException.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// Fuel products whose CST 60 is written as ICMSST (sorted for the search).
constexpr auto kCombustiveisST = [] {
  // The size must follow the list: one code too many does not compile, while one too few would
  // leave an empty entry that sorts to the front.
  std::array<std::string_view, 62> codes = {
      "210203001", "320101001", "320101002", "320102002", "320102001", "320102003", "320102005", "320201001",
      "320103001", "220102001", "320301001", "320103002", "820101032", "820101026", "820101027", "820101004",
      "820101005", "820101022", "820101031", "820101030", "820101014", "820101006", "820101016", "820101015",
      "820101025", "820101017", "820101018", "820101019", "820101020", "820101021", "420105001", "420101005",
      "420101004", "420102005", "420102004", "420104001", "820101033", "820101034", "420106001", "820101011",
      "820101003", "820101013", "820101012", "420106002", "830101001", "420301004", "420202001", "420301001",
      "420301002", "410103001", "410101001", "410102001", "430101004", "510101001", "510101002", "510102001",
      "510102002", "510201001", "510201003", "510301003", "510103001", "510301001"};
  // Sorted during compilation, so codes may be added above in any order. IcmsST60 searches by
  // halving and would miss entries in an unsorted array.
  std::sort(codes.begin(), codes.end());
  return codes;
}();

// Payment kinds that carry no card data.
constexpr std::array<std::string_view, 5> kPagamentoSemCartao = {"01", "02", "15", "14", "90"};

// Kept at namespace scope so that the span IPICabeca returns stays valid after the call.
constexpr std::string_view kIPICabeca400[] = {"CNPJProd_O03", "cSelo_O04", "qSelo_O05", "cEnq_O06"};

// ICMS of layout 4.00. ICMS40 holds no vICMS and ICMS60 no vBCFCPST in the
// schema.
const TIcmsTabela kIcms400 = {
    {
        {{"00"},
         "ICMS00",
         {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17", "pFCP_N17b", "vFCP_N17c"}},
        {{"10"},
         "ICMS10",
         {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17", "vBCFCP_N17a", "pFCP_N17b",
          "vFCP_N17c", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23",
          "vBCFCPST_N23a", "pFCPST_N23b", "vFCPST_N23d"}},
        {{"20"},
         "ICMS20",
         {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17",
          "vBCFCP_N17a", "pFCP_N17b", "vFCP_N17c", "vICMSDeson_N28a", "motDesICMS_N28"}},
        {{"30"},
         "ICMS30",
         {"orig_N11", "CST_N12", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
          "vICMSST_N23", "vBCFCPST_N23a", "pFCPST_N23b", "vFCPST_N23d", "vICMSDeson_N28a", "motDesICMS_N28"}},
        {{"40", "41", "50"}, "ICMS40", {"orig_N11", "CST_N12", "vICMSDeson_N28a", "motDesICMS_N28"}},
        {{"51"},
         "ICMS51",
         {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMSOp_N16a",
          "pDif_N16b", "vICMSDif_N16c", "vICMS_N17", "vBCFCP_N17a", "pFCP_N17b", "vFCP_N17c"}},
        {{"60"},
         "ICMS60",
         {"orig_N11", "CST_N12", "vBCSTRet_N26", "pST_N26a", "vICMSSubstituto_N26b", "vICMSSTRet_N27",
          "vBCFCPSTRet_N27a", "pFCPSTRet_N27b", "vFCPSTRet_N27d", "pRedBCEfet_N34", "vBCEfet_N35",
          "pICMSEfet_N36", "vICMSEfet_N37"}},
        {{"70"},
         "ICMS70",
         {"orig_N11",     "CST_N12",         "modBC_N13",     "pRedBC_N14",  "vBC_N15",       "pICMS_N16",
          "vICMS_N17",    "vBCFCP_N17a",     "pFCP_N17b",     "vFCP_N17c",   "modBCST_N18",   "pMVAST_N19",
          "pRedBCST_N20", "vBCST_N21",       "pICMSST_N22",   "vICMSST_N23", "vBCFCPST_N23a", "pFCPST_N23b",
          "vFCPST_N23d",  "vICMSDeson_N28a", "motDesICMS_N28"}},
        {{"90"},
         "ICMS90",
         {"orig_N11",     "CST_N12",         "modBC_N13",     "vBC_N15",     "pRedBC_N14",    "pICMS_N16",
          "vICMS_N17",    "vBCFCP_N17a",     "pFCP_N17b",     "vFCP_N17c",   "modBCST_N18",   "pMVAST_N19",
          "pRedBCST_N20", "vBCST_N21",       "pICMSST_N22",   "vICMSST_N23", "vBCFCPST_N23a", "pFCPST_N23b",
          "vFCPST_N23d",  "vICMSDeson_N28a", "motDesICMS_N28"}},
    },
    {{"41", "60"},
     "ICMSST",
     {"orig_N11", "CST_N12", "vBCSTRet_N26", "pST_N26a", "vICMSSubstituto_N26b", "vICMSSTRet_N27",
      "vBCFCPSTRet_N27a", "pFCPSTRet_N27b", "vFCPSTRet_N27d", "vBCSTDest_N31", "vICMSSTDest_N32",
      "pRedBCEfet_N34", "vBCEfet_N35", "pICMSEfet_N36", "vICMSEfet_N37"}},
    {{"10", "90"},
     "ICMSPart",
     {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16", "vICMS_N17", "modBCST_N18",
      "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23", "pBCOp_N25", "UFST_N24"}},
    {
        {{"101"}, "ICMSSN101", {"orig_N11", "CSOSN_N12a", "pCredSN_N29", "vCredICMSSN_N30"}},
        {{"102", "103", "300", "400"}, "ICMSSN102", {"orig_N11", "CSOSN_N12a"}},
        {{"201"},
         "ICMSSN201",
         {"orig_N11", "CSOSN_N12a", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
          "vICMSST_N23", "vBCFCPST_N23a", "pFCPST_N23b", "vFCPST_N23d", "pCredSN_N29", "vCredICMSSN_N30"}},
        {{"202", "203"},
         "ICMSSN202",
         {"orig_N11", "CSOSN_N12a", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
          "vICMSST_N23", "vBCFCPST_N23a", "pFCPST_N23b", "vFCPST_N23d"}},
        {{"500"},
         "ICMSSN500",
         {"orig_N11", "CSOSN_N12a", "vBCSTRet_N26", "pST_N26a", "vICMSSubstituto_N26b", "vICMSSTRet_N27",
          "vBCFCPSTRet_N27a", "pFCPSTRet_N27b", "vFCPSTRet_N27d", "pRedBCEfet_N34", "vBCEfet_N35",
          "pICMSEfet_N36", "vICMSEfet_N37"}},
        {{"900"},
         "ICMSSN900",
         {"orig_N11", "CSOSN_N12a", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16", "vICMS_N17",
          "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23",
          "vBCFCPST_N23a", "pFCPST_N23b", "vFCPST_N23d", "pCredSN_N29", "vCredICMSSN_N30"}},
    },
};

}  // namespace

// Replaces all four parts of the table, whereas 3.10 exchanges only the CST rows. Some codes stand
// in two places: 41 and 60 have a normal row and the ICMSST row, 10 and 90 a normal row and
// ICMSPart. The code alone therefore does not decide the variant; for 41 and 60 the decision comes
// from IcmsST41 and IcmsST60.
const TIcmsTabela& TkroDS_pl009::IcmsTabela() const { return kIcms400; }

// YA01, YA and ZD are needed by the payment and technical contact parts below, which dereference
// their groups without a test.
void TkroDS_pl009::AddDataSetsListaNFE() {
  AddParts(fPartsNFe,
           {"A",    "B",  "C", "D",  "E",       "F",   "G",     "AUTXML",  "X",       "W",      "Y",
            "YA01", "YA", "Z", "ZD", "REBOQUE", "VOL", "LACRE", "PROCREF", "OBSCONT", "MANAGER"});
}

// Beside the groups of 3.10 this names I80 for the batches and NA for the interstate share;
// ConvPartI80 relies on the former being present.
void TkroDS_pl009::AddDataSetsListaItemNFe() {
  AddParts(fPartsNFeItem,
           {"H", "I", "I80", "NVE", "J",  "K", "L",  "M",   "N",         "NA",        "O",  "P", "Q",
            "R", "S", "T",   "U",   "UB", "V", "DI", "ADI", "DETEXPORT", "EXPORTIND", "L1", "L2"});
}

// The issuer's document is the first one filled among the CNPJ of group D, the CPF of group C and
// the CNPJ of group C. A text of 11 characters is taken for a CPF whatever its source and gets
// three zeros in front, so 12345678901 enters the key as 00012345678901. A CNPJ of 14 digits
// passes unchanged. As in 3.10, fB must be on its first record before the key is built.
std::string TkroDS_pl009::ConvPartA() {
  fB->First();
  EnsureEdit(*fA);
  std::string documento = Valor("CNPJ_D02");
  if (documento.empty()) documento = Valor("CPF_C02a");
  if (documento.empty()) documento = Valor("CNPJ_C02");
  // A CPF takes the 14 places of the key's document part.
  if (documento.size() == 11) documento = "000" + documento;
  return GravarChaveComEmissao(documento);
}

// The payment indicator indPag is not among these fields, because in this layout it belongs to
// each payment and is written by ConvPartYA.
std::span<const std::string_view> TkroDS_pl009::CamposIde() const {
  static constexpr std::string_view kCampos[] = {"cUF_B02",   "cNF_B03",     "natOp_B04", "mod_B06",
                                                 "serie_B07", "nNF_B08",     "dhEmi_B09", "dhSaiEnt_B10",
                                                 "tpNF_B11",  "idDest_B11a", "cMunFG_B12"};
  return kCampos;
}

// ConvLocal still adds the empty CNPJ element when no document is given, here ahead of xNome. That
// works only while CNPJ and CPF are the first names of the list.
std::string TkroDS_pl009::ConvPartF() {
  return ConvLocal(
      *fF, "retirada",
      {"CNPJ_F02", "CPF_F02a", "xNome_F02b", "xLgr_F03", "nro_F04", "xCpl_F05", "xBairro_F06", "cMun_F07",
       "xMun_F08", "UF_F09", "CEP_F10", "cPais_F11", "xPais_F12", "fone_F13", "email_F14", "IE_F15"});
}

std::string TkroDS_pl009::ConvPartG() {
  return ConvLocal(
      *fG, "entrega",
      {"CNPJ_G02", "CPF_G02a", "xNome_G02b", "xLgr_G03", "nro_G04", "xCpl_G05", "xBairro_G06", "cMun_G07",
       "xMun_G08", "UF_G09", "CEP_G10", "cPais_G11", "xPais_G12", "fone_G13", "email_G14", "IE_G15"});
}

// The scale indicator, the manufacturer's CNPJ and the benefit code stand between CEST and EXTIPI;
// the rest keeps the order of the earlier layouts.
std::span<const std::string_view> TkroDS_pl009::CamposProduto() const {
  static constexpr std::string_view kCampos[] = {
      "CEST_I05c",    "indEscala_I05d", "CNPJFab_I05e", "cBenef_I05f",  "EXTIPI_I06",
      "CFOP_I08",     "uCom_I09",       "qCom_I10",     "vUnCom_I10a",  "vProd_I11",
      "cEANTrib_I12", "uTrib_I13",      "qTrib_I14",    "vUnTrib_I14a", "vFrete_I15",
      "vSeg_I16",     "vDesc_I17",      "vOutro_I17a",  "indTot_I17b"};
  return kCampos;
}

// Gives one rastro element for each batch record of the current item. The wrapper is inside the
// loop on purpose: around the loop it would merge all batches into a single element.
std::string TkroDS_pl009::ConvPartI80() {
  TXmlDataSetNFe& rastro = *FindDataSet("I80");
  std::string out;
  ForEach(rastro, [&] {
    Wrapped(out, "rastro", [&] {
      Run(out, rastro, {"nLote_I81", "qLote_I82", "dFab_I83", "dVal_I84", "cAgreg_I85"});
    });
  });
  return out;
}

// There is no loop here, so an item has at most one med element, taken from the current record of
// K. The batch data is written separately by ConvPartI80.
std::string TkroDS_pl009::ConvPartK() {
  std::string out;
  Wrapped(out, "med", [&] { Run(out, *fK, {"cProdANVISA_K01a", "xMotivoIsencao_K01b", "vPMC_K06"}); });
  return out;
}

std::span<const std::string_view> TkroDS_pl009::CamposCombustivel() const {
  static constexpr std::string_view kCampos[] = {"cProdANP_LA02", "descANP_LA03", "pGLP_LA03a",
                                                 "pGNn_LA03b",    "pGNi_LA03c",   "vPart_LA03d",
                                                 "CODIF_LA04",    "qTemp_LA05",   "UFCons_LA06"};
  return kCampos;
}

// One of the two destination values is enough: with vBCSTDest_N31 filled and vICMSSTDest_N32 blank
// the answer is already true. The answer holds for the current record of N, so it must be asked
// while the item loop stands on the item concerned.
bool TkroDS_pl009::IcmsST41() {
  return Preenchido(*fN, "vBCSTDest_N31") || Preenchido(*fN, "vICMSSTDest_N32");
}

// Two independent reasons lead to ICMSST: destination values in N, or a fuel code from the list.
// With N31 and N32 blank, product 210203001 is found and gives true, while an item without a fuel
// code gives false. The comparison is by exact text, so a code with blanks or punctuation does not
// match.
bool TkroDS_pl009::IcmsST60() {
  if (IcmsST41()) return true;
  TXmlDataSetNFe& l1 = *FindDataSet("L1");
  std::string_view produto = l1.FieldByName("cProdANP_LA02").AsStringView();
  return !produto.empty() && std::binary_search(kCombustiveisST.begin(), kCombustiveisST.end(), produto);
}

// Adds the FCP base NA04 directly after the ICMS base; convPartNA picks the list up through the
// virtual call.
std::span<const std::string_view> TkroDS_pl009::CamposICMSUFDest() const {
  static constexpr std::string_view kCampos[] = {
      "vBCUFDest_NA03",      "vBCFCPUFDest_NA04", "pFCPUFDest_NA05",  "pICMSUFDest_NA07", "pICMSInter_NA09",
      "pICMSInterPart_NA11", "vFCPUFDest_NA13",   "vICMSUFDest_NA15", "vICMSUFRemet_NA17"};
  return kCampos;
}

std::span<const std::string_view> TkroDS_pl009::IPICabeca() const { return kIPICabeca400; }

// Writes the totals itself instead of expanding ModeloICMSTot, so a new total has to be added to
// this list. Each name must exist as a field, since the result of Campo is dereferenced at once.
std::string TkroDS_pl009::ConvPartW() {
  std::string out = "<total>";
  Enclosed(out, "ICMSTot", [&] {
    for (std::string_view name :
         {"vBC_W03",           "vICMS_W04", "vICMSDeson_W04a", "vFCPUFDest_W04c", "vICMSUFDest_W04e",
          "vICMSUFRemet_W04g", "vFCP_W04h", "vBCST_W05",       "vST_W06",         "vFCPST_W06a",
          "vFCPSTRet_W06b",    "vProd_W07", "vFrete_W08",      "vSeg_W09",        "vDesc_W10",
          "vII_W11",           "vIPI_W12",  "vIPIDevol_W12a",  "vPIS_W13",        "vCOFINS_W14",
          "vOutro_W15",        "vNF_W16",   "vTotTrib_W16a"})
      AppendFieldXML(out, *Campo(name));
  });
  // Must come after ICMSTot is closed and before total is, because the service totals are a
  // sibling of ICMSTot.
  AppendTotaisServico(out);
  out += "</total>";
  return out;
}

// The pag element is written even when there is no payment record, unlike the groups that vanish
// when empty. The change vTroco is read from the first YA01 record and follows all detPag
// elements.
std::string TkroDS_pl009::ConvPartYA01() {
  TXmlDataSetNFe& pag = *FindDataSet("YA01");
  pag.First();
  std::string out = "<pag>";
  out += ConvPartYA();
  Field(out, pag, "vTroco_YA09");
  out += "</pag>";
  return out;
}

// Each YA record becomes one detPag. Its text is collected in linha first, so that a record
// without data can be dropped before any tag is written.
std::string TkroDS_pl009::ConvPartYA() {
  TXmlDataSetNFe& det = *FindDataSet("YA");
  std::string out;
  ForEach(det, [&] {
    std::string linha;
    Run(linha, det, {"indPag_YA01b", "tPag_YA02", "vPag_YA03"});
    // Leaves only the lambda, so the loop goes on with the next payment record.
    if (linha.empty()) return;
    std::string_view tPag = det.FieldByName("tPag_YA02").AsStringView();
    // The codes are compared as whole texts: 01 is found in the list and gets no card element,
    // whereas 03 or a blank code is not found and may get one. The list is scanned from start to
    // end, so unlike the fuel codes it needs no order.
    bool semCartao = std::any_of(kPagamentoSemCartao.begin(), kPagamentoSemCartao.end(),
                                 [&](std::string_view code) { return SameText(code, tPag); });
    if (!semCartao)
      Wrapped(linha, "card", [&] {
        Run(linha, det, {"tpIntegra_YA04a", "CNPJ_YA05", "tBand_YA06", "cAut_YA07"});
      });
    // The card element is already part of linha at this point and so ends up inside detPag, after
    // the amount.
    Enclosed(out, "detPag", [&] { out += linha; });
  });
  return out;
}

// Only the first record of ZD is used; when its fields are all blank the result is an empty string
// and ConverterAuto adds nothing.
std::string TkroDS_pl009::ConvPartZD() {
  TXmlDataSetNFe& resp = *FindDataSet("ZD");
  resp.First();
  std::string out;
  Wrapped(out, "infRespTec", [&] {
    Run(out, resp, {"CNPJ_ZD02", "xContato_ZD04", "email_ZD05", "fone_ZD06", "idCSRT_ZD08", "hashCSRT_ZD09"});
  });
  return out;
}

}  // namespace kro
