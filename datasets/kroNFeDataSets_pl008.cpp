// Layout 3.10: pl_008a, and the pl_008g additions.
#include <algorithm>
#include <vector>

#include "datasets/kroNFeDataSets_Layouts.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// ICMS of layout 3.10 by CST. ICMS40 holds no vICMS in the schema.
const std::vector<TIcmsRow> kIcmsCST310 = {
    {{"00"}, "ICMS00", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17"}},
    {{"10"},
     "ICMS10",
     {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17", "modBCST_N18", "pMVAST_N19",
      "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23"}},
    {{"20"},
     "ICMS20",
     {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17",
      "vICMSDeson_N27a", "motDesICMS_N28"}},
    {{"30"},
     "ICMS30",
     {"orig_N11", "CST_N12", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
      "vICMSST_N23", "vICMSDeson_N27a", "motDesICMS_N28"}},
    {{"40", "41", "50"}, "ICMS40", {"orig_N11", "CST_N12", "vICMSDeson_N27a", "motDesICMS_N28"}},
    {{"51"},
     "ICMS51",
     {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMSOp_N16a", "pDif_N16b",
      "vICMSDif_N16c", "vICMS_N17"}},
    {{"60"}, "ICMS60", {"orig_N11", "CST_N12", "vBCSTRet_N26", "vICMSSTRet_N27"}},
    {{"70"},
     "ICMS70",
     {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17", "modBCST_N18",
      "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23", "vICMSDeson_N27a",
      "motDesICMS_N28"}},
    {{"90"},
     "ICMS90",
     {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16", "vICMS_N17", "modBCST_N18",
      "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23", "vICMSDeson_N27a",
      "motDesICMS_N28"}},
};

}  // namespace

// The array is static because the returned span only points at it and holds no copy; an automatic
// array would be gone before the caller could walk the names. The other field lists of the layout
// depend on the same thing. The names stand in the order the schema gives the elements, so a new
// field is inserted at its place and not appended.
std::span<const std::string_view> TkroDS_pl008a::CamposISSQNtot() const {
  static constexpr std::string_view kCampos[] = {
      "vServ_W18",     "vBC_W19",     "vISS_W20",         "vPIS_W21",       "vCOFINS_W22",  "dCompet_W22a",
      "vDeducao_W22b", "vOutro_W22c", "vDescIncond_W22d", "vDescCond_W22e", "vISSRet_W22f", "cRegTrib_W22g"};
  return kCampos;
}

// Built once, on the first call, and then shared by all instances: the base table is copied and
// its CST rows are replaced in the copy. The base class is named explicitly in the lambda, since
// an unqualified call would come back to an override while the static is still being initialised.
const TIcmsTabela& TkroDS_pl008a::IcmsTabela() const {
  // The retention, sharing and Simples Nacional variants are those of 2.00.
  static const TIcmsTabela tabela = [this] {
    TIcmsTabela t = TkroDS_pl008aBase::IcmsTabela();
    t.porCST = kIcmsCST310;
    return t;
  }();
  return tabela;
}

void TkroDS_pl008a::AddDataSetsListaNFE() {
  AddParts(fPartsNFe, {"A", "B", "C", "D", "E", "F", "G", "AUTXML", "X", "W", "Y", "Z", "REBOQUE", "VOL",
                       "LACRE", "PROCREF", "OBSCONT", "MANAGER"});
}

// ConvPartNVE, ConvPartUB, ConvPartL1 and ConvPartL2 dereference what FindDataSet returns for
// their groups without a test, so those names have to stay in this list.
void TkroDS_pl008a::AddDataSetsListaItemNFe() {
  AddParts(fPartsNFeItem, {"H", "I", "NVE", "J",  "K", "L",  "M",   "N",         "O",         "P",  "Q", "R",
                           "S", "T", "U",   "UB", "V", "DI", "ADI", "DETEXPORT", "EXPORTIND", "L1", "L2"});
}

