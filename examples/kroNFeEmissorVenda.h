// The sale the example host issues: one NF-e of layout 4.00 (schema package
// pl_009) entered field by field into TkroNFeDataSets, as a host's invoicing
// screen would do it. Kept in a header of its own so that the road tests and
// the benchmark issue the very same note.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro::exemplo {

// What changes from one run to the next.
struct TVenda {
  std::string CNPJEmitente;  // the certificate's CNPJ
  // Must match a row of Capitais() exactly, in upper case; any other text makes Capital() raise.
  std::string UF = "SP";     // issuer's UF
  int Ambiente = 2;          // tpAmb: 1 production, 2 homologation
  std::string Serie = "1";
  // Goes as typed into nNF_B08 and nFat_Y03; it must read as a number when Codigo is empty, since
  // std::stoll then parses it.
  std::string Numero = "1";  // nNF
  std::string Codigo;        // cNF, 8 digits; empty: derived from the number
  TDateTime Emissao;         // dhEmi
  // Zero or less enters no item: the loop in PreencherVenda does not run and the totals come out
  // as 0.00.
  int Itens = 3;             // items, taken from Produtos() in turn
};

// Capital of each UF: IBGE codes of the state and of the city, name, a CEP.
struct TLocal {
  const char* UF;
  const char* CodigoUF;
  const char* CodigoMunicipio;
  const char* Municipio;
  const char* CEP;
};

// The table is built on the first call and lives until the program ends, so the references
// Capital() hands out stay valid.
inline const std::vector<TLocal>& Capitais() {
  static const std::vector<TLocal> capitais = {
      {"RO", "11", "1100205", "PORTO VELHO", "76801000"},
      {"AC", "12", "1200401", "RIO BRANCO", "69900000"},
      {"AM", "13", "1302603", "MANAUS", "69005000"},
      {"RR", "14", "1400100", "BOA VISTA", "69301000"},
      {"PA", "15", "1501402", "BELEM", "66010000"},
      {"AP", "16", "1600303", "MACAPA", "68900000"},
      {"TO", "17", "1721000", "PALMAS", "77001000"},
      {"MA", "21", "2111300", "SAO LUIS", "65010000"},
      {"PI", "22", "2211001", "TERESINA", "64000000"},
      {"CE", "23", "2304400", "FORTALEZA", "60010000"},
      {"RN", "24", "2408102", "NATAL", "59010000"},
      {"PB", "25", "2507507", "JOAO PESSOA", "58010000"},
      {"PE", "26", "2611606", "RECIFE", "50010000"},
      {"AL", "27", "2704302", "MACEIO", "57020000"},
      {"SE", "28", "2800308", "ARACAJU", "49010000"},
      {"BA", "29", "2927408", "SALVADOR", "40010000"},
      {"MG", "31", "3106200", "BELO HORIZONTE", "30110000"},
      {"ES", "32", "3205309", "VITORIA", "29010000"},
      {"RJ", "33", "3304557", "RIO DE JANEIRO", "20010000"},
      {"SP", "35", "3550308", "SAO PAULO", "01001000"},
      {"PR", "41", "4106902", "CURITIBA", "80010000"},
      {"SC", "42", "4205407", "FLORIANOPOLIS", "88010000"},
      {"RS", "43", "4314902", "PORTO ALEGRE", "90010000"},
      {"MS", "50", "5002704", "CAMPO GRANDE", "79002000"},
      {"MT", "51", "5103403", "CUIABA", "78005000"},
      {"GO", "52", "5208707", "GOIANIA", "74003000"},
      {"DF", "53", "5300108", "BRASILIA", "70040000"},
  };
  return capitais;
}

// Walks the table from the top and compares case-sensitively: "SP" finds its row, "sp" raises.
inline const TLocal& Capital(const std::string& aUF) {
  for (const auto& c : Capitais())
    if (aUF == c.UF) return c;
  throw std::invalid_argument("UF desconhecida: " + aUF);
}

