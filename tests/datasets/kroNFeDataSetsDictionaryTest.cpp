// Checks of the shipped field dictionaries against what the writers, the
// converters and the typed model use, and against the official schemas.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datasets/kroXMLDataSetNFe.h"
#include "foundation/kroNFeException.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

// The parameter of the Dictionary tests. The name does three jobs: it picks the dictionary folder,
// is matched against Refs::layouts and becomes the suffix of the test names.
struct Layout {
  const char* name;    // manual version folder
  const char* schema;  // layout schema, relative to the schemas folder
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Layout;
// without it a failing parameter is shown as raw bytes.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }
// Each entry runs all the parameterised tests once more, so a new layout needs its dictionary
// folder, its schema and its own rows in the tables below.
const Layout kLayouts[] = {{"vm60", "PL_009_V4/leiauteNFe_v4.00.xsd"},
                           {"vm50a", "PL_008i2/leiauteNFe_v3.10.xsd"}};

// SourceDir is joined without a separator, so it has to end in one. For "vm60" the result ends in
// Templates/vm60/Conversor/NFeDataSets.xml.
std::string DictionaryOf(const std::string& layout) {
  return test::SourceDir() + "Templates/" + layout + "/Conversor/NFeDataSets.xml";
}

// Splits on any run of white space, so a doubled or trailing blank yields no empty word. The
// tables rely on blanks at the end of a broken literal: without one, the names on either side
// would merge into a single word.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Fields by group as the layout writers, the converters and the typed model
// name them (the PIS and COFINS templates spell theirs in capitals). "*":
// both layouts.
struct Refs {
  // Either "*" or exactly one layout name; a list of names would match nothing and its row would
  // be silently skipped.
  const char* layouts;
  const char* group;
  const char* fields;
};
// A group may have several rows, which add up: for vm50a, group B is checked against the "*" row
// and then against indPag_B05. A field whose suffix differs between layouts needs a row in each,
// as with vICMSDeson_N28a in vm60 and vICMSDeson_N27a in vm50a.
const Refs kRefs[] = {
    {"*", "A", "versao_A02 Id_A03 id_A03"},
    {"*", "B",
     "cUF_B02 cNF_B03 natOp_B04 mod_B06 serie_B07 nNF_B08 dhEmi_B09 dhSaiEnt_B10 tpNF_B11 idDest_B11a "
     "cMunFG_B12 "
     "tpImp_B21 tpEmis_B22 cDV_B23 tpAmb_B24 finNFe_B25 indFinal_B25a indPres_B25b procEmi_B26 verProc_B27 "
     "dhCont_B28 xJust_B29"},
    {"vm50a", "B", "indPag_B05"},
    {"*", "NREF",
     "refNFe_BA02 cUF_BA04 AAMM_BA05 CNPJ_BA06 mod_BA07 serie_BA08 nNF_BA09 cUF_BA11 AAMM_BA12 CNPJ_BA13 "
     "CPF_BA14 "
     "IE_BA15 mod_BA16 serie_BA17 nNF_BA18 refCTe_BA19 mod_BA21 nECF_BA22 nCOO_BA23"},
    {"*", "C",
     "CNPJ_C02 CPF_C02a xNome_C03 xFant_C04 xLgr_C06 nro_C07 xCpl_C08 xBairro_C09 cMun_C10 xMun_C11 UF_C12 "
     "CEP_C13 "
     "cPais_C14 xPais_C15 fone_C16 IE_C17 IEST_C18 IM_C19 CNAE_C20 CRT_C21"},
    {"*", "D",
     "CNPJ_D02 xOrgao_D03 matr_D04 xAgente_D05 fone_D06 UF_D07 nDAR_D08 dEmi_D09 vDAR_D10 repEmi_D11 "
     "dPag_D12"},
    {"*", "E",
     "CNPJ_E02 CPF_E03 idEstrangeiro_E03a xNome_E04 xLgr_E06 nro_E07 xCpl_E08 xBairro_E09 cMun_E10 xMun_E11 "
     "UF_E12 "
     "CEP_E13 cPais_E14 xPais_E15 fone_E16 indIEDest_E16a IE_E17 ISUF_E18 IM_E18a email_E19"},
    {"*", "F", "CNPJ_F02 CPF_F02a xLgr_F03 nro_F04 xCpl_F05 xBairro_F06 cMun_F07 xMun_F08 UF_F09"},
    {"vm60", "F", "xNome_F02b CEP_F10 cPais_F11 xPais_F12 fone_F13 email_F14 IE_F15"},
    {"*", "G", "CNPJ_G02 CPF_G02a xLgr_G03 nro_G04 xCpl_G05 xBairro_G06 cMun_G07 xMun_G08 UF_G09"},
    {"vm60", "G", "xNome_G02b CEP_G10 cPais_G11 xPais_G12 fone_G13 email_G14 IE_G15"},
    {"*", "AUTXML", "CNPJ_GA02 CPF_GA03"},
    {"*", "H", "nItem_H02"},
    {"*", "I",
     "cProd_I02 cEAN_I03 xProd_I04 NCM_I05 CEST_I05c EXTIPI_I06 CFOP_I08 uCom_I09 qCom_I10 vUnCom_I10a "
     "vProd_I11 "
     "cEANTrib_I12 uTrib_I13 qTrib_I14 vUnTrib_I14a vFrete_I15 vSeg_I16 vDesc_I17 vOutro_I17a indTot_I17b "
     "xPed_I60 "
     "nItemPed_I61 nFCI_I70"},
    {"vm60", "I", "indEscala_I05d CNPJFab_I05e cBenef_I05f"},
    {"*", "NVE", "NVE_I05a"},
    {"*", "DI",
     "nDI_I19 dDI_I20 xLocDesemb_I21 UFDesemb_I22 dDesemb_I23 tpViaTransp_I23a vAFRMM_I23b tpIntermedio_I23c "
     "CNPJ_I23d UFTerceiro_I23e cExportador_I24"},
    {"*", "ADI", "nAdicao_I26 nSeqAdic_I27 cFabricante_I28 vDescDI_I29 nDraw_I29a"},
    {"*", "DETEXPORT", "nDraw_I51"},
    {"*", "EXPORTIND", "nRE_I53 chNFe_I54 qExport_I55"},
    {"vm60", "I80", "nLote_I81 qLote_I82 dFab_I83 dVal_I84 cAgreg_I85"},
    {"*", "J",
     "tpOp_J02 chassi_J03 cCor_J04 xCor_J05 pot_J06 cilin_J07 pesoL_J08 pesoB_J09 nSerie_J10 tpComb_J11 "
     "nMotor_J12 "
     "CMT_J13 dist_J14 anoMod_J16 anoFab_J17 tpPint_J18 tpVeic_J19 espVeic_J20 VIN_J21 condVeic_J22 cMod_J23 "
     "cCorDENATRAN_J24 lota_J25 tpRest_J26"},
    {"vm60", "K", "cProdANVISA_K01a xMotivoIsencao_K01b vPMC_K06"},
    {"vm50a", "K", "nLote_K02 qLote_K03 dFab_K04 dVal_K05 vPMC_K06"},
    {"*", "L", "tpArma_L02 nSerie_L03 nCano_L04 descr_L05"},
    {"*", "L1",
     "cProdANP_LA02 CODIF_LA04 qTemp_LA05 UFCons_LA06 qBCProd_LA08 vAliqProd_LA09 vCIDE_LA10 nBico_LA12 "
     "nBomba_LA13 "
     "nTanque_LA14 vEncIni_LA15 vEncFin_LA16"},
    {"vm60", "L1", "descANP_LA03 pGLP_LA03a pGNn_LA03b pGNi_LA03c vPart_LA03d"},
    {"vm50a", "L1", "pMixGN_LA03"},
    {"*", "L2", "nRECOPI_LB01"},
    {"*", "M", "vTotTrib_M02"},
    {"*", "N",
     "orig_N11 CST_N12 CSOSN_N12a modBC_N13 pRedBC_N14 vBC_N15 pICMS_N16 vICMSOp_N16a pDif_N16b "
     "vICMSDif_N16c "
     "vICMS_N17 modBCST_N18 pMVAST_N19 pRedBCST_N20 vBCST_N21 pICMSST_N22 vICMSST_N23 UFST_N24 pBCOp_N25 "
     "vBCSTRet_N26 vICMSSTRet_N27 motDesICMS_N28 pCredSN_N29 vCredICMSSN_N30 vBCSTDest_N31 vICMSSTDest_N32"},
    {"vm60", "N",
     "vBCFCP_N17a pFCP_N17b vFCP_N17c vBCFCPST_N23a pFCPST_N23b vFCPST_N23d pST_N26a vICMSSubstituto_N26b "
     "vBCFCPSTRet_N27a pFCPSTRet_N27b vFCPSTRet_N27d vICMSDeson_N28a pRedBCEfet_N34 vBCEfet_N35 "
     "pICMSEfet_N36 "
     "vICMSEfet_N37"},
    {"vm50a", "N", "vICMSDeson_N27a"},
    {"*", "NA",
     "vBCUFDest_NA03 pFCPUFDest_NA05 pICMSUFDest_NA07 pICMSInter_NA09 pICMSInterPart_NA11 vFCPUFDest_NA13 "
     "vICMSUFDest_NA15 vICMSUFRemet_NA17"},
    {"vm60", "NA", "vBCFCPUFDest_NA04"},
    {"*", "O",
     "CNPJProd_O03 cSelo_O04 qSelo_O05 cEnq_O06 CST_O09 vBC_O10 qUnid_O11 vUnid_O12 pIPI_O13 vIPI_O14"},
    {"vm50a", "O", "clEnq_O02"},
    {"*", "P", "vBC_P02 vDespAdu_P03 vII_P04 vIOF_P05"},
    {"*", "Q", "CST_Q06 VBC_Q07 PPIS_Q08 VPIS_Q09 QBCPROD_Q10 VALIQPROD_Q11"},
    {"*", "R", "vBC_R02 pPIS_R03 qBCProd_R04 vAliqProd_R05 vPIS_R06"},
    {"*", "S", "CST_S06 VBC_S07 PCOFINS_S08 QBCPROD_S09 VALIQPROD_S10 VCOFINS_S11"},
    {"*", "T", "vBC_T02 pCOFINS_T03 qBCProd_T04 vAliqProd_T05 vCOFINS_T06"},
    {"*", "U",
     "vBC_U02 vAliq_U03 vISSQN_U04 cMunFG_U05 cListServ_U06 vDeducao_U07 vOutro_U08 vDescIncond_U09 "
     "vDescCond_U10 "
     "vISSRet_U11 indISS_U12 cServico_U13 cMun_U14 cPais_U15 nProcesso_U16 indIncentivo_U17"},
    {"*", "UB", "pDevol_UA02 vIPIDevol_UA04"},
    {"*", "V", "infAdProd_V01"},
    {"*", "W",
     "vBC_W03 vICMS_W04 vICMSDeson_W04a vFCPUFDest_W04c vICMSUFDest_W04e vICMSUFRemet_W04g vBCST_W05 vST_W06 "
     "vProd_W07 vFrete_W08 vSeg_W09 vDesc_W10 vII_W11 vIPI_W12 vPIS_W13 vCOFINS_W14 vOutro_W15 vNF_W16 "
     "vTotTrib_W16a vServ_W18 vBC_W19 vISS_W20 vPIS_W21 vCOFINS_W22 dCompet_W22a vDeducao_W22b vOutro_W22c "
     "vDescIncond_W22d vDescCond_W22e vISSRet_W22f cRegTrib_W22g vRetPIS_W24 vRetCOFINS_W25 vRetCSLL_W26 "
     "vBCIRRF_W27 vIRRF_W28 vBCRetPrev_W29 vRetPrev_W30"},
    {"vm60", "W", "vFCP_W04h vFCPST_W06a vFCPSTRet_W06b vIPIDevol_W12a"},
    {"*", "X",
     "modFrete_X02 CNPJ_X04 CPF_X05 xNome_X06 IE_X07 xEnder_X08 xMun_X09 UF_X10 vServ_X12 vBCRet_X13 "
     "pICMSRet_X14 "
     "vICMSRet_X15 CFOP_X16 cMunFG_X17 placa_X19 UF_X20 RNTC_X21 vagao_X25a balsa_X25b"},
    {"*", "REBOQUE", "placa_X23 UF_X24 RNTC_X25"},
    {"*", "VOL", "qVol_X27 esp_X28 marca_X29 nVol_X30 pesoL_X31 pesoB_X32"},
    {"*", "LACRE", "nLacre_X34"},
    {"*", "Y", "nFat_Y03 vOrig_Y04 vDesc_Y05 vLiq_Y06"},
    {"*", "DUP", "nDup_Y08 dVenc_Y09 vDup_Y10"},
    {"vm60", "YA01", "vTroco_YA09"},
    {"vm60", "YA", "indPag_YA01b tPag_YA02 vPag_YA03 tpIntegra_YA04a CNPJ_YA05 tBand_YA06 cAut_YA07"},
    {"*", "Z",
     "infAdFisco_Z02 infCpl_Z03 UFSaidaPais_ZA02 xLocExporta_ZA03 xLocDespacho_ZA04 xNEmp_ZB02 xPed_ZB03 "
     "xCont_ZB04"},
    {"*", "OBSCONT", "xCampo_Z05 xTexto_Z06"},
    {"*", "OBSFISCO", "xCampo_Z08 xTexto_Z09"},
    {"*", "PROCREF", "nProc_Z11 indProc_Z12"},
    {"*", "CANA",
     "safra_ZC02 ref_ZC03 qTotMes_ZC07 qTotAnt_ZC08 qTotGer_ZC09 vFor_ZC13 vTotDed_ZC14 vLiqFor_ZC15"},
    {"*", "FORDIA", "dia_ZC05 qtde_ZC06"},
    {"*", "DEDUC", "xDed_ZC11 vDed_ZC12"},
    {"vm60", "ZD", "CNPJ_ZD02 xContato_ZD04 email_ZD05 fone_ZD06 idCSRT_ZD08 hashCSRT_ZD09"},
};

// The note-level and item-level groups of the document classes.
const Refs kLists[] = {
    {"vm60", "note",
     "A B C D E F G AUTXML X W Y YA01 YA Z ZD REBOQUE VOL LACRE PROCREF OBSCONT MANAGER CANA"},
    {"vm60", "item", "H I I80 NVE J K L M N NA O P Q R S T U UB V DI ADI DETEXPORT EXPORTIND L1 L2"},
    {"vm50a", "note", "A B C D E F G AUTXML X W Y Z REBOQUE VOL LACRE PROCREF OBSCONT MANAGER CANA"},
    {"vm50a", "item", "H I NVE J K L M N NA O P Q R S T U UB V DI ADI DETEXPORT EXPORTIND L1 L2"},
    {"*", "parts", "NREF DUP OBSFISCO FORDIA DEDUC"},
};

// Both sides are turned into std::string because == on two char pointers would compare addresses,
// not text.
bool For(const char* layouts, const std::string& layout) {
  return std::string(layouts) == "*" || std::string(layouts) == layout;
}

// Writes values as stored, like the document classes.
class TPlainEngine : public TkroXMLDataSetNFe {
 public:
  void AppendFieldXML(std::string& out, const TXmlFieldNFe& field) override {
    // Whether a field is written at all stays with FieldWritesXML; this override settles just the
    // value, passing it on unconverted so that the tests see what was stored.
    if (FieldWritesXML(field)) AppendFieldNode(out, field, field.AsStringView());
  }
};

// Element names below an element of the official layout schema, in document
// order (named types followed).
class TLayoutSchema {
 public:
  // The loading sits in a void method because ASSERT_NE returns without a value, which a
  // constructor does not allow. A failed load therefore ends Load alone, and the object still gets
  // built.
  explicit TLayoutSchema(const std::string& path) { Load(path); }
  // The nodes held in FComplex belong to these documents, so the documents may be freed only here,
  // when nobody can look a type up any more.
  ~TLayoutSchema() {
    for (xmlDocPtr d : FDocs) xmlFreeDoc(d);
  }