std::string TkroDS_pl008a::ConverterAuto() {
  // Done ahead of all parts, because the item parts read their groups at the records that belong
  // to the current record of H.
  SetActiveMasterSource(true);
  std::string out;
  // Only a starting capacity that saves early reallocations; a longer document simply makes the
  // string grow.
  out.reserve(4096);
  out += ConvPartA();
  out += ConvPartB();
  out += ConvPartC();
  out += ConvPartD();
  out += ConvPartE();
  out += ConvPartF();
  out += ConvPartG();
  out += ConvAutXML();
  out += ConvPartItens();
  out += ConvPartW();
  out += ConvPartX();
  out += ConvPartY();
  out += ConvPartYA01();
  out += ConvPartZ();
  out += ConvPartZD();
  out += "</infNFe>";
  return out;
}

// Seven of the eight inputs of the key are fields of group B, so fB must already stand on its
// record; ConvPartA sees to that. The caller chooses the document, which lets 4.00 pass a padded
// CPF through the same code.
std::string TkroDS_pl008a::GravarChaveComEmissao(const std::string& aDocumento) {
  std::string chave =
      CalculaChave(Valor("dhEmi_B09"), Valor("cUF_B02"), aDocumento, Valor("mod_B06"), Valor("serie_B07"),
                   Valor("nNF_B08"), Valor("tpEmis_B22"), Valor("cNF_B03"));
  return GravarChave(chave, 8);
}

// The CNPJ of group D takes precedence and the one of group C is used only when D02 is empty. Both
// preparations come before the key is computed: fB is moved to the record that supplies the key's
// values, and fA is put into edit state.
std::string TkroDS_pl008a::ConvPartA() {
  fB->First();
  EnsureEdit(*fA);
  std::string documento = Valor("CNPJ_D02");
  if (documento.empty()) documento = Valor("CNPJ_C02");
  return GravarChaveComEmissao(documento);
}

// The fields of ide come in two runs: CamposIde gives the leading ones, which differ between
// layouts, and the list below gives the ones from tpImp_B21 on. The referenced documents close the
// element, after the contingency fields dhCont_B28 and xJust_B29.
std::string TkroDS_pl008a::ConvPartB() {
  ExigirParteB();
  std::string out = "<ide>";
  AppendFieldsXML(out, *fB, CamposIde());
  Run(out, *fB,
      {"tpImp_B21", "tpEmis_B22", "cDV_B23", "tpAmb_B24", "finNFe_B25", "indFinal_B25a", "indPres_B25b",
       "procEmi_B26", "verProc_B27", "dhCont_B28", "xJust_B29"});
  out += ConvPartRef();
  out += "</ide>";
  return out;
}

std::span<const std::string_view> TkroDS_pl008a::CamposIde() const {
  static constexpr std::string_view kCampos[] = {"cUF_B02",      "cNF_B03",   "natOp_B04",   "indPag_B05",
                                                 "mod_B06",      "serie_B07", "nNF_B08",     "dhEmi_B09",
                                                 "dhSaiEnt_B10", "tpNF_B11",  "idDest_B11a", "cMunFG_B12"};
  return kCampos;
}

// Each NREF record gives at most one NFref holding one kind of reference. The kinds are tried in a
// fixed order and each later one only while piece is still empty, so a record with both
// refNFe_BA02 and nCOO_BA23 filled yields refNFe alone. Changing the order of the tests changes
// which kind wins.
std::string TkroDS_pl008a::ConvPartRef() {
  TXmlDataSetNFe& ref = *FindDataSet("NREF");
  std::string out;
  ForEach(ref, [&] {
    std::string piece;
    if (Preenchido(ref, "refNFe_BA02")) Field(piece, ref, "refNFe_BA02");
    if (piece.empty())
      Wrapped(piece, "refNF", [&] {
        Run(piece, ref, {"cUF_BA04", "AAMM_BA05", "CNPJ_BA06", "mod_BA07", "serie_BA08", "nNF_BA09"});
      });
    if (piece.empty())
      Wrapped(piece, "refNFP", [&] {
        Run(piece, ref,
            {"cUF_BA11", "AAMM_BA12", "CNPJ_BA13", "CPF_BA14", "IE_BA15", "mod_BA16", "serie_BA17",
             "nNF_BA18"});
      });
    if (piece.empty()) Field(piece, ref, "refCTe_BA19");
    if (piece.empty())
      Wrapped(piece, "refECF", [&] { Run(piece, ref, {"mod_BA21", "nECF_BA22", "nCOO_BA23"}); });
    // A record that produced no reference adds nothing, not even an empty NFref.
    if (!piece.empty()) Enclosed(out, "NFref", [&] { out += piece; });
  });
  return out;
}

