// Notes entered through TkroNFeDataSets in the layouts of schema packages
// pl_006e to pl_006v, written and validated against the official 2.00 schema
// (PL_006u) with libxml2. The infNFe text is wrapped as the schema's root
// element requires: <NFe xmlns="http://www.portalfiscal.inf.br/nfe">, the
// infNFe, then a structurally complete ds:Signature with placeholder values.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "datasets/kroNFeDataSets_pl006.h"
#include "foundation/kroNFeUtils.h"
#include "kroNFeDocumentTestSupport.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

// ---- libxml2 validation, independent of the library under test -------------------

using test::Envelope;

// Empty when valid; otherwise the schema's errors.
std::string Validate(const std::string& xml) {
  // The same PL_006u schema judges each package, whichever one wrote the note, so a note of
  // pl_006e has to satisfy a later schema of the same layout.
  return test::ValidarContraEsquema(xml, test::SharedFile("schemas/PL_006u/nfe_v2.00.xsd"));
}

// The value of attribute name in the first start tag of the text.
std::string AttributeOf(const std::string& xml, const std::string& name) {
  // The leading space keeps a longer attribute name that merely ends in this one from matching.
  // The search runs over the whole text and takes the first hit.
  std::size_t at = xml.find(" " + name + "=\"");
  // An absent attribute gives an empty string, which then shows up as a failed comparison and not
  // as an exception.
  if (at == std::string::npos) return {};
  // Skips the name plus three characters: the space, the equals sign and the opening quote. In
  // <infNFe Id="NFe35"> the match is at 7, and 7 + 2 + 3 = 12 is where NFe35 begins.
  at += name.size() + 3;
  return xml.substr(at, xml.find('"', at) - at);
}

// Plain text search, so the callers include the closing bracket in a tag: "<ICMS>" then counts
// neither <ICMS00> nor <ICMSTot>. Moving on by one character would count overlapping hits too,
// which cannot occur with pieces that have their one "<" at the start.
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// ---- entering notes ---------------------------------------------------------------

using TValores = std::vector<std::pair<const char*, const char*>>;

// manual is the directory under Templates whose dictionary the fixture loads; name is used for the
// test's name and in failure messages.
struct Package {
  TVersaoEsquema versao;
  const char* name;
  const char* manual;
};
void PrintTo(const Package& p, std::ostream* os) { *os << p.name; }

// The dictionary changes from vm40 to vm50 at pl_006m, the same boundary that DicionarioDe uses. A
// package added here needs the directory on its side of that boundary.
const Package kPackages[] = {
    {TVersaoEsquema::pl_006e, "pl_006e", "vm40"}, {TVersaoEsquema::pl_006f, "pl_006f", "vm40"},
    {TVersaoEsquema::pl_006g, "pl_006g", "vm40"}, {TVersaoEsquema::pl_006i, "pl_006i", "vm40"},
    {TVersaoEsquema::pl_006j, "pl_006j", "vm40"}, {TVersaoEsquema::pl_006m, "pl_006m", "vm50"},
    {TVersaoEsquema::pl_006n, "pl_006n", "vm50"}, {TVersaoEsquema::pl_006p, "pl_006p", "vm50"},
    {TVersaoEsquema::pl_006q, "pl_006q", "vm50"}, {TVersaoEsquema::pl_006r, "pl_006r", "vm50"},
    {TVersaoEsquema::pl_006s, "pl_006s", "vm50"}, {TVersaoEsquema::pl_006t, "pl_006t", "vm50"},
    {TVersaoEsquema::pl_006u, "pl_006u", "vm50"}, {TVersaoEsquema::pl_006v, "pl_006v", "vm50"},
};

// Relies on the enumerators being declared in the order of the packages; Has and the
// version-dependent expectations rest on it.
bool Before(TVersaoEsquema a, TVersaoEsquema b) { return static_cast<int>(a) < static_cast<int>(b); }

// Holds the steps shared by the tests. The order they follow is Cabecalho, the note's own groups,
// the items, SalvarItem, Total and Salvar.
class OldLayoutsSchema : public ::testing::TestWithParam<Package> {
 protected:
  void SetUp() override {
    SetHostDir(::testing::TempDir());
    ds.SetVersaoEsquema(GetParam().versao);
    ds.SetXMLDicionario(test::SourceDir() + "Templates/" + GetParam().manual + "/Conversor/NFeDataSets.xml");
  }
  void TearDown() override { SetHostDir(""); }

  // A name that occurs twice is assigned twice and the later value stays. Several items depend on
  // this to start from a common list and then change the code.
  void Set(const TValores& values) {
    for (auto& [name, value] : values) ds.Campo(name)->SetAsString(value);
  }
  // Leaves the new record open and does not save it. A test can therefore add more fields to it,
  // and ends the last record of a note-level group with SalvarPart.
  void Part(const char* group, const TValores& values) {
    ds.IncluirPart(group);
    Set(values);
  }
  // True for the given package itself as well as later ones: with pl_006r it holds for pl_006r,
  // pl_006s and onwards, but not for pl_006q.
  bool Has(TVersaoEsquema from) const { return !Before(GetParam().versao, from); }