  // Every element name below the element at path ("infNFe/det/prod/DI").
  std::vector<std::string> NamesBelow(const std::string& path) {
    // Paths are relative to the TNFe type, so they start with its child infNFe. If no schema file
    // defined that type, at() throws.
    xmlNodePtr type = FComplex.at("TNFe");
    xmlNodePtr element = nullptr;
    std::istringstream steps(path);
    for (std::string step; std::getline(steps, step, '/');) {
      element = Child(type, step);
      // A step that is not found gives an empty list instead of an exception; the caller has to
      // check for it, or a mistyped path would look like an element without children.
      if (!element) return {};
      // Null for an element of simple type. That needs no check here: Child finds nothing in a
      // null model, and Collect adds nothing for one.
      type = TypeOf(element);
    }
    std::vector<std::string> names;
    Collect(type, names);
    return names;
  }

 private:
  // libxml2 keeps the namespace prefix out of the node name, so xs:element compares as "element".
  // The type check passes over the text and comment nodes between declarations.
  static bool Is(xmlNodePtr n, const char* name) {
    return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST name) == 0;
  }
  static std::string Attr(xmlNodePtr n, const char* name) {
    // The returned string is a copy that the caller must free, so it is moved into s first. A
    // missing attribute comes back null and is reported as an empty string.
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
  }
  void Load(const std::string& path) {
    // NONET keeps libxml2 from fetching anything over the network while it parses.
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr) << path;
    // Stored before the includes are followed, so the destructor frees this document even if a
    // nested one fails to load.
    FDocs.push_back(doc);
    for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
      // The location is taken relative to the including file, not to the working directory. Types
      // of included files land in the same map and can be looked up whichever file uses them.
      if (Is(n, "include")) Load(ExtractFilePath(path) + Attr(n, "schemaLocation"));
      // Registers just the named types directly below the root; a type declared inside an element
      // has no name and is found by TypeOf.
      if (Is(n, "complexType")) FComplex[Attr(n, "name")] = n;
    }
  }
  xmlNodePtr TypeOf(xmlNodePtr element) {
    // An inline type wins, as such an element has no type attribute to look up.
    for (xmlNodePtr c = element->children; c; c = c->next)
      if (Is(c, "complexType")) return c;
    std::string type = Attr(element, "type");
    // Drops a namespace prefix: "p:TX" is looked up as "TX". Without a colon find gives npos, and
    // npos + 1 wraps to 0, so the whole name is kept. Simple types are not in the map and give
    // null.
    auto it = FComplex.find(type.substr(type.find(':') + 1));
    return it == FComplex.end() ? nullptr : it->second;
  }
  // Looks through nested sequences and choices, which leave no trace in a document, but not into
  // other elements. What it returns is therefore a direct child, as each step of a path requires.
  static xmlNodePtr Child(xmlNodePtr model, const std::string& name) {
    if (!model) return nullptr;
    for (xmlNodePtr c = model->children; c; c = c->next) {
      if (Is(c, "element") && Attr(c, "name") == name) return c;
      if (Is(c, "sequence") || Is(c, "choice"))
        if (xmlNodePtr found = Child(c, name)) return found;
    }
    return nullptr;
  }
  // Lists an element before its own content, which is the order of the start tags in a document.
  // The branches of a choice follow one another, so alternatives such as CNPJ and CPF both appear.
  void Collect(xmlNodePtr model, std::vector<std::string>& names) {
    if (!model) return;
    for (xmlNodePtr c = model->children; c; c = c->next) {
      if (Is(c, "sequence") || Is(c, "choice")) Collect(c, names);
      // An element that refers to another declaration carries ref instead of name and is left out
      // together with its content.
      if (Is(c, "element") && !Attr(c, "name").empty()) {
        names.push_back(Attr(c, "name"));
        Collect(TypeOf(c), names);
      }
    }
  }
  std::vector<xmlDocPtr> FDocs;
  // Points into the trees owned by FDocs and is never freed itself.
  std::map<std::string, xmlNodePtr> FComplex;
};