std::string TkroDS_pl008a::ConvPartE() {
  std::string out = "<dest>";
  Run(out, *fE, {"CNPJ_E02", "CPF_E03", "idEstrangeiro_E03a", "xNome_E04"});
  // The schema's address requires its street, number, district and town: an
  // empty one is never valid, so it is left out.
  Wrapped(out, "enderDest", [&] {
    Run(out, *fE,
        {"xLgr_E06", "nro_E07", "xCpl_E08", "xBairro_E09", "cMun_E10", "xMun_E11", "UF_E12", "CEP_E13",
         "cPais_E14", "xPais_E15", "fone_E16"});
  });
  Run(out, *fE, {"indIEDest_E16a", "IE_E17", "ISUF_E18", "IM_E18a", "email_E19"});
  out += "</dest>";
  return out;
}

// Shared by the pickup and delivery places. When the group has data but neither a CNPJ nor a CPF
// was written, an empty CNPJ element is put directly behind the opening tag: <retirada><xLgr>
// becomes <retirada><CNPJ/><xLgr>. A group without data stays an empty string and gets no such
// element.
std::string TkroDS_pl008a::ConvLocal(TXmlDataSetNFe& aGrupo, const char* aTag, TNames aNomes) {
  std::string out;
  Wrapped(out, aTag, [&] { Run(out, aGrupo, aNomes); });
  if (out.empty() || out.find("<CNPJ>") != std::string::npos || out.find("<CPF>") != std::string::npos)
    return out;
  std::string open = std::string("<") + aTag + ">";
  return StringReplace(out, open, open + "<CNPJ/>", TReplaceFlag::ReplaceAll | TReplaceFlag::IgnoreCase);
}

std::string TkroDS_pl008a::ConvPartF() {
  return ConvLocal(*fF, "retirada",
                   {"CNPJ_F02", "CPF_F02a", "xLgr_F03", "nro_F04", "xCpl_F05", "xBairro_F06", "cMun_F07",
                    "xMun_F08", "UF_F09"});
}

std::string TkroDS_pl008a::ConvPartG() {
  return ConvLocal(*fG, "entrega",
                   {"CNPJ_G02", "CPF_G02a", "xLgr_G03", "nro_G04", "xCpl_G05", "xBairro_G06", "cMun_G07",
                    "xMun_G08", "UF_G09"});
}

// ---- items --------------------------------------------------------------------------------

std::string TkroDS_pl008a::ConvPartItens() {
  std::string out;
  // All parts called in this loop read the item on which fH stands, so none of them may move fH.
  ForEach(*fH, [&] {
    AppendParserConverter(out, "<det @h(nItem_H02)>");
    out += ConvPartI();
    // ConvImposto returns only the content of imposto; the tags are added here, which lets an
    // override append a further tax group inside the element.
    out += "<imposto>" + ConvImposto() + "</imposto>";
    out += ConvPartUB();
    out += ConvPartV();
    out += "</det>";
  });
  return out;
}

// Fixed runs of fields alternate with the nested groups, because the schema places NVE between NCM
// and the remaining product fields. What varies by layout comes from CamposProduto and from the
// parts called here. The specific product groups J, K, L, L1 and L2 come last.
std::string TkroDS_pl008a::ConvPartI() {
  std::string out = "<prod>";
  Run(out, *fI, {"cProd_I02", "cEAN_I03", "xProd_I04", "NCM_I05"});
  out += ConvPartNVE();
  AppendFieldsXML(out, *fI, CamposProduto());
  out += ConvDI();
  out += ConvDetExport();
  Run(out, *fI, {"xPed_I60", "nItemPed_I61", "nFCI_I70"});
  out += ConvPartI80();
  out += ConvPartJ();
  out += ConvPartK();
  out += ConvPartL();
  out += ConvPartL1();
  out += ConvPartL2();
  out += "</prod>";
  return out;
}

