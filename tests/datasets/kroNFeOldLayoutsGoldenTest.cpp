// Notes of the layout-1.10 packages pl_005a to pl_005f entered through
// TkroNFeDataSets and compared with the XML expected of each package. No
// schema package of layout 1.10 is at hand, so the expected texts are written
// out here, element by element.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "datasets/kroNFeDataSets_pl006.h"
#include "foundation/kroNFeUtils.h"
#include "kroTestSupport.h"

namespace kro {
namespace {

using TValores = std::vector<std::pair<const char*, const char*>>;

// dEmi 2009-05-10, cUF 35, CNPJ 11222333000181, mod 55, serie 1, nNF 7,
// cNF 123: nine digits of numeric code and no emission type.
const char kChave[] = "35090511222333000181550010000000070000001238";

// Text before the case-specific part of the expected note, shared by every case. Some of it
// differs from what is entered: cNF is typed as 123 and written with nine digits as 000000123, and
// cDV 8 is the last digit of the key in Id. The recipient's IE, cEAN and cEANTrib are not entered
// at all, yet are expected as empty elements.
const char kAbertura[] =
    "<infNFe Id=\"NFe35090511222333000181550010000000070000001238\" versao=\"1.10\">"
    "<ide><cUF>35</cUF><cNF>000000123</cNF><natOp>VENDA</natOp><indPag>0</indPag><mod>55</mod>"
    "<serie>1</serie><nNF>7</nNF><dEmi>2009-05-10</dEmi><tpNF>1</tpNF><cMunFG>3550308</cMunFG>"
    "<NFref><refNFe>35090411222333000181550010000000061000000010</refNFe></NFref>"
    "<NFref><refNF><cUF>35</cUF><AAMM>0904</AAMM><CNPJ>11222333000181</CNPJ><mod>01</mod><serie>2</serie>"
    "<nNF>3</nNF></refNF></NFref>"
    "<tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>8</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe><procEmi>0</procEmi>"
    "<verProc>v1</verProc></ide>"
    "<emit><CNPJ>11222333000181</CNPJ><xNome>Emit</xNome><enderEmit><xLgr>R</xLgr><nro>1</nro>"
    "<xBairro>B</xBairro><cMun>3550308</cMun><xMun>SP</xMun><UF>SP</UF></enderEmit><IE>ISENTO</IE></emit>"
    "<dest><CNPJ>99888777000100</CNPJ><xNome>Dest</xNome><enderDest><xLgr>S</xLgr><nro>2</nro>"
    "<xBairro>C</xBairro><cMun>3304557</cMun><xMun>RJ</xMun><UF>RJ</UF></enderDest><IE></IE></dest>"
    "<det nItem=\"1\"><prod><cProd>A</cProd><cEAN></cEAN><xProd>Prod</xProd><genero>22</genero>"
    "<CFOP>5102</CFOP><uCom>UN</uCom><qCom>1</qCom><vUnCom>10</vUnCom><vProd>10.00</vProd>"
    "<cEANTrib></cEANTrib><uTrib>UN</uTrib><qTrib>1</qTrib><vUnTrib>10</vUnTrib>";

// Starts at the close of det, so a case holds exactly one item. Of the totals, vNF alone is
// entered and alone is expected; the other totals are left out rather than written empty like the
// IE in kAbertura.
const char kFechamento[] =
    "</det><total><ICMSTot><vNF>10.00</vNF></ICMSTot></total><transp><modFrete>1</modFrete></transp>"
    "</infNFe>";

// One package with the item fields to enter and the XML they must give. The pointers are stored as
// they are, so the texts must outlive the tests; string literals do. Since kAbertura leaves prod
// open, expected has to close it and then carry the whole imposto element.
struct Case {
  const char* name;
  TVersaoEsquema versao;
  TValores item;         // the item's fuel and tax fields
  const char* expected;  // from </vUnTrib> up to </det>
};
// googletest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// modBC is given although not each package writes it for code 41: pl_005a puts it inside ICMS40,
// while pl_005c and later drop it. The same input thereby tells the two behaviours apart.
const TValores kCST41 = {{"orig_N11", "0"}, {"CST_N12", "41"}, {"modBC_N13", "3"}};
const TValores kCST90 = {{"orig_N11", "0"},       {"CST_N12", "90"},   {"modBC_N13", "3"},
                         {"pRedBC_N14", "10.00"}, {"vBC_N15", "9.00"}, {"pICMS_N16", "18.00"},
                         {"vICMS_N17", "1.62"}};
// The first three values make cProdANP and the fuel's own ICMS, whose element is named ICMS in
// pl_005a and ICMSComb in pl_005c. The last two go into ICMSCons in both.
const TValores kComb = {{"cProdANP_L102", "1"},
                        {"vBCICMS_L110", "1.00"},
                        {"vICMS_L111", "0.18"},
                        {"vBCICMSSTCons_L118", "2.00"},
                        {"UFcons_L120", "MG"}};

// Appends the lists in the order given and keeps repeated names; Set would then assign such a
// field twice and the later value would stay. kCases calls this while the program's globals are
// being initialised, so the lists it joins must be defined above kCases in this file.
TValores Join(std::initializer_list<TValores> parts) {
  TValores all;
  for (const TValores& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Gives PIS and COFINS the same code and no amounts, which is why the expected PIS and COFINS
// elements hold a CST and nothing else.
TValores PisCofins(const char* cst) { return {{"CST_Q06", cst}, {"CST_S06", cst}}; }

// Read the cases in pairs to see what a package changes. Code 50, for example, gives an empty PIS
// in pl_005d but PISOutr in pl_005f, and code 41 keeps modBC in pl_005a but loses it in pl_005c.
const Case kCases[] = {
    // The base layout writes the whole ICMS group inside the element of the
    // code, and the fuel's own ICMS as ICMS.
    {"pl_005a_CST41", TVersaoEsquema::pl_005a, Join({kCST41, kComb, PisCofins("04")}),
     "<comb><cProdANP>1</cProdANP><ICMS><vBCICMS>1.00</vBCICMS><vICMS>0.18</vICMS></ICMS>"
     "<ICMSCons><vBCICMSSTCons>2.00</vBCICMSSTCons><UFcons>MG</UFcons></ICMSCons></comb></prod>"
     "<imposto><ICMS><ICMS40><orig>0</orig><CST>41</CST><modBC>3</modBC></ICMS40></ICMS>"
     "<PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSNT><CST>04</CST></COFINSNT></COFINS></imposto>"},
    {"pl_005b_CST90", TVersaoEsquema::pl_005b, Join({kCST90, PisCofins("01")}),
     "</prod><imposto><ICMS><ICMS90><orig>0</orig><CST>90</CST><modBC>3</modBC><pRedBC>10.00</pRedBC>"
     "<vBC>9.00</vBC><pICMS>18.00</pICMS><vICMS>1.62</vICMS></ICMS90></ICMS>"
     "<PIS><PISAliq><CST>01</CST></PISAliq></PIS><COFINS><COFINSAliq><CST>01</CST></COFINSAliq></COFINS>"
     "</imposto>"},
    // From pl_005c each code writes its own fields, and the fuel's ICMS is ICMSComb.
    {"pl_005c_CST41", TVersaoEsquema::pl_005c, Join({kCST41, kComb, PisCofins("04")}),
     "<comb><cProdANP>1</cProdANP><ICMSComb><vBCICMS>1.00</vBCICMS><vICMS>0.18</vICMS></ICMSComb>"
     "<ICMSCons><vBCICMSSTCons>2.00</vBCICMSSTCons><UFcons>MG</UFcons></ICMSCons></comb></prod>"
     "<imposto><ICMS><ICMS40><orig>0</orig><CST>41</CST></ICMS40></ICMS>"
     "<PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSNT><CST>04</CST></COFINSNT></COFINS></imposto>"},
    {"pl_005d_CST90", TVersaoEsquema::pl_005d, Join({kCST90, PisCofins("99")}),
     "</prod><imposto><ICMS><ICMS90><orig>0</orig><CST>90</CST><modBC>3</modBC><vBC>9.00</vBC>"
     "<pRedBC>10.00</pRedBC><pICMS>18.00</pICMS><vICMS>1.62</vICMS></ICMS90></ICMS>"
     "<PIS><PISOutr><CST>99</CST></PISOutr></PIS><COFINS><COFINSOutr><CST>99</CST></COFINSOutr></COFINS>"
     "</imposto>"},
    // An unknown code leaves the ICMS, PIS and COFINS elements empty.
    {"pl_005d_PIS50", TVersaoEsquema::pl_005d,
     Join({{{"orig_N11", "0"}, {"CST_N12", "02"}}, PisCofins("50")}),
     "</prod><imposto><ICMS></ICMS><PIS></PIS><COFINS></COFINS></imposto>"},
    // pl_005f: the contributions codes.
    {"pl_005f_PIS50", TVersaoEsquema::pl_005f, Join({kCST41, PisCofins("50")}),
     "</prod><imposto><ICMS><ICMS40><orig>0</orig><CST>41</CST></ICMS40></ICMS>"
     "<PIS><PISOutr><CST>50</CST></PISOutr></PIS><COFINS><COFINSOutr><CST>50</CST></COFINSOutr></COFINS>"
     "</imposto>"},
    {"pl_005f_PIS05", TVersaoEsquema::pl_005f, Join({kCST41, PisCofins("05")}),
     "</prod><imposto><ICMS><ICMS40><orig>0</orig><CST>41</CST></ICMS40></ICMS>"
     "<PIS><PISNT><CST>05</CST></PISNT></PIS><COFINS><COFINSNT><CST>05</CST></COFINSNT></COFINS></imposto>"},
    // Import declaration and vehicle of layout 1.10, written whole in the
    // order of that layout.
    {"pl_005d_DI_veicProd", TVersaoEsquema::pl_005d,
     Join({{{"nDI_I19", "DI1"},
            {"dDI_I20", "2009-05-01"},
            {"xLocDesemb_I21", "Santos"},
            {"UFDesemb_I22", "SP"},
            {"dDesemb_I23", "2009-05-02"},
            {"cExportador_I24", "X"},
            {"nAdicao_I26", "1"},
            {"nSeqAdic_I27", "1"},
            {"cFabricante_I28", "F"},
            {"tpOp_J02", "1"},
            {"chassi_J03", "9BWZZZ377VT004251"},
            {"pot_J06", "100"},
            {"CM_J07", "1600"},
            {"CMKG_J13", "1500"},
            {"RENAVAM_J15", "123"},
            {"anoMod_J16", "2009"},
            {"cMod_J23", "1"}},
           kCST41,
           PisCofins("04")}),
     "<DI><nDI>DI1</nDI><dDI>2009-05-01</dDI><xLocDesemb>Santos</xLocDesemb><UFDesemb>SP</UFDesemb>"
     "<dDesemb>2009-05-02</dDesemb><cExportador>X</cExportador><adi><nAdicao>1</nAdicao><nSeqAdic>1</"
     "nSeqAdic>"
     "<cFabricante>F</cFabricante></adi></DI><veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi>"
     "<pot>100</pot><CM>1600</CM><CMKG>1500</CMKG><RENAVAM>123</RENAVAM><anoMod>2009</anoMod><cMod>1</cMod>"
     "</veicProd></prod><imposto><ICMS><ICMS40><orig>0</orig><CST>41</CST></ICMS40></ICMS>"
     "<PIS><PISNT><CST>04</CST></PISNT></PIS><COFINS><COFINSNT><CST>04</CST></COFINSNT></COFINS></imposto>"},
};

// googletest builds a new fixture object for each case, so ds starts without notes and the saved
// one is at index 0.
class OldLayoutsGolden : public ::testing::TestWithParam<Case> {
 protected:
  // The host directory is set through a free function and so outlives the fixture; TearDown sets
  // it again, and runs even when an assertion has ended the test early.
  void SetUp() override { SetHostDir(::testing::TempDir()); }
  void TearDown() override { SetHostDir(""); }
  // Assigns in list order. A name alone does not say which record is meant: the IncluirPart or
  // IncluirItem called before decides whether the values land in the first or second reference, or
  // in the item.
  void Set(const TValores& values) {
    for (auto& [name, value] : values) ds.Campo(name)->SetAsString(value);
  }
  TkroNFeDataSets ds;
};

TEST_P(OldLayoutsGolden, WritesTheExpectedNote) {
  ds.SetVersaoEsquema(GetParam().versao);
  // One dictionary serves all the cases, so differences between their outputs come from the
  // package chosen above and from the item's fields.
  ds.SetXMLDicionario(test::SourceDir() + "Templates/vm30/Conversor/NFeDataSets.xml");
  ds.Incluir();
  // Numbers are entered without padding, as a user would type them; the expected text shows which
  // are padded on writing (cNF) and which stay as typed (serie, nNF).
  Set({{"versao_A02", "1.10"},
       {"cUF_B02", "35"},
       {"cNF_B03", "123"},
       {"natOp_B04", "VENDA"},
       {"indPag_B05", "0"},
       {"mod_B06", "55"},
       {"serie_B07", "1"},
       {"nNF_B08", "7"},
       {"dEmi_B09", "2009-05-10"},
       {"tpNF_B11", "1"},
       {"cMunFG_B12", "3550308"},
       {"tpImp_B21", "1"},
       {"tpEmis_B22", "1"},
       {"tpAmb_B24", "2"},
       {"finNFe_B25", "1"},
       {"procEmi_B26", "0"},
       {"verProc_B27", "v1"}});
  // Two references of different kinds, the first by access key and the second by the data of a
  // model 01 note. The second IncluirPart comes without a save of the first, and both are expected
  // in the XML; SalvarPart then ends the last one.
  ds.IncluirPart("NREF");
  Set({{"refNFe_B13", "35090411222333000181550010000000061000000010"}});
  ds.IncluirPart("NREF");
  Set({{"cUF_B15", "35"},
       {"AAMM_B16", "0904"},
       {"CNPJ_B17", "11222333000181"},
       {"mod_B18", "01"},
       {"serie_B19", "2"},
       {"nNF_B20", "3"}});
  ds.SalvarPart("NREF");
  Set({{"CNPJ_C02", "11222333000181"},
       {"xNome_C03", "Emit"},
       {"xLgr_C06", "R"},
       {"nro_C07", "1"},
       {"xBairro_C09", "B"},
       {"cMun_C10", "3550308"},
       {"xMun_C11", "SP"},
       {"UF_C12", "SP"},
       {"IE_C17", "ISENTO"}});
  // IE_E17 is left out on purpose of the expected text: the recipient still gets an empty IE
  // element after its address.
  Set({{"CNPJ_E02", "99888777000100"},
       {"xNome_E04", "Dest"},
       {"xLgr_E06", "S"},
       {"nro_E07", "2"},
       {"xBairro_E09", "C"},
       {"cMun_E10", "3304557"},
       {"xMun_E11", "RJ"},
       {"UF_E12", "RJ"}});
  // Transport and total are entered before the item but expected after det, so the order of entry
  // across groups must not affect the order of the document.
  Set({{"modFrete_X02", "1"}, {"vNF_W16", "10.00"}});
  ds.IncluirItem();
  // The item's fields common to the cases. They end up in kAbertura up to vUnTrib, so a change
  // here needs the same change there.
  Set({{"nItem_H02", "1"},
       {"cProd_I02", "A"},
       {"xProd_I04", "Prod"},
       {"genero_I07", "22"},
       {"CFOP_I08", "5102"},
       {"uCom_I09", "UN"},
       {"qCom_I10", "1"},
       {"vUnCom_I10a", "10"},
       {"vProd_I11", "10.00"},
       {"uTrib_I13", "UN"},
       {"qTrib_I14", "1"},
       {"vUnTrib_I14a", "10"}});
  // Still the same open item: the case's fuel, import, vehicle and tax fields are added to the
  // product just entered.
  Set(GetParam().item);
  // The item is still pending here, with no SalvarItem before; the expected det shows that Salvar
  // has to take it along.
  ds.Salvar();

  // Stops the test when the count is wrong, because the next line reads index 0.
  ASSERT_EQ(ds.LoteNFe().Count(), 1);
  // Compares the complete text, so a moved element, a changed decimal or a stray space fails. The
  // first operand is made a std::string because two character pointers cannot be added.
  EXPECT_EQ(ds.LoteNFe()[0], std::string(kAbertura) + GetParam().expected + kFechamento);
  // Ties the key written out in kAbertura to the function that computes it, again from unpadded
  // fields. With weights 2 to 9 repeating from the right, the first 43 digits sum to 388; 388
  // modulo 11 is 3, and 11 minus 3 gives the check digit 8.
  EXPECT_EQ(CalculaChave("2009-05-10", "35", "11222333000181", "55", "1", "7", "123"), kChave);
}

// Each schema package gets its own class, not a relative of it.
TEST(OldLayoutsClasses, EachPackageHasItsClass) {
  // Pointers are stored because a std::type_info cannot be copied; the objects last for the whole
  // program.
  const std::pair<TVersaoEsquema, const std::type_info*> kClasses[] = {
      {TVersaoEsquema::pl_005a, &typeid(TkroDS_pl005a)}, {TVersaoEsquema::pl_005b, &typeid(TkroDS_pl005b)},
      {TVersaoEsquema::pl_005c, &typeid(TkroDS_pl005c)}, {TVersaoEsquema::pl_005d, &typeid(TkroDS_pl005d)},
      {TVersaoEsquema::pl_005f, &typeid(TkroDS_pl005f)}, {TVersaoEsquema::pl_006e, &typeid(TkroDS_pl006e)},
      {TVersaoEsquema::pl_006f, &typeid(TkroDS_pl006f)}, {TVersaoEsquema::pl_006g, &typeid(TkroDS_pl006g)},
      {TVersaoEsquema::pl_006i, &typeid(TkroDS_pl006i)}, {TVersaoEsquema::pl_006j, &typeid(TkroDS_pl006j)},
      {TVersaoEsquema::pl_006m, &typeid(TkroDS_pl006m)}, {TVersaoEsquema::pl_006n, &typeid(TkroDS_pl006n)},
      {TVersaoEsquema::pl_006p, &typeid(TkroDS_pl006p)}, {TVersaoEsquema::pl_006q, &typeid(TkroDS_pl006q)},
      {TVersaoEsquema::pl_006r, &typeid(TkroDS_pl006r)}, {TVersaoEsquema::pl_006s, &typeid(TkroDS_pl006s)},
      {TVersaoEsquema::pl_006t, &typeid(TkroDS_pl006t)}, {TVersaoEsquema::pl_006u, &typeid(TkroDS_pl006u)},
      {TVersaoEsquema::pl_006v, &typeid(TkroDS_pl006v)},
  };
  // One object is switched through the packages in turn, so the loop also checks that the active
  // layout follows each change of version.
  TkroNFeDataSets ds;
  for (auto [versao, type] : kClasses) {
    ds.SetVersaoEsquema(versao);
    // Must be a reference: typeid then reports the class of the actual object, where a copy would
    // have the declared base type.
    TkroNFeCustomDataSet& layout = ds.ActiveDSVersao();
    // Equality of typeid is strict. A dynamic_cast would also accept a class derived from the
    // expected one, and so miss a package served by a descendant.
    EXPECT_TRUE(typeid(layout) == *type) << static_cast<int>(versao);
  }
  // pl_006e descends from pl_005d, not from pl_005f.
  ds.SetVersaoEsquema(TVersaoEsquema::pl_006e);
  // Here descent is the question, so dynamic_cast is the right test. The ancestor matters for the
  // output: code 50 of PIS gives an empty element in pl_005d, and the schema tests expect the same
  // of pl_006e.
  EXPECT_NE(dynamic_cast<TkroDS_pl005d*>(&ds.ActiveDSVersao()), nullptr);
  EXPECT_EQ(dynamic_cast<TkroDS_pl005f*>(&ds.ActiveDSVersao()), nullptr);
}

// The case's name becomes part of the test's name, so it must be unique in kCases and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Packages, OldLayoutsGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kro