// GoogleTest builds a new fixture for each test, so records and links made in one test do not
// reach the next.
class Dictionary : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    // The host directory is not part of e and would outlive the fixture, which is why TearDown
    // sets it back to empty.
    SetHostDir(::testing::TempDir());
    // A fatal failure in SetUp keeps the test body from running, so no test works on a dictionary
    // that failed to load.
    ASSERT_NO_THROW(e.SetXMLDicionario(DictionaryOf(GetParam().name)));
  }
  void TearDown() override { SetHostDir(""); }
  // Inside the fixture and its tests this name hides the struct Layout.
  std::string Layout() const { return GetParam().name; }
  TPlainEngine e;
};

TEST_P(Dictionary, HoldsEveryFieldInItsGroup) {
  for (const auto& refs : kRefs) {
    if (!For(refs.layouts, Layout())) continue;
    TXmlDataSetNFe* group = nullptr;
    // Has to be a fatal check: the loop below dereferences group.
    ASSERT_NO_THROW(group = e.FindDataSet(refs.group)) << refs.group;
    for (const auto& name : Words(refs.fields)) {
      // Asks the group alone, while the next check asks the whole component. Names repeat between
      // groups up to their suffix, as in vBC_N15 and vBC_O10, so a wrong suffix could lead to
      // another group's field.
      EXPECT_NE(group->FindXmlField(name), nullptr) << refs.group << "." << name;
      // Found through the whole component in the same group: no earlier group holds the name.
      EXPECT_EQ(e.Campo(name)->DataSet(), group) << name;
    }
  }
  for (const auto& list : kLists) {
    if (!For(list.layouts, Layout())) continue;
    // In this table the words are group names, and the group column is merely a label for the
    // failure message.
    for (const auto& name : Words(list.fields)) EXPECT_NO_THROW(e.FindDataSet(name)) << list.group;
  }
  // The groups of one letter the document class keeps.
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_NO_THROW(e.FindDataSet(std::string(1, c)));
}