std::span<const std::string_view> TkroDS_pl008a::CamposProduto() const {
  static constexpr std::string_view kCampos[] = {"EXTIPI_I06",  "CFOP_I08",     "uCom_I09",     "qCom_I10",
                                                 "vUnCom_I10a", "vProd_I11",    "cEANTrib_I12", "uTrib_I13",
                                                 "qTrib_I14",   "vUnTrib_I14a", "vFrete_I15",   "vSeg_I16",
                                                 "vDesc_I17",   "vOutro_I17a",  "indTot_I17b"};
  return kCampos;
}

std::string TkroDS_pl008a::ConvPartNVE() {
  TXmlDataSetNFe& nve = *FindDataSet("NVE");
  std::string out;
  ForEach(nve, [&] {
    if (Preenchido(nve, "NVE_I05a")) Field(out, nve, "NVE_I05a");
  });
  return out;
}

// The frame of comb is common to the layouts: CamposCombustivel supplies the leading fields, and
// AppendEncerrante adds what a layout has after CIDE. Both are called inside the wrapper, so their
// output lands within comb.
std::string TkroDS_pl008a::ConvPartL1() {
  TXmlDataSetNFe& l1 = *FindDataSet("L1");
  std::string out;
  Wrapped(out, "comb", [&] {
    AppendFieldsXML(out, l1, CamposCombustivel());
    Wrapped(out, "CIDE", [&] { Run(out, l1, {"qBCProd_LA08", "vAliqProd_LA09", "vCIDE_LA10"}); });
    AppendEncerrante(out, l1);
  });
  return out;
}

std::span<const std::string_view> TkroDS_pl008a::CamposCombustivel() const {
  static constexpr std::string_view kCampos[] = {"cProdANP_LA02", "pMixGN_LA03", "CODIF_LA04", "qTemp_LA05",
                                                 "UFCons_LA06"};
  return kCampos;
}

std::string TkroDS_pl008a::ConvPartL2() {
  std::string out;
  Field(out, *FindDataSet("L2"), "nRECOPI_LB01");
  return out;
}

// Layout 3.10 writes no PIS or COFINS element for a code without a template.
std::string TkroDS_pl008a::ConvPartQ() { return PISPorCST(*this, false); }

std::string TkroDS_pl008a::ConvPartS() { return COFINSPorCST(*this, false); }

// ConvPartItens places this group behind the closing tag of imposto, so the returned IPI is a
// sibling of the item's taxes and not one of them.
std::string TkroDS_pl008a::ConvPartUB() {
  TXmlDataSetNFe& ub = *FindDataSet("UB");
  std::string out;
  Wrapped(out, "impostoDevol", [&] {
    Field(out, ub, "pDevol_UA02");
    Wrapped(out, "IPI", [&] { Field(out, ub, "vIPIDevol_UA04"); });
  });
  return out;
}

// ---- closing groups ------------------------------------------------------------------------

std::string_view TkroDS_pl008a::ModeloICMSTot() const {
  // The template opens total and closes only ICMSTot, so the code that expands it must write the
  // closing total tag after any further totals.
  return "<total><ICMSTot>@w(vBC_W03)@w(vICMS_W04)@w(vICMSDeson_W04a)@w(vBCST_W05)@w(vST_W06)@w(vProd_W07)"
         "@w(vFrete_W08)@w(vSeg_W09)@w(vDesc_W10)@w(vII_W11)@w(vIPI_W12)@w(vPIS_W13)@w(vCOFINS_W14)"
         "@w(vOutro_W15)@w(vNF_W16)@w(vTotTrib_W16a)</ICMSTot>";
}

std::string TkroDS_pl008a::ConvExporta() {
  std::string out;
  Wrapped(out, "exporta", [&] {
    AppendParserConverter(out, "@z(UFSaidaPais_ZA02)@z(xLocExporta_ZA03)@z(xLocDespacho_ZA04)");
  });
  return out;
}

// ---- pl_008g ----------------------------------------------------------------------------------

void TkroDS_pl008g::AddDataSetsListaItemNFe() {
  // The list is given in full and adds NA, which convPartNA looks up and dereferences.
  AddParts(fPartsNFeItem,
           {"H", "I", "NVE", "J", "K",  "L", "M",  "N",   "NA",        "O",         "P",  "Q",
            "R", "S", "T",   "U", "UB", "V", "DI", "ADI", "DETEXPORT", "EXPORTIND", "L1", "L2"});
}

// CEST_I05c leads the list and so comes directly after the NVE codes that ConvPartI writes before
// it.
std::span<const std::string_view> TkroDS_pl008g::CamposProduto() const {
  static constexpr std::string_view kCampos[] = {"CEST_I05c", "EXTIPI_I06",  "CFOP_I08",     "uCom_I09",
                                                 "qCom_I10",  "vUnCom_I10a", "vProd_I11",    "cEANTrib_I12",
                                                 "uTrib_I13", "qTrib_I14",   "vUnTrib_I14a", "vFrete_I15",
                                                 "vSeg_I16",  "vDesc_I17",   "vOutro_I17a",  "indTot_I17b"};
  return kCampos;
}

// The NA group is appended after the complete tax text of the earlier layout, which makes
// ICMSUFDest the last element inside imposto.
std::string TkroDS_pl008g::ConvImposto() { return TkroDS_pl008f::ConvImposto() + convPartNA(); }

// The field list is asked through CamposICMSUFDest, so a layout with other fields replaces the
// list and keeps this method.
std::string TkroDS_pl008g::convPartNA() {
  TXmlDataSetNFe& na = *FindDataSet("NA");
  std::string out;
  Wrapped(out, "ICMSUFDest", [&] { AppendFieldsXML(out, na, CamposICMSUFDest()); });
  return out;
}

std::span<const std::string_view> TkroDS_pl008g::CamposICMSUFDest() const {
  static constexpr std::string_view kCampos[] = {
      "vBCUFDest_NA03",      "pFCPUFDest_NA05", "pICMSUFDest_NA07", "pICMSInter_NA09",
      "pICMSInterPart_NA11", "vFCPUFDest_NA13", "vICMSUFDest_NA15", "vICMSUFRemet_NA17"};
  return kCampos;
}

// ConvPartL1 calls this after CIDE and inside comb; the pump readings must not be written anywhere
// else.
void TkroDS_pl008g::AppendEncerrante(std::string& out, TXmlDataSetNFe& aL1) {
  Wrapped(out, "encerrante", [&] {
    Run(out, aL1, {"nBico_LA12", "nBomba_LA13", "nTanque_LA14", "vEncIni_LA15", "vEncFin_LA16"});
  });
}

std::string_view TkroDS_pl008g::ModeloICMSTot() const {
  // The three interstate totals W04c, W04e and W04g stand between vICMSDeson and vBCST. As in the
  // earlier template, total is left open for the caller.
  return "<total><ICMSTot>@w(vBC_W03)@w(vICMS_W04)@w(vICMSDeson_W04a)@w(vFCPUFDest_W04c)@w(vICMSUFDest_W04e)"
         "@w(vICMSUFRemet_W04g)@w(vBCST_W05)@w(vST_W06)@w(vProd_W07)@w(vFrete_W08)@w(vSeg_W09)@w(vDesc_W10)"
         "@w(vII_W11)@w(vIPI_W12)@w(vPIS_W13)@w(vCOFINS_W14)@w(vOutro_W15)@w(vNF_W16)@w(vTotTrib_W16a)"
         "</ICMSTot>";
}

}  // namespace kro
