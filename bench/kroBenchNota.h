// A note of layout 4.00 filled through the dataset facade, shared by the
// benchmarks that write or print it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "datasets/kroNFeDataSets.h"

namespace kro::bench {

using TValores = std::vector<std::pair<const char*, std::string>>;

// Fixed field values, and a filler that turns them into a saved note with a chosen number of
// items. PreencherNota sets the dictionary, opens a note, writes kNota into it, adds the items one
// at a time from Item, and saves last. The totals in kNota are constants that do not follow the
// item count: vProd and vIPI suit 50 items, where 50 x 10.00 gives 500.00 and 50 x 0.50 gives
// 25.00, and their sum is vNF, 525.00.
inline const TValores kNota = {
    {"versao_A02", "4.00"},
    {"cUF_B02", "35"},
    {"cNF_B03", "12345678"},
    {"natOp_B04", "VENDA DE MERCADORIA"},
    {"mod_B06", "55"},
    {"serie_B07", "1"},
    {"nNF_B08", "1234"},
    {"dhEmi_B09", "2026-12-27T10:00:00-03:00"},
    {"tpNF_B11", "1"},
    {"idDest_B11a", "1"},
    {"cMunFG_B12", "3550308"},
    {"tpImp_B21", "1"},
    {"tpEmis_B22", "1"},
    {"tpAmb_B24", "2"},
    {"finNFe_B25", "1"},
    {"indFinal_B25a", "0"},
    {"indPres_B25b", "1"},
    {"procEmi_B26", "0"},
    {"verProc_B27", "kro 1.0"},
    {"CNPJ_C02", "11222333000181"},
    {"xNome_C03", "EMITENTE"},
    {"xLgr_C06", "RUA DAS FLORES"},
    {"nro_C07", "100"},
    {"xBairro_C09", "CENTRO"},
    {"cMun_C10", "3550308"},
    {"xMun_C11", "SAO PAULO"},
    {"UF_C12", "SP"},
    {"IE_C17", "111222333444"},
    {"CRT_C21", "3"},
    {"CNPJ_E02", "99888777000166"},
    {"xNome_E04", "DESTINATARIO"},
    {"xLgr_E06", "AVENIDA BRASIL"},
    {"nro_E07", "200"},
    {"xBairro_E09", "JARDIM"},
    {"cMun_E10", "3304557"},
    {"xMun_E11", "RIO DE JANEIRO"},
    {"UF_E12", "RJ"},
    {"indIEDest_E16a", "9"},
    {"vBC_W03", "500.00"},
    {"vICMS_W04", "90.00"},
    {"vICMSDeson_W04a", "0.00"},
    {"vFCP_W04h", "0.00"},
    {"vBCST_W05", "0.00"},
    {"vST_W06", "0.00"},
    {"vFCPST_W06a", "0.00"},
    {"vFCPSTRet_W06b", "0.00"},
    {"vProd_W07", "500.00"},
    {"vFrete_W08", "0.00"},
    {"vSeg_W09", "0.00"},
    {"vDesc_W10", "0.00"},
    {"vII_W11", "0.00"},
    {"vIPI_W12", "25.00"},
    {"vIPIDevol_W12a", "0.00"},
    {"vPIS_W13", "8.25"},
    {"vCOFINS_W14", "38.00"},
    {"vOutro_W15", "0.00"},
    {"vNF_W16", "525.00"},
    {"modFrete_X02", "9"},
    {"tPag_YA02", "01"},
    {"vPag_YA03", "525.00"},
};

// The texts built from num are all that differs between items: n = 3 gives nItem_H02 "3",
// cProd_I02 "P3", xProd_I04 "PRODUTO 3" and infAdProd_V01 "ITEM 3".
inline TValores Item(int n) {
  std::string num = std::to_string(n);
  // Tax amounts are the rate on a base of 10.00, in cents: 18% gives 1.80, 5% gives 0.50, 7.60%
  // gives 0.76, and 1.65% gives 0.165, written as 0.17.
  return {{"nItem_H02", num},
          {"cProd_I02", "P" + num},
          {"cEAN_I03", "SEM GTIN"},
          {"xProd_I04", "PRODUTO " + num},
          {"NCM_I05", "61091000"},
          {"CFOP_I08", "5102"},
          {"uCom_I09", "UN"},
          {"qCom_I10", "1.0000"},
          {"vUnCom_I10a", "10.00"},
          {"vProd_I11", "10.00"},
          {"cEANTrib_I12", "SEM GTIN"},
          {"uTrib_I13", "UN"},
          {"qTrib_I14", "1.0000"},
          {"vUnTrib_I14a", "10.00"},
          {"indTot_I17b", "1"},
          {"vTotTrib_M02", "2.50"},
          {"orig_N11", "0"},
          {"CST_N12", "00"},
          {"modBC_N13", "3"},
          {"vBC_N15", "10.00"},
          {"pICMS_N16", "18.00"},
          {"vICMS_N17", "1.80"},
          {"cEnq_O06", "999"},
          {"CST_O09", "50"},
          {"vBC_O10", "10.00"},
          {"pIPI_O13", "5.00"},
          {"vIPI_O14", "0.50"},
          {"CST_Q06", "01"},
          {"vBC_Q07", "10.00"},
          {"pPIS_Q08", "1.65"},
          {"vPIS_Q09", "0.17"},
          {"CST_S06", "01"},
          {"vBC_S07", "10.00"},
          {"pCOFINS_S08", "7.60"},
          {"vCOFINS_S11", "0.76"},
          {"infAdProd_V01", "ITEM " + num}};
}

// A pl_009 note of aItens items, filled through the dataset facade and saved.
inline void PreencherNota(TkroNFeDataSets& ds, int aItens) {
  ds.SetXMLDicionario(std::string(KRO_SOURCE_DIR) + "/Templates/vm60/Conversor/NFeDataSets.xml");
  ds.Incluir();
  // The pointer from Campo is used unchecked, so a name added to kNota must be one that Campo can
  // find.
  for (const auto& [name, value] : kNota) ds.Campo(name)->SetAsString(value);
  for (int i = 1; i <= aItens; ++i) {
    // The item is opened before its fields are set, so that Campo reaches the new item and not the
    // one before. With aItens at 0 the note is saved with the kNota fields alone.
    ds.IncluirItem();
    for (const auto& [name, value] : Item(i)) ds.Campo(name)->SetAsString(value);
  }
  ds.Salvar();
}

}  // namespace kro::bench