TEST_P(Dictionary, WrittenFieldsAreVisibleAndTyped) {
  for (const auto& group : e.ListDataSets()) {
    for (TXmlFieldNFe* f : group->XmlFields()) {
      // The record handle and the key that ties a detail to its master are stored as fields but
      // are no part of the note. They must be invisible, and the remaining checks do not apply to
      // them.
      bool bookkeeping = f->FieldName() == "handle" || f->FieldName() == group->XMLKeyField();
      if (bookkeeping) {
        EXPECT_FALSE(f->Visible()) << group->Name() << "." << f->FieldName();
        continue;
      }
      EXPECT_TRUE(f->Visible()) << group->Name() << "." << f->FieldName();
      EXPECT_TRUE(f->TpNode() == "elemento" || f->TpNode() == "atributo")
          << group->Name() << "." << f->FieldName();
      EXPECT_GE(f->Size(), 4) << f->FieldName();  // "NULL" fits everywhere
      // The suffix is what keeps equal element names apart, as in vPIS_W13 and vPIS_W21 of the
      // same group.
      EXPECT_NE(f->FieldName().find('_'), std::string::npos) << f->FieldName();
    }
  }
  // These two go out as XML attributes; the loop above would accept either node type, so they are
  // pinned by name.
  EXPECT_EQ(e.Campo("nItem_H02")->TpNode(), "atributo");
  EXPECT_EQ(e.Campo("xCampo_Z05")->TpNode(), "atributo");
  EXPECT_EQ(e.Campo("xProd_I04")->TamanhoMapeadoDataSet(), 120);
}

TEST_P(Dictionary, LinksResolveAndTheItemChainFollowsItsMaster) {
  for (const auto& group : e.ListDataSets()) {
    // A group without a master source stands on its own and has no link to verify.
    if (group->XMLMasterSource().empty()) continue;
    TXmlDataSetNFe* master = nullptr;
    ASSERT_NO_THROW(master = e.FindDataSet(group->XMLMasterSource())) << group->Name();
    // The master field must exist in the master and the key field in the detail; a misspelling in
    // the dictionary shows up here at either end.
    EXPECT_NE(master->FindField(group->XMLMasterField()), nullptr) << group->Name();
    EXPECT_NE(group->FindField(group->XMLKeyField()), nullptr) << group->Name();
  }
  // The loop above reads just the definitions; the links have to be switched on before Linked and
  // the record movements below mean anything.
  ASSERT_NO_THROW(e.SetActiveMasterSource(true));
  for (const char* detail : {"I", "N", "DI", "ADI", "DETEXPORT", "EXPORTIND", "LACRE"})
    EXPECT_TRUE(e.FindDataSet(detail)->Linked()) << detail;

  // Two items, each with one import declaration and its addition.
  e.Incluir();
  for (const char* item : {"1", "2"}) {
    // Opened from the master down, so each detail has a current master record to belong to; the
    // saving below goes the other way, ADI before DI.
    for (const char* group : {"H", "DI", "ADI"}) e.IncluirPart(group);
    e.Campo("nItem_H02")->SetAsString(item);
    e.Campo("nDI_I19")->SetAsString(std::string("DI") + item);
    e.Campo("nAdicao_I26")->SetAsString(item);
    for (const char* group : {"ADI", "DI"}) e.SalvarPart(group);
  }
  TXmlDataSetNFe* h = e.FindDataSet("H");
  TXmlDataSetNFe* adi = e.FindDataSet("ADI");
  // Only H is moved. Two additions were stored, so a count of 1 shows that ADI is narrowed to the
  // current item and not just positioned.
  h->First();
  EXPECT_EQ(adi->RecordCount(), 1);
  EXPECT_EQ(e.Campo("nAdicao_I26")->AsString(), "1");
  // Moving to the second item must bring its declaration and, through that, its addition along,
  // giving "DI2" and "2".
  h->Next();
  EXPECT_EQ(e.Campo("nDI_I19")->AsString(), "DI2");
  EXPECT_EQ(e.Campo("nAdicao_I26")->AsString(), "2");
}

TEST_P(Dictionary, GroupsWrittenWholeFollowTheSchemaOrder) {
  TLayoutSchema schema(test::SharedFile(std::string("schemas/") + GetParam().schema));
  // Maps each group to the element whose content it writes. V points at the whole det because its
  // field infAdProd sits there directly, beside prod and imposto.
  const std::map<std::string, std::string> whole = {
      {"D", "infNFe/avulsa"},
      {"F", "infNFe/retirada"},
      {"G", "infNFe/entrega"},
      {"AUTXML", "infNFe/autXML"},
      {"DI", "infNFe/det/prod/DI"},
      {"ADI", "infNFe/det/prod/DI/adi"},
      {"DETEXPORT", "infNFe/det/prod/detExport"},
      {"EXPORTIND", "infNFe/det/prod/detExport/exportInd"},
      {"J", "infNFe/det/prod/veicProd"},
      {"K", "infNFe/det/prod/med"},
      {"L", "infNFe/det/prod/arma"},
      {"P", "infNFe/det/imposto/II"},
      {"R", "infNFe/det/imposto/PISST"},
      {"T", "infNFe/det/imposto/COFINSST"},
      {"U", "infNFe/det/imposto/ISSQN"},
      {"V", "infNFe/det"},
      {"REBOQUE", "infNFe/transp/reboque"},
      {"VOL", "infNFe/transp/vol"},
      {"LACRE", "infNFe/transp/vol/lacres"},
      {"PROCREF", "infNFe/infAdic/procRef"},
      {"DEDUC", "infNFe/cana/deduc"},
  };
  e.Incluir();
  // The map yields the names in alphabetical order, so ADI comes before DI; the order of the
  // entries above has no effect.
  for (const auto& [name, path] : whole) {
    std::vector<std::string> order = schema.NamesBelow(path);
    ASSERT_FALSE(order.empty()) << path;
    TXmlDataSetNFe& group = *e.FindDataSet(name);
    // A group already open for input after Incluir is used as it is; one still browsing needs a
    // record before its fields can be set.
    if (group.State() == TDataSetState::dsBrowse) group.Append();
    // Fills alternatives such as CNPJ and CPF together, so the result is no valid note. It serves
    // to show the order of every visible field at once.
    for (TXmlFieldNFe* f : group.XmlFields())
      if (f->Visible()) f->SetAsString("1");
    std::string xml = e.ConvertDataSetParaXML(group);
    // The element names as written, each later in the schema than the one before.
    std::size_t at = 0, position = 0;
    // Counts the tags that were matched, so that a field left out of the XML is noticed too; the
    // order check alone would pass without it.
    int written = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
      std::size_t end = xml.find('>', at);
      // Takes everything between the brackets, so a tag with attributes or a closing slash of its
      // own would not match a schema name.
      std::string tag = xml.substr(at + 1, end - at - 1);
      // Continues behind this tag; otherwise find would return the same bracket for ever.
      at = end;
      if (tag.empty() || tag[0] == '/') continue;
      // Starts one past the previous match, so going back fails. If qVol matches at index 0, esp
      // is sought from 1 on; were esp written first and matched at 1, the search for qVol would
      // start at 2 and miss it.
      auto it = std::find(order.begin() + static_cast<std::ptrdiff_t>(position), order.end(), tag);
      EXPECT_NE(it, order.end()) << name << ": " << tag << " out of order in " << xml;
      // Without a match there is no position to go on from, and each later tag would just repeat
      // the failure.
      if (it == order.end()) break;
      position = static_cast<std::size_t>(it - order.begin()) + 1;
      ++written;
    }
    // The handle is not written, nor is the key field of a group with a master. Of ten fields a
    // linked group must thus write eight and an independent one nine.
    EXPECT_EQ(written, static_cast<int>(group.XmlFields().size()) - (group.XMLMasterSource().empty() ? 1 : 2))
        << name << ": " << xml;
  }
}

