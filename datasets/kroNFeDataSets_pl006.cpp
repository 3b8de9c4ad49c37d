/*
 * Builds the XML text of the access key, ide, emit, dest, prod, tax and cana parts from the data
 * sets. Constant lists of field names drive the output, and the order in a list is the order in
 * the XML. Most of the work sits in pl_006e; later classes swap a list or table through small
 * virtual methods, or put a piece ahead of the inherited text. Single parts read the record their
 * data set stands on, while references, daily supplies and deductions are walked from first to
 * last and leave their data sets at the end.
 */
#include "datasets/kroNFeDataSets_pl006.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"

namespace kro {

namespace {

std::string Envolve(std::string_view aElemento, const std::string& aTexto) {
  return "<" + std::string(aElemento) + ">" + aTexto + "</" + std::string(aElemento) + ">";
}

// For optional groups: no text, no element. Envolve on its own writes the pair of tags even around
// nothing, which is how the required groups are written.
std::string EnvolveSeHouver(std::string_view aElemento, const std::string& aTexto) {
  return aTexto.empty() ? aTexto : Envolve(aElemento, aTexto);
}

// ---- ICMS by CST and by CSOSN ----------------------------------------------------

const TIcmsTabela kIcms200 = {
    {
        {{"00"}, "ICMS00", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17"}},
        {{"10"},
         "ICMS10",
         {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17", "modBCST_N18",
          "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23"}},
        {{"20"},
         "ICMS20",
         {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"}},
        {{"30"},
         "ICMS30",
         {"orig_N11", "CST_N12", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
          "vICMSST_N23"}},
        {{"40", "41", "50"}, "ICMS40", {"orig_N11", "CST_N12", "vICMS_N17", "motDesICMS_N28"}},
        {{"51"},
         "ICMS51",
         {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"}},
        {{"60"}, "ICMS60", {"orig_N11", "CST_N12", "vBCSTRet_N26", "vICMSSTRet_N27"}},
        {{"70"},
         "ICMS70",
         {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17",
          "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23"}},
        {{"90"},
         "ICMS90",
         {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16", "vICMS_N17",
          "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23"}},
    },
    {{"41"},
     "ICMSST",
     {"orig_N11", "CST_N12", "vBCSTRet_N26", "vICMSSTRet_N27", "vBCSTDest_N31", "vICMSSTDest_N32"}},
    // Shared ICMS between UFs: CSTs 10 and 90 with the UF of the ST filled.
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
          "vICMSST_N23", "pCredSN_N29", "vCredICMSSN_N30"}},
        {{"202", "203"},
         "ICMSSN202",
         {"orig_N11", "CSOSN_N12a", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
          "vICMSST_N23"}},
        {{"500"}, "ICMSSN500", {"orig_N11", "CSOSN_N12a", "vBCSTRet_N26", "vICMSSTRet_N27"}},
        {{"900"},
         "ICMSSN900",
         {"orig_N11", "CSOSN_N12a", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16", "vICMS_N17",
          "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23",
          "pCredSN_N29", "vCredICMSSN_N30"}},
    },
};

// ---- IPI ------------------------------------------------------------------------

constexpr std::string_view kIPICabeca[] = {"clEnq_O02", "CNPJProd_O03", "cSelo_O04", "qSelo_O05", "cEnq_O06"};
constexpr std::string_view kIPITrib[] = {"CST_O09",   "vBC_O10",   "pIPI_O13",
                                         "qUnid_O11", "vUnid_O12", "vIPI_O14"};
constexpr std::string_view kIPITributado = "00 49 50 99";
constexpr std::string_view kIPINaoTributado = "01 02 03 04 05 51 52 53 54 55";

// ---- the other runs -----------------------------------------------------------------

constexpr std::string_view kIde1[] = {"cUF_B02",     "cNF_B03",      "natOp_B04", "indPag_B05",
                                      "mod_B06",     "serie_B07",    "nNF_B08",   "dEmi_B09",
                                      "dSaiEnt_B10", "hSaiEnt_B10a", "tpNF_B11",  "cMunFG_B12"};
// The ide fields are split in two runs because the NFref elements go between cMunFG and tpImp.
constexpr std::string_view kIde2[] = {"tpImp_B21",   "tpEmis_B22",  "cDV_B23",    "tpAmb_B24", "finNFe_B25",
                                      "procEmi_B26", "verProc_B27", "dhCont_B28", "xJust_B29"};
constexpr std::string_view kRefNF[] = {"cUF_B15", "AAMM_B16", "CNPJ_B17", "mod_B18", "serie_B19", "nNF_B20"};
constexpr std::string_view kRefNFP[] = {"cUF_B20b", "AAMM_B20c", "CNPJ_B20d",  "CPF_B20e",
                                        "IE_B20f",  "mod_B20g",  "serie_B20h", "nNF_B20ha"};
constexpr std::string_view kRefECF[] = {"mod_B20k", "nECF_B20l", "nCOO_B20m"};
constexpr std::string_view kEmit1[] = {"CNPJ_C02", "CPF_C02a", "xNome_C03", "xFant_C04"};
constexpr std::string_view kEmit2[] = {"xLgr_C06",  "nro_C07",   "xCpl_C08", "xBairro_C09",
                                       "cMun_C10",  "xMun_C11",  "UF_C12",   "CEP_C13",
                                       "cPais_C14", "xPais_C15", "fone_C16"};
constexpr std::string_view kEmit3[] = {"IE_C17", "IEST_C18", "IM_C19", "CNAE_C20", "CRT_C21"};
constexpr std::string_view kDest1[] = {"CNPJ_E02", "CPF_E03", "xNome_E04"};
constexpr std::string_view kDest2[] = {"xLgr_E06",  "nro_E07",   "xCpl_E08", "xBairro_E09",
                                       "cMun_E10",  "xMun_E11",  "UF_E12",   "CEP_E13",
                                       "cPais_E14", "xPais_E15", "fone_E16"};
constexpr std::string_view kDest3[] = {"IE_E17", "ISUF_E18", "email_E19"};
constexpr std::string_view kProd[] = {
    "cProd_I02",  "cEAN_I03",    "xProd_I04", "NCM_I05",      "EXTIPI_I06", "CFOP_I08",  "uCom_I09",
    "qCom_I10",   "vUnCom_I10a", "vProd_I11", "cEANTrib_I12", "uTrib_I13",  "qTrib_I14", "vUnTrib_I14a",
    "vFrete_I15", "vSeg_I16",    "vDesc_I17", "vOutro_I17a",  "indTot_I17b"};
constexpr std::string_view kPedido[] = {"xPed_I30", "nItemPed_I31"};
constexpr std::string_view kPedidoFCI[] = {"xPed_I30", "nItemPed_I31", "nFCI_I70"};
constexpr std::string_view kComb[] = {"cProdANP_L102", "CODIF_L103", "qTemp_L104", "UFCons_L120"};
constexpr std::string_view kCIDE[] = {"qBCProd_L106", "vAliqProd_L107", "vCIDE_L108"};
constexpr std::string_view kCana1[] = {"safra_ZC02", "ref_ZC03"};
constexpr std::string_view kCana3[] = {"qTotMes_ZC07", "qTotAnt_ZC08", "qTotGer_ZC09"};
constexpr std::string_view kCana5[] = {"vFor_ZC13", "vTotDed_ZC14", "vLiqFor_ZC15"};

}  // namespace

// Null means that no row lists the code. The result points into the table passed in, so the table
// must outlive it.
const TIcmsRow* FindIcmsRow(const std::vector<TIcmsRow>& aTabela, std::string_view aCodigo) {
  for (const TIcmsRow& row : aTabela)
    if (std::find(row.codes.begin(), row.codes.end(), aCodigo) != row.codes.end()) return &row;
  return nullptr;
}

// ---- pl_006e ------------------------------------------------------------------------

void TkroDS_pl006e::CreateListDataSets() {
  // The parent's list is made first, so CANA goes behind the parts already there.
  TkroDS_pl005d::CreateListDataSets();
  fPartsNFe.push_back(FindDataSet("CANA"));
}

std::string TkroDS_pl006e::ConvPartA() {
  fB->First();
  EnsureEdit(*fA);
  std::string cnpj = Valor("CNPJ_D02");
  // CNPJ_D02 enters the key only when it is filled and the CPF in C02a is filled as well; in the
  // other cases CNPJ_C02 is used. With D02 filled and the CPF blank, the key gets C02.
  if (cnpj.empty() || Valor("Cpf_C02a").empty()) cnpj = Valor("CNPJ_C02");
  std::string chave =
      CalculaChave(Valor("dEmi_B09"), Valor("cUF_B02"), cnpj, Valor("mod_B06"), Valor("serie_B07"),
                   Valor("nNF_B08"), Valor("tpEmis_B22"), Valor("cNF_B03"));
  return GravarChave(chave, 8);
}

std::string TkroDS_pl006e::ConvPartB() {
  TXmlDataSetNFe& b = *FindDataSet("B");
  ExigirParteB();
  return "<ide>" + ConvertFieldsParaXML(b, kIde1) + ConvPartRef() + ConvertFieldsParaXML(b, kIde2) + "</ide>";
}

// Each record gives at most one NFref. The forms are tried in the order refNFe, refNF, refNFP,
// refCTe, refECF, and the first one with text wins: a record with both refNFe and the refECF
// fields filled writes just refNFe.
std::string TkroDS_pl006e::ConvPartRef() {
  TXmlDataSetNFe& ref = *FindDataSet("NREF");
  std::string texto;
  for (ref.First(); !ref.Eof(); ref.Next()) {
    std::string peca;
    // This form is chosen by the raw field value, whereas the later ones are judged by the text
    // they produce.
    if (!ref.FieldByName("refNFe_B13").AsStringView().empty()) peca = ConvertFieldParaXML(ref, "refNFe_B13");
    if (peca.empty()) peca = EnvolveSeHouver("refNF", ConvertFieldsParaXML(ref, kRefNF));
    if (peca.empty()) peca = EnvolveSeHouver("refNFP", ConvertFieldsParaXML(ref, kRefNFP));
    if (peca.empty()) peca = ConvertFieldParaXML(ref, "refCTe_B20i");
    if (peca.empty()) peca = EnvolveSeHouver("refECF", ConvertFieldsParaXML(ref, kRefECF));
    // A record with no form filled is skipped, so no empty NFref appears.
    if (!peca.empty()) texto += Envolve("NFref", peca);
  }
  return texto;
}

std::string TkroDS_pl006e::ConvPartC() {
  TXmlDataSetNFe& c = *FindDataSet("C");
  // The address comes between the names and the registrations, and its element is written even
  // when its fields give no text.
  return "<emit>" + ConvertFieldsParaXML(c, kEmit1) + Envolve("enderEmit", ConvertFieldsParaXML(c, kEmit2)) +
         ConvertFieldsParaXML(c, kEmit3) + "</emit>";
}

std::string TkroDS_pl006e::ConvPartE() {
  TXmlDataSetNFe& e = *FindDataSet("E");
  return "<dest>" + ConvertFieldsParaXML(e, kDest1) + Envolve("enderDest", ConvertFieldsParaXML(e, kDest2)) +
         ConvertFieldsParaXML(e, kDest3) + "</dest>";
}

// The import declarations sit between the product fields and the order fields. CamposPedido is
// virtual so that a later package can add a field there without repeating this method; the
// specific product groups close the element.
std::string TkroDS_pl006e::ConvPartI() {
  TXmlDataSetNFe& i = *FindDataSet("I");
  return "<prod>" + ConvertFieldsParaXML(i, kProd) + ConvDI() + ConvertFieldsParaXML(i, CamposPedido()) +
         ConvPartJ() + ConvPartK() + ConvPartL() + ConvPartL1() + "</prod>";
}

std::span<const std::string_view> TkroDS_pl006e::CamposPedido() const { return kPedido; }

// The order is that of the XML and not of the letters: U goes between P and Q.
std::string TkroDS_pl006e::ConvImposto() {
  return ConvPartN() + ConvPartO() + ConvPartP() + ConvPartU() + ConvPartQ() + ConvPartR() + ConvPartS() +
         ConvPartT();
}

std::string TkroDS_pl006e::ConvPartL1() {
  TXmlDataSetNFe& l1 = *FindDataSet("L1");
  // CIDE is dropped when it has no text, and comb when neither its own fields nor CIDE have text.
  // CIDE alone is enough to write comb.
  return EnvolveSeHouver(
      "comb", ConvertFieldsParaXML(l1, kComb) + EnvolveSeHouver("CIDE", ConvertFieldsParaXML(l1, kCIDE)));
}

const TIcmsTabela& TkroDS_pl006e::IcmsTabela() const { return kIcms200; }

// One filled field of the three is enough to turn a CST 41 item from ICMS40 into ICMSST; ConvPartN
// checks the CST itself.
bool TkroDS_pl006e::IcmsST41() {
  return Preenchido(*fN, "vBCSTRet_N26") || Preenchido(*fN, "vICMSSTRet_N27") ||
         Preenchido(*fN, "vBCSTDest_N31");
}

// Picks one table row in steps, each later match replacing the earlier, so the order of the tests
// is the order of precedence. The fields are then written inside the row's element, and that
// inside ICMS. Tables come from IcmsTabela, so a later layout changes the variants without
// touching this method.
std::string TkroDS_pl006e::ConvPartN() {
  const TIcmsTabela& tabela = IcmsTabela();
  std::string cst(fN->FieldByName("CST_N12").AsStringView());
  const TIcmsRow* row = FindIcmsRow(tabela.porCST, cst);
  // CST 41 first finds the ICMS40 row; with vBCSTRet filled it moves to ICMSST here. For CST 60
  // the decision lies with IcmsST60.
  if ((cst == "41" && IcmsST41()) || (cst == "60" && IcmsST60())) row = &tabela.st;
  // CST 10 with UFST filled gives ICMSPart, without it ICMS10.
  if ((cst == "10" || cst == "90") && Preenchido(*fN, "UFST_N24")) row = &tabela.part;
  // Tested last, so a known CSOSN wins over whatever the CST chose: 101 gives ICMSSN101 even if a
  // CST is filled too.
  if (const TIcmsRow* sn = FindIcmsRow(tabela.porCSOSN, fN->FieldByName("CSOSN_N12a").AsStringView()))
    row = sn;
  std::string out;
  // Without a row the result is empty and the item gets no ICMS element at all.
  if (row)
    Enclosed(out, "ICMS", [&] {
      Enclosed(out, row->element, [&] {
        AppendFieldsXML(out, *fN, std::span<const std::string_view>(row->fields.data(), row->fields.size()));
      });
    });
  return out;
}

std::span<const std::string_view> TkroDS_pl006e::IPICabeca() const { return kIPICabeca; }

std::string TkroDS_pl006e::ConvPartO() {
  TXmlDataSetNFe& o = *FindDataSet("O");
  std::string cst = o.FieldByName("CST_O09").AsString();
  bool tributado = CodigoNaLista(kIPITributado, cst);
  // A CST in neither list leaves the whole IPI out. CST 50 gives IPITrib with its six fields, 52
  // gives IPINT with the CST alone, and 10 gives nothing. The header fields come first in both
  // written cases.
  if (!tributado && !CodigoNaLista(kIPINaoTributado, cst)) return {};
  std::string texto = ConvertFieldsParaXML(o, IPICabeca());
  texto += tributado ? Envolve("IPITrib", ConvertFieldsParaXML(o, kIPITrib))
                     : Envolve("IPINT", ConvertFieldParaXML(o, "CST_O09"));
  return Envolve("IPI", texto);
}

void TkroDS_pl006e::AppendVagaoBalsa(std::string& out) {
  AppendParserConverter(out, "@x(vagao_X25a)");
  AppendParserConverter(out, "@x(balsa_X25b)");
}

// The cana text follows all that the parent writes. The parent is named because a plain call would
// come back to this method without end.
std::string TkroDS_pl006e::ConvPartZ() { return TkroDS_pl005d::ConvPartZ() + ConvPartZCCana(); }

// Collects the pieces in one text and wraps it at the end, so a note without cana data gets no
// element. The daily supplies stand between the harvest fields and the quantity totals, the
// deductions between those totals and the values.
std::string TkroDS_pl006e::ConvPartZCCana() {
  TXmlDataSetNFe& cana = *FindDataSet("CANA");
  std::string texto = ConvertFieldsParaXML(cana, kCana1);
  TXmlDataSetNFe& dia = *FindDataSet("FORDIA");
  dia.SetTagXML("forDia");
  for (dia.First(); !dia.Eof(); dia.Next()) {
    std::string qtde = ConvertFieldParaXML(dia, "qtde_ZC06");
    // The day goes inside the start tag, so its field has to convert to an attribute, not an
    // element. A day without a quantity is left out.
    if (!qtde.empty()) texto += "<forDia " + ConvertFieldParaXML(dia, "dia_ZC05") + ">" + qtde + "</forDia>";
  }
  texto += ConvertFieldsParaXML(cana, kCana3);
  TXmlDataSetNFe& deduc = *FindDataSet("DEDUC");
  // Set before the loop, as each record is converted whole and no tag is passed along with it.
  deduc.SetTagXML("deduc");
  for (deduc.First(); !deduc.Eof(); deduc.Next()) texto += ConvertDataSetParaXML(deduc);
  texto += ConvertFieldsParaXML(cana, kCana5);
  return EnvolveSeHouver("cana", texto);
}

// ---- pl_006g ------------------------------------------------------------------------

std::string TkroDS_pl006g::ConvPartQ() { return PISPorCST(*this); }
// Uses the shared lookup with its default flag, so a CST outside the table gives an empty COFINS
// element.
std::string TkroDS_pl006g::ConvPartS() { return COFINSPorCST(*this); }

// ---- pl_006r and pl_006s --------------------------------------------------------------

std::string TkroDS_pl006r::ConvPartM() { return ConvertFieldParaXML(*FindDataSet("M"), "vTotTrib_M02"); }

// The total of taxes has to open the tax group, ahead of ICMS; the rest is the inherited sequence.
std::string TkroDS_pl006r::ConvImposto() { return ConvPartM() + TkroDS_pl006e::ConvImposto(); }

// The template opens total but closes only ICMSTot, so whoever uses it has to close total. An
// override must keep to the same form.
std::string_view TkroDS_pl006r::ModeloICMSTot() const {
  return "<total><ICMSTot>@w(vBC_W03)@w(vICMS_W04)@w(vBCST_W05)@w(vST_W06)@w(vProd_W07)@w(vFrete_W08)"
         "@w(vSeg_W09)@w(vDesc_W10)@w(vII_W11)@w(vIPI_W12)@w(vPIS_W13)@w(vCOFINS_W14)@w(vOutro_W15)"
         "@w(vNF_W16)@w(vTotTrib_W16a)</ICMSTot>";
}

// Adds nFCI behind the two order fields; ConvPartI writes the list at the same place as before.
std::span<const std::string_view> TkroDS_pl006s::CamposPedido() const { return kPedidoFCI; }
}  // namespace kro