  // The header, parties and closing groups that every note here carries.
  void Cabecalho(const char* nNF, const char* tpEmis) {
    // Begins a new note in the same ds. A test may call this more than once, as the conveyance
    // test does, and the earlier note stays in the batch.
    ds.Incluir();
    Set({{"versao_A02", "2.00"},
         {"cUF_B02", "35"},
         {"cNF_B03", "1234"},
         {"natOp_B04", "VENDA"},
         {"indPag_B05", "0"},
         {"mod_B06", "55"},
         {"serie_B07", "1"},
         {"nNF_B08", nNF},
         {"dEmi_B09", "2012-10-15"},
         {"dSaiEnt_B10", "2012-10-16"},
         {"hSaiEnt_B10a", "10:20:30"},
         {"tpNF_B11", "1"},
         {"cMunFG_B12", "3550308"},
         {"tpImp_B21", "1"},
         {"tpEmis_B22", tpEmis},
         {"tpAmb_B24", "2"},
         {"finNFe_B25", "1"},
         {"procEmi_B26", "0"},
         {"verProc_B27", "kro 1.0"}});
    // Emission types other than 1 also get the contingency's time and reason. The std::string is
    // needed because comparing two character pointers would compare addresses.
    if (std::string(tpEmis) != "1")
      Set({{"dhCont_B28", "2012-10-15T09:00:00"}, {"xJust_B29", "Falha de comunicacao com a SEFAZ"}});
    // Values are XML text, so the ampersand in the name is entered already escaped.
    Set({{"CNPJ_C02", "11222333000181"},
         {"xNome_C03", "Emitente &amp; Cia"},
         {"xFant_C04", "Emitente"},
         {"xLgr_C06", "Rua A"},
         {"nro_C07", "10"},
         {"xCpl_C08", "Sala 1"},
         {"xBairro_C09", "Centro"},
         {"cMun_C10", "3550308"},
         {"xMun_C11", "Sao Paulo"},
         {"UF_C12", "SP"},
         {"CEP_C13", "01001000"},
         {"cPais_C14", "1058"},
         {"xPais_C15", "BRASIL"},
         {"fone_C16", "1133334444"},
         {"IE_C17", "111222333444"},
         {"IEST_C18", "111222333445"},
         {"IM_C19", "12345"},
         {"CNAE_C20", "4751201"},
         {"CRT_C21", "3"}});
    // No CNPJ, CPF or IE here: the tests that validate add the recipient's document themselves, by
    // CNPJ or by CPF.
    Set({{"xNome_E04", "Destinatario"},
         {"xLgr_E06", "Rua B"},
         {"nro_E07", "20"},
         {"xBairro_E09", "Bairro"},
         {"cMun_E10", "3304557"},
         {"xMun_E11", "Rio de Janeiro"},
         {"UF_E12", "RJ"},
         {"CEP_E13", "20000000"},
         {"cPais_E14", "1058"},
         {"xPais_E15", "BRASIL"},
         {"fone_E16", "2133334444"},
         {"email_E19", "dest@example.com"}});
    Set({{"modFrete_X02", "0"}});
  }

  // Fixed amounts, not sums of the items entered. That is enough for these tests, since the schema
  // checks the form of the values and not their arithmetic.
  void Total() {
    Set({{"vBC_W03", "100.00"},
         {"vICMS_W04", "18.00"},
         {"vBCST_W05", "0.00"},
         {"vST_W06", "0.00"},
         {"vProd_W07", "100.00"},
         {"vFrete_W08", "0.00"},
         {"vSeg_W09", "0.00"},
         {"vDesc_W10", "0.00"},
         {"vII_W11", "0.00"},
         {"vIPI_W12", "0.00"},
         {"vPIS_W13", "0.00"},
         {"vCOFINS_W14", "0.00"},
         {"vOutro_W15", "0.00"},
         {"vNF_W16", "100.00"}});
    // The total's approximate tax belongs to pl_006r and later; entering it by package is what
    // makes the expected count of vTotTrib vary.
    if (Has(TVersaoEsquema::pl_006r)) Set({{"vTotTrib_W16a", "31.45"}});
  }

  // An item with its product and the taxes of the given values.
  void Item(const char* nItem, const TValores& taxes) {
    // Opens the next item without a SalvarItem for the one before, so the tests call SalvarItem
    // once, after their last item.
    ds.IncluirItem();
    Set({{"nItem_H02", nItem},
         {"cProd_I02", "P1"},
         {"cEAN_I03", ""},
         {"xProd_I04", "Produto"},
         {"NCM_I05", "22030000"},
         {"CFOP_I08", "5102"},
         {"uCom_I09", "UN"},
         {"qCom_I10", "1.0000"},
         {"vUnCom_I10a", "100.00"},
         {"vProd_I11", "100.00"},
         {"cEANTrib_I12", ""},
         {"uTrib_I13", "UN"},
         {"qTrib_I14", "1.0000"},
         {"vUnTrib_I14a", "100.00"},
         {"indTot_I17b", "1"}});
    // Comes last and on the same open item, so the list may hold more than taxes: import,
    // medicine, weapon and fuel fields are passed this way too.
    Set(taxes);
  }