TEST_P(Dictionary, RequiredFieldsAreCheckedWithTheSchemaLabel) {
  e.Incluir();
  try {
    // Nothing has been filled in, so Post has to raise, and the field it names must be cUF_B02.
    // FAIL catches the case where it returns normally.
    e.FindDataSet("B")->Post();
    FAIL();
  } catch (const EkroDataSetException& x) {
    EXPECT_EQ(
        x.Message(),
        "O Campo [cUF_B02] referente a [Código da UF do emitente do Documento Fiscal. Utilizar a Tabela do "
        "IBGE.] deve ser preenchido.");
  }
  // The failed Post must leave the record open, as these values go into the same one. 57 is a
  // filled-in value outside those allowed for mod_B06, so the complaint changes from missing to
  // invalid.
  e.Campo("cUF_B02")->SetAsString("35");
  e.Campo("natOp_B04")->SetAsString("Venda");
  e.Campo("mod_B06")->SetAsString("57");
  try {
    e.FindDataSet("B")->Post();
    FAIL();
  } catch (const EkroDataSetException& x) {
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves the label after the bracket free.
    EXPECT_EQ(x.Message().rfind("Conteúdo 57 é inválido para o campo mod_B06 [", 0), 0u) << x.Message();
  }
}

// The generator turns the layout name into the test suffix, such as vm60; GoogleTest accepts only
// letters, digits and underscores there and needs the names to be unique.
INSTANTIATE_TEST_SUITE_P(Layouts, Dictionary, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The committed dictionaries are what the table and the schemas give.
TEST(DictionaryTable, GeneratedFilesMatchTheTable) {
  // On a machine without the interpreter the test is reported as skipped, not as failed.
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  // The single quotes let the paths contain blanks, and 2>&1 puts the script's error output into
  // the same stream as its normal output.
  std::string command = "/usr/bin/python3 '" + test::SourceDir() +
                        "Templates/tools/gera_nfedatasets.py' --check --schemas '" + test::SharedDir() +
                        "schemas' 2>&1";
  // Zero means that the shell ran and the script ended successfully; a script that cannot be
  // started gives another value and fails the test as well.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
}  // namespace kro