// Amounts are kept in cents (or in ten-thousandths for quantities) so that
// the totals are the exact sums of the items, as the authority checks them.
inline std::string Valor(std::int64_t aCentavos) {
  // Expects an amount that is not negative, as a negative remainder would bring its own minus sign
  // after the point. 2990 gives 29 and 90, hence "29.90".
  std::string s = std::to_string(aCentavos / 100) + ".";
  std::int64_t c = aCentavos % 100;
  return s + (c < 10 ? "0" : "") + std::to_string(c);
}

// aBase (cents) times aAliquota (hundredths of a percent), rounded half up.
inline std::int64_t Imposto(std::int64_t aBase, std::int64_t aAliquota) {
  // The product is 10000 times too large; adding 5000 before the integer division rounds to the
  // nearest cent, for amounts that are not negative. 19600 at 760 gives 14896000, plus 5000 is
  // 14901000, hence 1490 cents (7.60% of 196.00 is 14.896).
  return (aBase * aAliquota + 5000) / 10000;
}

struct TProduto {
  const char* Codigo;
  const char* Descricao;
  const char* NCM;
  const char* EAN;
  int Quantidade;
  std::int64_t PrecoCentavos;
};

// Must keep at least one row, because PreencherVenda takes the item index modulo its size.
inline const std::vector<TProduto>& Produtos() {
  static const std::vector<TProduto> produtos = {
      {"CAM-001", "CAMISETA ALGODAO BASICA BRANCA M", "61091000", "SEM GTIN", 10, 2990},
      {"CAL-014", "CALCA JEANS MASCULINA 42", "62034200", "SEM GTIN", 5, 11990},
      {"BON-007", "BONE AJUSTAVEL AZUL", "65050090", "SEM GTIN", 8, 2450},
  };
  return produtos;
}

inline void Set(TkroNFeDataSets& ds, std::initializer_list<std::pair<const char*, std::string>> aValores) {
  for (const auto& [campo, valor] : aValores) ds.Campo(campo)->SetAsString(valor);
}

// Enters the sale into ds (Incluir, the fields, one IncluirItem/SalvarItem
// per item); the caller saves it with Salvar.
inline void PreencherVenda(TkroNFeDataSets& ds, const TVenda& v) {
  // Looked up before ds.Incluir(), so an unknown UF raises while the dataset is still untouched.
  // The buyer's UF is RJ for an issuer in SP and SP for all others, so the two never coincide,
  // which the fixed idDest_B11a "2" and CFOP 6102 depend on.
  const TLocal& emit = Capital(v.UF);
  // The buyer is in another state: an interstate sale at 12% ICMS.
  const TLocal& dest = Capital(v.UF == "SP" ? "RJ" : "SP");
  const bool homologacao = v.Ambiente == 2;
  std::string codigo = v.Codigo;
  // For a number that is not negative the remainder lies from 0 to 89999988, so the code runs from
  // 10000000 to 99999988 and has eight digits. Number 1 gives 10007919, and gives it again on the
  // next run.
  if (codigo.empty()) codigo = std::to_string(10000000 + (std::stoll(v.Numero) * 7919) % 89999989);
  const std::string dhEmi = DateTimeToXsd(v.Emissao);

  ds.Incluir();
  Set(ds, {{"versao_A02", "4.00"},
           {"cUF_B02", emit.CodigoUF},
           {"cNF_B03", codigo},
           {"natOp_B04", "VENDA DE MERCADORIA ADQUIRIDA DE TERCEIROS"},
           {"mod_B06", "55"},
           {"serie_B07", v.Serie},
           {"nNF_B08", v.Numero},
           {"dhEmi_B09", dhEmi},
           {"dhSaiEnt_B10", dhEmi},
           {"tpNF_B11", "1"},
           {"idDest_B11a", "2"},
           {"cMunFG_B12", emit.CodigoMunicipio},
           {"tpImp_B21", "1"},
           {"tpEmis_B22", "1"},
           {"tpAmb_B24", std::to_string(v.Ambiente)},
           {"finNFe_B25", "1"},
           {"indFinal_B25a", "0"},
           {"indPres_B25b", "1"},
           {"procEmi_B26", "0"},
           {"verProc_B27", "kroNFeEmissor 1.0"}});
  // Issuer.
  Set(ds, {{"CNPJ_C02", v.CNPJEmitente},
           {"xNome_C03", "COMERCIAL EXEMPLO DE ROUPAS LTDA"},
           {"xFant_C04", "EXEMPLO MODAS"},
           {"xLgr_C06", "RUA DAS FLORES"},
           {"nro_C07", "1500"},
           {"xCpl_C08", "LOJA 2"},
           {"xBairro_C09", "CENTRO"},
           {"cMun_C10", emit.CodigoMunicipio},
           {"xMun_C11", emit.Municipio},
           {"UF_C12", emit.UF},
           {"CEP_C13", emit.CEP},
           {"cPais_C14", "1058"},
           {"xPais_C15", "BRASIL"},
           {"fone_C16", "1133334444"},
           {"IE_C17", "111222333444"},
           {"CRT_C21", "3"}});
  // Recipient; in homologation the authority wants this name.
  Set(ds, {{"CNPJ_E02", "34712654000160"},
           {"xNome_E04", homologacao ? "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
                                     : "LOJA DESTINO COMERCIO DE VESTUARIO LTDA"},
           {"xLgr_E06", "AVENIDA ATLANTICA"},
           {"nro_E07", "2000"},
           {"xBairro_E09", "COPACABANA"},
           {"cMun_E10", dest.CodigoMunicipio},
           {"xMun_E11", dest.Municipio},
           {"UF_E12", dest.UF},
           {"CEP_E13", dest.CEP},
           {"cPais_E14", "1058"},
           {"xPais_E15", "BRASIL"},
           {"fone_E16", "2122223333"},
           {"indIEDest_E16a", "1"},
           {"IE_E17", "86543210"},
           {"email_E19", "compras@lojadestino.com.br"}});

  // Totals in cents, summed from the rounded tax of each item rather than computed on the grand
  // total. With the three default items PIS is 493 + 989 + 323 = 1805, while 1.65% of 109450 would
  // round to 1806 and no longer match the items.
  std::int64_t vProd = 0, vICMS = 0, vPIS = 0, vCOFINS = 0;
  // The header has no increment: nItem goes up inside the Set call below, so taking nItem_H02 out
  // of that list would make the loop endless.
  for (int nItem = 0; nItem < v.Itens;) {
    // nItem still counts from 0 here, so items 1, 2 and 3 take the three products in order and
    // item 4 starts again with the first.
    const TProduto& p = Produtos()[static_cast<std::size_t>(nItem) % Produtos().size()];
    const std::int64_t total = p.Quantidade * p.PrecoCentavos;
    // 1200, 165 and 760 are 12.00%, 1.65% and 7.60%; the same rates are written as text in
    // pICMS_N16, pPIS_Q08 and pCOFINS_S08, and both places must change together.
    const std::int64_t icms = Imposto(total, 1200), pis = Imposto(total, 165), cofins = Imposto(total, 760);
    vProd += total;
    vICMS += icms;
    vPIS += pis;
    vCOFINS += cofins;
    ds.IncluirItem();
    Set(ds, {{"nItem_H02", std::to_string(++nItem)},
             {"cProd_I02", p.Codigo},
             {"cEAN_I03", p.EAN},
             {"xProd_I04", p.Descricao},
             {"NCM_I05", p.NCM},
             {"CFOP_I08", "6102"},
             {"uCom_I09", "UN"},
             {"qCom_I10", std::to_string(p.Quantidade) + ".0000"},
             {"vUnCom_I10a", Valor(p.PrecoCentavos)},
             {"vProd_I11", Valor(total)},
             {"cEANTrib_I12", p.EAN},
             {"uTrib_I13", "UN"},
             {"qTrib_I14", std::to_string(p.Quantidade) + ".0000"},
             {"vUnTrib_I14a", Valor(p.PrecoCentavos)},
             {"indTot_I17b", "1"},
             {"orig_N11", "0"},
             {"CST_N12", "00"},
             {"modBC_N13", "3"},
             {"vBC_N15", Valor(total)},
             {"pICMS_N16", "12.00"},
             {"vICMS_N17", Valor(icms)},
             {"CST_Q06", "01"},
             {"vBC_Q07", Valor(total)},
             {"pPIS_Q08", "1.65"},
             {"vPIS_Q09", Valor(pis)},
             {"CST_S06", "01"},
             {"vBC_S07", Valor(total)},
             {"pCOFINS_S08", "7.60"},
             {"vCOFINS_S11", Valor(cofins)}});
    ds.SalvarItem();
  }

  const std::string zero = "0.00";
  // vBC equals vProd because each item is taxed on its full value, and vNF equals vProd because
  // freight, insurance, discount and IPI are zero; giving one of them a value means recomputing
  // vNF_W16 as well. The three default items give 1094.50.
  Set(ds, {{"vBC_W03", Valor(vProd)},
           {"vICMS_W04", Valor(vICMS)},
           {"vICMSDeson_W04a", zero},
           {"vFCP_W04h", zero},
           {"vBCST_W05", zero},
           {"vST_W06", zero},
           {"vFCPST_W06a", zero},
           {"vFCPSTRet_W06b", zero},
           {"vProd_W07", Valor(vProd)},
           {"vFrete_W08", zero},
           {"vSeg_W09", zero},
           {"vDesc_W10", zero},
           {"vII_W11", zero},
           {"vIPI_W12", zero},
           {"vIPIDevol_W12a", zero},
           {"vPIS_W13", Valor(vPIS)},
           {"vCOFINS_W14", Valor(vCOFINS)},
           {"vOutro_W15", zero},
           {"vNF_W16", Valor(vProd)}});
  // Carried by a hauler hired by the issuer (CIF), in two boxes.
  Set(ds, {{"modFrete_X02", "0"},
           {"CNPJ_X04", "60982113000161"},
           {"xNome_X06", "TRANSPORTES RAPIDOS EXEMPLO LTDA"},
           {"IE_X07", "222333444555"},
           {"xEnder_X08", "RODOVIA DOS BANDEIRANTES KM 20"},
           {"xMun_X09", emit.Municipio},
           {"UF_X10", emit.UF},
           {"placa_X19", "ABC1D23"},
           {"UF_X20", emit.UF},
           {"qVol_X27", "2"},
           {"esp_X28", "CAIXA"},
           {"marca_X29", "EXEMPLO"},
           {"pesoL_X31", "12.400"},
           {"pesoB_X32", "13.100"}});
  // Invoice with two instalments, paid by bank slip.
  const std::int64_t primeira = vProd / 2, segunda = vProd - primeira;
  // The second instalment is the remainder and not another half, so an odd cent is kept: 10001
  // splits into 5000 and 5001. The invoice has no discount, hence vLiq equal to vOrig.
  Set(ds,
      {{"nFat_Y03", v.Numero}, {"vOrig_Y04", Valor(vProd)}, {"vDesc_Y05", zero}, {"vLiq_Y06", Valor(vProd)}});
  // Both instalments fill the same three field names, so each needs its own IncluirCobranca()
  // before its fields.
  ds.IncluirCobranca();
  // The first ten characters of the XSD date and time are the date, YYYY-MM-DD, which is all a due
  // date takes.
  Set(ds, {{"nDup_Y08", "001"},
           {"dVenc_Y09", DateTimeToXsd(v.Emissao.AddDays(30)).substr(0, 10)},
           {"vDup_Y10", Valor(primeira)}});
  ds.IncluirCobranca();
  Set(ds, {{"nDup_Y08", "002"},
           {"dVenc_Y09", DateTimeToXsd(v.Emissao.AddDays(60)).substr(0, 10)},
           {"vDup_Y10", Valor(segunda)}});
  ds.SalvarCobranca();
  // A single payment covers both instalments, so its value is the whole vProd, the same as vNF_W16
  // and vLiq_Y06.
  Set(ds, {{"indPag_YA01b", "1"}, {"tPag_YA02", "15"}, {"vPag_YA03", Valor(vProd)}});
  // The text speaks of two instalments by bank slip and has to follow any change to the
  // instalments and to tPag_YA02 above.
  Set(ds, {{"infCpl_Z03", "PEDIDO 4512. PAGAMENTO EM 2 PARCELAS POR BOLETO BANCARIO."},
           {"CNPJ_ZD02", "77230045000187"},
           {"xContato_ZD04", "SUPORTE DO SISTEMA EMISSOR"},
           {"email_ZD05", "suporte@emissorexemplo.com.br"},
           {"fone_ZD06", "1140004000"}});
}

}  // namespace kro::exemplo