  std::string Salvar() {
    ds.Salvar();
    // Takes the last note of the batch, since one test saves two notes with the same ds and needs
    // the newer one.
    return ds.LoteNFe()[ds.LoteNFe().Count() - 1];
  }

  TkroNFeDataSets ds;
};

// The amounts follow the product's 100.00: 1.65 percent gives 1.65 here, and 7.60 percent gives
// 7.60 for COFINS below.
const TValores kPIS01 = {
    {"CST_Q06", "01"}, {"vBC_Q07", "100.00"}, {"pPIS_Q08", "1.65"}, {"vPIS_Q09", "1.65"}};
const TValores kCOFINS01 = {
    {"CST_S06", "01"}, {"vBC_S07", "100.00"}, {"pCOFINS_S08", "7.60"}, {"vCOFINS_S11", "7.60"}};

// Order matters to the callers. Join({icms00, red, {{"CST_N12", "51"}}}) holds CST_N12 twice, and
// Set leaves it at 51.
TValores Join(std::initializer_list<TValores> parts) {
  TValores all;
  for (const TValores& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every group the writers of these layouts handle, in one note and its
// items, and the ICMS variant each item gets.
TEST_P(OldLayoutsSchema, FullNoteValidates) {
  Cabecalho("101", "1");
  // Five references, each identified by a different set of fields: an access key, a model 01 note,
  // a model 04 note by CPF, another document's key and a receipt's numbers. SalvarPart follows the
  // fifth alone, yet the count below expects all five.
  Part("NREF", {{"refNFe_B13", "35121011222333000181550010000000011000012345"}});
  Part("NREF", {{"cUF_B15", "35"},
                {"AAMM_B16", "1210"},
                {"CNPJ_B17", "11222333000181"},
                {"mod_B18", "01"},
                {"serie_B19", "1"},
                {"nNF_B20", "5"}});
  Part("NREF", {{"cUF_B20b", "35"},
                {"AAMM_B20c", "1210"},
                {"CPF_B20e", "12345678909"},
                {"IE_B20f", "ISENTO"},
                {"mod_B20g", "04"},
                {"serie_B20h", "0"},
                {"nNF_B20ha", "7"}});
  Part("NREF", {{"refCTe_B20i", "35121011222333000181570010000000011000012345"}});
  Part("NREF", {{"mod_B20k", "2D"}, {"nECF_B20l", "1"}, {"nCOO_B20m", "123"}});
  ds.SalvarPart("NREF");
  // The CNPJ is the same as the issuer's in Cabecalho. The key test shows that this field takes
  // part in the access key, so a different value here would change the Id.
  Set({{"CNPJ_D02", "11222333000181"},
       {"xOrgao_D03", "Posto Fiscal"},
       {"matr_D04", "123"},
       {"xAgente_D05", "Agente"},
       {"fone_D06", "1133334444"},
       {"UF_D07", "SP"},
       {"nDAR_D08", "9"},
       {"dEmi_D09", "2012-10-15"},
       {"vDAR_D10", "10.00"},
       {"repEmi_D11", "Reparticao"},
       {"dPag_D12", "2012-10-15"}});
  Set({{"CNPJ_E02", "99888777000100"}, {"IE_E17", "ISENTO"}, {"ISUF_E18", "123456789"}});
  // This address is identified by CPF and the next one by CNPJ, so the note exercises both forms.
  Set({{"CPF_F02a", "12345678909"},
       {"xLgr_F03", "Rua C"},
       {"nro_F04", "1"},
       {"xBairro_F06", "B"},
       {"cMun_F07", "3550308"},
       {"xMun_F08", "Sao Paulo"},
       {"UF_F09", "SP"}});
  Set({{"CNPJ_G02", "99888777000100"},
       {"xLgr_G03", "Rua D"},
       {"nro_G04", "2"},
       {"xCpl_G05", "Fundos"},
       {"xBairro_G06", "B"},
       {"cMun_G07", "3304557"},
       {"xMun_G08", "Rio de Janeiro"},
       {"UF_G09", "RJ"}});

  // 18 percent of 100.00 is 18.00. The list also serves items of other codes, which put their own
  // CST_N12 or CSOSN_N12a after it.
  const TValores icms00 = {{"orig_N11", "0"},     {"CST_N12", "00"},      {"modBC_N13", "3"},
                           {"vBC_N15", "100.00"}, {"pICMS_N16", "18.00"}, {"vICMS_N17", "18.00"}};
  // 100.00 plus 40 percent gives the base 140.00; 18 percent of that is 25.20, less the 18.00 of
  // icms00 leaves 7.20. The reduction of 5.00 is written but does not enter these figures.
  const TValores st = {{"modBCST_N18", "4"},    {"pMVAST_N19", "40.00"},  {"pRedBCST_N20", "5.00"},
                       {"vBCST_N21", "140.00"}, {"pICMSST_N22", "18.00"}, {"vICMSST_N23", "7.20"}};
  // Kept apart from icms00 because ICMS00 is tried without a reduced base, while items 3, 7, 9, 10
  // and 16 add it.
  const TValores red = {{"pRedBC_N14", "10.00"}};
  const TValores tail = Join({kPIS01, kCOFINS01});

  // 1: ICMS00, IPI taxed, II, PIS and COFINS by rate and by ST, import, vehicle.
  Item("1",
       Join({icms00,
             {{"clEnq_O02", "00001"},
              {"CNPJProd_O03", "11222333000181"},
              {"cSelo_O04", "S1"},
              {"qSelo_O05", "1"},
              {"cEnq_O06", "999"},
              {"CST_O09", "50"},
              {"vBC_O10", "100.00"},
              {"pIPI_O13", "10.00"},
              {"vIPI_O14", "10.00"}},
             {{"vBC_P02", "100.00"}, {"vDespAdu_P03", "1.00"}, {"vII_P04", "2.00"}, {"vIOF_P05", "0.50"}},
             tail,
             {{"vBC_R02", "100.00"}, {"pPIS_R03", "1.00"}, {"vPIS_R06", "1.00"}},
             {{"vBC_T02", "100.00"}, {"pCOFINS_T03", "1.00"}, {"vCOFINS_T06", "1.00"}},
             {{"xPed_I30", "PED1"}, {"nItemPed_I31", "1"}, {"infAdProd_V01", "Informacao do item"}},
             {{"nDI_I19", "DI001"},
              {"dDI_I20", "2012-10-01"},
              {"xLocDesemb_I21", "Santos"},
              {"UFDesemb_I22", "SP"},
              {"dDesemb_I23", "2012-10-02"},
              {"cExportador_I24", "EXP1"}},
             {{"nAdicao_I26", "1"}, {"nSeqAdic_I27", "1"}, {"cFabricante_I28", "FAB1"}}}));
  // The first addition came with the item's own values, without IncluirPart; this adds the second,
  // and two adi are expected. It is the one with a discount.
  Part("ADI",
       {{"nAdicao_I26", "1"}, {"nSeqAdic_I27", "2"}, {"cFabricante_I28", "FAB2"}, {"vDescDI_I29", "1.00"}});
  // Item 1 is still open, so the vehicle goes into it. This has to stay above Item("2"), as do the
  // two version-dependent fields below.
  Set({{"tpOp_J02", "1"},      {"chassi_J03", "9BWZZZ377VT004251"},
       {"cCor_J04", "1"},      {"xCor_J05", "Branco"},
       {"pot_J06", "100"},     {"cilin_J07", "1600"},
       {"pesoL_J08", "1000"},  {"pesoB_J09", "1100"},
       {"nSerie_J10", "123"},  {"tpComb_J11", "02"},
       {"nMotor_J12", "M1"},   {"CMT_J13", "1500"},
       {"dist_J14", "2500"},   {"anoMod_J16", "2012"},
       {"anoFab_J17", "2012"}, {"tpPint_J18", "S"},
       {"tpVeic_J19", "06"},   {"espVeic_J20", "1"},
       {"VIN_J21", "N"},       {"condVeic_J22", "1"},
       {"cMod_J23", "123456"}, {"cCorDENATRAN_J24", "01"},
       {"lota_J25", "5"},      {"tpRest_J26", "0"}});
  // With the total's own vTotTrib this makes the two that the count expects from pl_006r on;
  // before that the note must have none.
  if (Has(TVersaoEsquema::pl_006r)) Set({{"vTotTrib_M02", "31.45"}});
  if (Has(TVersaoEsquema::pl_006s)) Set({{"nFCI_I70", "B01F70AF-10BF-4B1F-848C-65FF57F616FE"}});
  // 2: CST 10 shared between UFs, IPI not taxed, PIS and COFINS by quantity, medicines.
  Item(
      "2",
      Join({{{"orig_N11", "0"},
             {"CST_N12", "10"},
             {"modBC_N13", "3"},
             {"vBC_N15", "100.00"},
             {"pICMS_N16", "18.00"},
             {"vICMS_N17", "18.00"},
             {"UFST_N24", "RJ"},
             {"pBCOp_N25", "50.00"}},
            st,
            {{"cEnq_O06", "999"}, {"CST_O09", "53"}},
            {{"CST_Q06", "03"}, {"qBCProd_Q10", "1.0000"}, {"vAliqProd_Q11", "0.1000"}, {"vPIS_Q09", "0.10"}},
            {{"CST_S06", "03"},
             {"qBCProd_S09", "1.0000"},
             {"vAliqProd_S10", "0.1000"},
             {"vCOFINS_S11", "0.10"}},
            {{"nLote_K02", "L1"},
             {"qLote_K03", "1.000"},
             {"dFab_K04", "2012-01-01"},
             {"dVal_K05", "2014-01-01"},
             {"vPMC_K06", "10.00"}}}));
  // Second batch of medicine for item 2, the first having come with the item's values. No
  // SalvarPart follows: the next Item moves on, and both med elements are still expected.
  Part("K", {{"nLote_K02", "L2"},
             {"qLote_K03", "2.000"},
             {"dFab_K04", "2012-02-01"},
             {"dVal_K05", "2014-02-01"},
             {"vPMC_K06", "11.00"}});
  // 3: ICMS20, PIS and COFINS not taxed, weapon.
  Item("3", Join({{{"orig_N11", "0"},
                   {"CST_N12", "20"},
                   {"modBC_N13", "3"},
                   {"vBC_N15", "90.00"},
                   {"pICMS_N16", "18.00"},
                   {"vICMS_N17", "16.20"}},
                  red,
                  {{"CST_Q06", "07"}, {"CST_S06", "07"}},
                  {{"tpArma_L02", "0"}, {"nSerie_L03", "S1"}, {"nCano_L04", "C1"}, {"descr_L05", "Arma"}}}));
  // 4: ICMS30, fuel with CIDE, PIS and COFINS "99".
  Item("4", Join({{{"orig_N11", "0"}, {"CST_N12", "30"}},
                  st,
                  {{"CST_Q06", "99"}, {"vBC_Q07", "100.00"}, {"pPIS_Q08", "1.00"}, {"vPIS_Q09", "1.00"}},
                  {{"CST_S06", "99"},
                   {"qBCProd_S09", "1.0000"},
                   {"vAliqProd_S10", "0.1000"},
                   {"vCOFINS_S11", "0.10"}},
                  {{"cProdANP_L102", "320102001"},
                   {"CODIF_L103", "1"},
                   {"qTemp_L104", "1.0000"},
                   {"UFCons_L120", "SP"},
                   {"qBCProd_L106", "1.0000"},
                   {"vAliqProd_L107", "0.1000"},
                   {"vCIDE_L108", "0.10"}}}));
  // 5 to 10: CST 40 with relief, 41 as retained-ST transfer, 51, 60, 70, 90.
  Item("5",
       Join({{{"orig_N11", "0"}, {"CST_N12", "40"}, {"vICMS_N17", "5.00"}, {"motDesICMS_N28", "1"}}, tail}));
  // The retained and destination ST amounts turn code 41 into ICMSST. Without them the same code
  // gives ICMS40, which the conveyance test checks.
  Item("6", Join({{{"orig_N11", "0"},
                   {"CST_N12", "41"},
                   {"vBCSTRet_N26", "10.00"},
                   {"vICMSSTRet_N27", "1.80"},
                   {"vBCSTDest_N31", "10.00"},
                   {"vICMSSTDest_N32", "1.80"}},
                  tail}));
  // icms00 sets CST_N12 to 00 and the last list changes it to 51, so the code must come after
  // icms00. Items 9 and 10 depend on the same order.
  Item("7", Join({icms00, red, {{"CST_N12", "51"}}, tail}));
  Item("8",
       Join({{{"orig_N11", "0"}, {"CST_N12", "60"}, {"vBCSTRet_N26", "10.00"}, {"vICMSSTRet_N27", "1.80"}},
             tail}));
  Item("9", Join({icms00, red, st, {{"CST_N12", "70"}}, tail}));
  // Code 90 without UFST_N24 gives ICMS90. With that field it would give ICMSPart, as
  // CodeTablesOfThePackage shows.
  Item("10", Join({icms00, red, st, {{"CST_N12", "90"}}, tail}));
  // 11 to 16: simplified regime, CST 00 given too on the first.
  const TValores sn = {{"pCredSN_N29", "1.25"}, {"vCredICMSSN_N30", "1.25"}};
  // 101 carries the credit and no ST, 201 below carries both.
  Item("11", Join({{{"orig_N11", "0"}, {"CSOSN_N12a", "101"}}, sn, tail}));
  // icms00 brings CST 00 along with CSOSN 102. The CSOSN must win: ICMSSN102 is expected once, and
  // ICMS00 stays at the one of item 1.
  Item("12", Join({icms00, {{"CSOSN_N12a", "102"}}, tail}));
  Item("13", Join({{{"orig_N11", "0"}, {"CSOSN_N12a", "201"}}, st, sn, tail}));
  // Code 203 has no element of its own and is expected as ICMSSN202.
  Item("14", Join({{{"orig_N11", "0"}, {"CSOSN_N12a", "203"}}, st, tail}));
  Item("15",
       Join({{{"orig_N11", "0"}, {"CSOSN_N12a", "500"}, {"vBCSTRet_N26", "1.00"}, {"vICMSSTRet_N27", "0.18"}},
             tail}));
  // 900 is given the values of all the groups at once, again with a CST 00 from icms00 that must
  // not count.
  Item("16", Join({icms00, red, st, sn, {{"CSOSN_N12a", "900"}}, tail}));
  // 17: a service, with ISSQN instead of ICMS.
  Item("17", Join({{{"vBC_U02", "100.00"},
                    {"vAliq_U03", "5.00"},
                    {"vISSQN_U04", "5.00"},
                    {"cMunFG_U05", "3550308"},
                    {"cListServ_U06", "1401"},
                    {"cSitTrib_U07", "N"}},
                   tail}));
  // Ends item 17, the last one, before the note's totals are entered.
  ds.SalvarItem();

  Total();
  // Totals of services and withheld taxes. The 5.00 of vISS is item 17's tax, 5 percent of its
  // 100.00.
  Set({{"vServ_W18", "100.00"},
       {"vBC_W19", "100.00"},
       {"vISS_W20", "5.00"},
       {"vPIS_W21", "1.65"},
       {"vCOFINS_W22", "7.60"},
       {"vRetPIS_W24", "1.00"},
       {"vRetCOFINS_W25", "1.00"},
       {"vRetCSLL_W26", "1.00"},
       {"vBCIRRF_W27", "100.00"},
       {"vIRRF_W28", "1.50"},
       {"vBCRetPrev_W29", "100.00"},
       {"vRetPrev_W30", "11.00"}});
  // The withheld ICMS on freight is 12 percent of 10.00, hence 1.20. A road vehicle is used here;
  // wagon and ferry have a note each in the next test.
  Set({{"CNPJ_X04", "55666777000188"},
       {"xNome_X06", "Transportadora"},
       {"IE_X07", "ISENTO"},
       {"xEnder_X08", "Rua T"},
       {"xMun_X09", "Campinas"},
       {"UF_X10", "SP"},
       {"vServ_X12", "10.00"},
       {"vBCRet_X13", "10.00"},
       {"pICMSRet_X14", "12.00"},
       {"vICMSRet_X15", "1.20"},
       {"CFOP_X16", "5352"},
       {"cMunFG_X17", "3550308"},
       {"placa_X19", "ABC1234"},
       {"UF_X20", "SP"},
       {"RNTC_X21", "123"}});
  // The first trailer is filled by a plain Set and the second is added as a part, which makes the
  // two reboque elements counted below.
  Set({{"placa_X23", "DEF5678"}, {"UF_X24", "SP"}});
  Part("REBOQUE", {{"placa_X23", "GHI9012"}, {"UF_X24", "MG"}, {"RNTC_X25", "456"}});
  ds.SalvarPart("REBOQUE");
  Set({{"qVol_X27", "2"},
       {"esp_X28", "CAIXA"},
       {"marca_X29", "M"},
       {"nVol_X30", "1"},
       {"pesoL_X31", "1.000"},
       {"pesoB_X32", "1.100"},
       {"nLacre_X34", "L1"}});
  // The second seal is added and saved while the first volume is current. It must come before
  // Part("VOL"), which moves on to another volume.
  Part("LACRE", {{"nLacre_X34", "L2"}});
  ds.SalvarPart("LACRE");
  Part("VOL", {{"qVol_X27", "1"}, {"esp_X28", "PALETE"}});
  ds.SalvarPart("VOL");
  Set({{"nFat_Y03", "F1"}, {"vOrig_Y04", "100.00"}, {"vDesc_Y05", "1.00"}, {"vLiq_Y06", "100.00"}});
  // Bills have their own calls in place of IncluirPart. The two of 50.00 add up to the net 100.00
  // of the invoice.
  ds.IncluirCobranca();
  Set({{"nDup_Y08", "1"}, {"dVenc_Y09", "2012-11-15"}, {"vDup_Y10", "50.00"}});
  ds.IncluirCobranca();
  Set({{"nDup_Y08", "2"}, {"dVenc_Y09", "2012-12-15"}, {"vDup_Y10", "50.00"}});
  ds.SalvarCobranca();
  Set({{"infAdFisco_Z02", "Fisco"},
       {"infCpl_Z03", "Complementar"},
       {"UFEmbarq_ZA02", "SP"},
       {"xLocEmbarq_ZA03", "Santos"},
       {"xNEmp_ZB02", "E1"},
       {"xPed_ZB03", "P1"},
       {"xCont_ZB04", "C1"}});
  Set({{"xCampo_Z05", "Campo"}, {"xTexto_Z06", "Texto"}, {"nProc_Z11", "123"}, {"indProc_Z12", "0"}});
  Part("OBSFISCO", {{"xCampo_Z08", "CampoF"}, {"xTexto_Z09", "TextoF"}});
  ds.SalvarPart("OBSFISCO");
  // The figures agree with the records that follow: two days of 10 give the month's 20, and 100.00
  // less the deduction of 10.00 leaves 90.00.
  Set({{"safra_ZC02", "2011/2012"},
       {"ref_ZC03", "10/2012"},
       {"qTotMes_ZC07", "20.0000000000"},
       {"qTotAnt_ZC08", "0.0000000000"},
       {"qTotGer_ZC09", "20.0000000000"},
       {"vFor_ZC13", "100.00"},
       {"vTotDed_ZC14", "10.00"},
       {"vLiqFor_ZC15", "90.00"}});
  // The day is expected as an attribute of forDia and not as a child element, which is why the
  // count below looks for the whole start tag.
  Part("FORDIA", {{"dia_ZC05", "1"}, {"qtde_ZC06", "10.0000000000"}});
  Part("FORDIA", {{"dia_ZC05", "2"}, {"qtde_ZC06", "10.0000000000"}});
  ds.SalvarPart("FORDIA");
  Part("DEDUC", {{"xDed_ZC11", "Taxa"}, {"vDed_ZC12", "10.00"}});
  ds.SalvarPart("DEDUC");

  std::string xml = Salvar();
  std::string id = AttributeOf(xml, "Id");
  // An empty string means valid; on failure the schema's messages are shown together with the
  // note.
  EXPECT_EQ(Validate(Envelope(xml, id)), "") << xml;

  // One ICMS variant per item, as the codes choose.
  const char* expected[] = {"ICMS00",    "ICMSPart",  "ICMS20",    "ICMS30",   "ICMS40",    "ICMSST",
                            "ICMS51",    "ICMS60",    "ICMS70",    "ICMS90",   "ICMSSN101", "ICMSSN102",
                            "ICMSSN201", "ICMSSN202", "ICMSSN500", "ICMSSN900"};
  // Exactly one of each shows that no item fell into another's variant. ICMS40, for instance, must
  // come from item 5 and not from item 6, whose code 41 goes to ICMSST.
  for (const char* e : expected) EXPECT_EQ(Count(xml, std::string("<") + e + ">"), 1u) << e;
  // Seventeen items but sixteen ICMS groups, because item 17 is a service and has ISSQN instead.
  EXPECT_EQ(Count(xml, "<ICMS>"), 16u);
  EXPECT_EQ(Count(xml, "<NFref>"), 5u);
  EXPECT_EQ(Count(xml, "<adi>"), 2u);
  EXPECT_EQ(Count(xml, "<med>"), 2u);
  EXPECT_EQ(Count(xml, "<reboque>"), 2u);
  EXPECT_EQ(Count(xml, "<vol>"), 2u);
  EXPECT_EQ(Count(xml, "<lacres>"), 2u);
  EXPECT_EQ(Count(xml, "<forDia dia=\"1\">"), 1u);
  EXPECT_EQ(Count(xml, "<vTotTrib>"), Has(TVersaoEsquema::pl_006r) ? 2u : 0u);
  EXPECT_EQ(Count(xml, "<nFCI>"), Has(TVersaoEsquema::pl_006s) ? 1u : 0u);
  // pl_006e and pl_006f write PIS "99" and COFINS "99" only; the later
  // packages take every "Outr" code.
  EXPECT_EQ(Count(xml, "<PISNT>"), 1u);
}

// The transport's wagon and ferry, each the only conveyance of its note, a
// recipient by CPF, and an issue in contingency.
TEST_P(OldLayoutsSchema, WagonFerryAndContingencyValidate) {
  // Both notes are entered in the same ds, so the second pass also shows that nothing of the first
  // note's item reaches the second.
  for (const char* conveyance : {"vagao_X25a", "balsa_X25b"}) {
    Cabecalho("102", "3");
    // The name of the field varies with the loop. Here the recipient has a CPF and its IE is
    // entered empty, unlike the full note with a CNPJ and ISENTO.
    Set({{"CPF_E03", "12345678909"}, {"IE_E17", ""}, {conveyance, "V1"}});
    Item("1", Join({{{"orig_N11", "0"}, {"CST_N12", "41"}, {"vICMS_N17", "1.00"}, {"motDesICMS_N28", "7"}},
                    kPIS01,
                    kCOFINS01}));
    ds.SalvarItem();
    Total();
    std::string xml = Salvar();
    EXPECT_EQ(Validate(Envelope(xml, AttributeOf(xml, "Id"))), "") << xml;
    // Code 41 with a relief reason shares the ICMS40 element with code 40.
    EXPECT_EQ(Count(xml, "<ICMS40>"), 1u) << "CST 41 without retained ST";
    // Groups in which nothing was entered, here sugar cane and billing, must be left out entirely.
    EXPECT_EQ(Count(xml, "<cana>"), 0u);
    EXPECT_EQ(Count(xml, "<cobr>"), 0u);
    // The item's approximate tax is not given: only the total's is written.
    EXPECT_EQ(Count(xml, "<vTotTrib>"), Has(TVersaoEsquema::pl_006r) ? 1u : 0u);
  }
}

// CST 90 shares the ICMS between UFs only with the UF of the ST; CST 00
// stays ICMS00 with it. PIS and COFINS code 50 has a template from pl_006g
// on; pl_006e and pl_006f write the empty elements of their tables, which
// the later 2.00 schema rejects.
TEST_P(OldLayoutsSchema, CodeTablesOfThePackage) {
  Cabecalho("103", "1");
  Set({{"CNPJ_E02", "99888777000100"}});
  // Holds no CST_N12, so each item has to add its own. UFST_N24 is in this common list and reaches
  // both items; the code decides whether it counts.
  const TValores icms = {{"orig_N11", "0"},      {"modBC_N13", "3"},    {"vBC_N15", "10.00"},
                         {"pICMS_N16", "18.00"}, {"vICMS_N17", "1.80"}, {"UFST_N24", "RJ"}};
  // 18 percent of 14.00 is 2.52, less the 1.80 above leaves 0.72. pBCOp is here, so the item with
  // code 90 gets it and the one with 00 does not.
  const TValores st = {{"modBCST_N18", "4"},
                       {"vBCST_N21", "14.00"},
                       {"pICMSST_N22", "18.00"},
                       {"vICMSST_N23", "0.72"},
                       {"pBCOp_N25", "50.00"}};
  // Covers COFINS as well as PIS, both with code 50. 1.65 percent of 10.00 is 0.165, entered as
  // 0.17.
  const TValores pis = {{"CST_Q06", "50"},       {"vBC_Q07", "10.00"},   {"pPIS_Q08", "1.65"},
                        {"vPIS_Q09", "0.17"},    {"CST_S06", "50"},      {"vBC_S07", "10.00"},
                        {"pCOFINS_S08", "7.60"}, {"vCOFINS_S11", "0.76"}};
  Item("1", Join({icms, st, {{"CST_N12", "90"}}, pis}));
  Item("2", Join({icms, {{"CST_N12", "00"}}, pis}));
  ds.SalvarItem();
  Total();
  std::string xml = Salvar();
  EXPECT_EQ(Count(xml, "<ICMSPart>"), 1u);
  EXPECT_EQ(Count(xml, "<ICMS00>"), 1u);
  // Both items were given the UF, but it is written once: ICMS00 leaves it out.
  EXPECT_EQ(Count(xml, "<UFST>"), 1u);
  // Two of each are expected, one per item. The PIS text is matched whole, so the order of its
  // fields and the absence of quantity fields are checked too.
  if (Has(TVersaoEsquema::pl_006g)) {
    EXPECT_EQ(
        Count(xml, "<PISOutr><CST>50</CST><vBC>10.00</vBC><pPIS>1.65</pPIS><vPIS>0.17</vPIS></PISOutr>"), 2u);
    EXPECT_EQ(Count(xml, "<COFINSOutr><CST>50</CST>"), 2u);
    EXPECT_EQ(Validate(Envelope(xml, AttributeOf(xml, "Id"))), "") << xml;
  } else {
    // These two packages write the element with no content, and the note is not validated in this
    // branch.
    EXPECT_EQ(Count(xml, "<PIS></PIS>"), 2u);
    EXPECT_EQ(Count(xml, "<COFINS></COFINS>"), 2u);
  }
}

// The key has the emission type and an 8-digit numeric code, computed from
// the fields as entered; the stored code and check digit follow it.
TEST_P(OldLayoutsSchema, KeyMatchesCalculaChave) {
  Cabecalho("4321", "2");
  // Replaces the 1234 of Cabecalho and gives three candidates for the issuer's number: CNPJ_C02
  // from the header, CPF_C02a and CNPJ_D02. The expected key is built with CNPJ_D02, so that one
  // must take precedence. The note is not validated here.
  Set({{"cNF_B03", "765"}, {"CNPJ_D02", "44555666000177"}, {"CPF_C02a", "12345678909"}});
  Item("1", Join({{{"orig_N11", "0"}, {"CST_N12", "50"}}, kPIS01, kCOFINS01}));
  ds.SalvarItem();
  Total();
  std::string xml = Salvar();
  // Emission type 2 stands between number and code: 35, 1210, the CNPJ, 55, 001, 000004321, 2 and
  // 00000765 make 43 digits, and the check digit is the 44th.
  std::string chave = CalculaChave("2012-10-15", "35", "44555666000177", "55", "1", "4321", "2", "765");
  EXPECT_EQ(AttributeOf(xml, "Id"), "NFe" + chave);
  EXPECT_NE(xml.find("<cNF>00000765</cNF>"), std::string::npos) << xml;
  // substr(43) is the last character of the 44-digit key, the check digit.
  EXPECT_NE(xml.find("<cDV>" + chave.substr(43) + "</cDV>"), std::string::npos) << xml;
  // Not just the XML changes: after saving, the field itself holds the padded code in place of the
  // 765 entered.
  EXPECT_EQ(ds.Campo("cNF_B03")->AsString(), "00000765");
}

// Each test runs once per package and carries the package's name, so a failure tells at once which
// layout broke.
INSTANTIATE_TEST_SUITE_P(Packages, OldLayoutsSchema, ::testing::ValuesIn(kPackages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro
