// Every group the layout writers handle, entered through TkroNFeDataSets on
// top of a base note and checked against the official schema of the layout:
// pl_008a to pl_008f against PL_008f, pl_008g to pl_008i2 against PL_008i2,
// pl_009 against PL_009_V4.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeUtils.h"
#include "kroNFeDocumentTestSupport.h"

namespace kro {
namespace {

using test::Preencher;
using test::TNota;
using test::TValores;
using V = TVersaoEsquema;

// Runs each case on up to three layout versions: a base note is changed, written as XML, checked
// against the schema unless the case opts out, then searched for text that must or must not occur.
// CasosIcms derives its cases from a table of tax codes, CasosGrupos spells out the other groups,
// and Params crosses both with the versions, keeping the pairs Aplica accepts. Cases change the
// note in two ways: Item and Nota append field values, while Depois queues calls on the data sets,
// mainly for groups that repeat. The enumerators here say which layouts a case runs on.
enum class Em { Todos, L310, L310g, L400, Desde310g };

// The range tests depend on the enumerators of TVersaoEsquema being declared from the oldest
// layout to the newest. With pl_008g, for instance, L310g and Desde310g hold, while L310 and L400
// do not.
bool Aplica(Em em, V v) {
  switch (em) {
    case Em::Todos:
      return true;
    case Em::L310:
      return v < V::pl_008g;
    case Em::L310g:
      return v >= V::pl_008g && v < V::pl_009;
    case Em::L400:
      return v == V::pl_009;
    case Em::Desde310g:
      return v >= V::pl_008g;
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them. A
  // new enumerator without its own case would land here and its tests would silently not be
  // generated.
  return false;
}

// The tables fill this aggregate by position, so a new member belongs at the end with a default
// value. Inserting one in the middle would shift the values of the existing rows.
struct TCaso {
  const char* nome;
  Em em;
  std::function<void(TNota&)> montar;
  // Each text is searched for on its own, so the order of the list proves nothing. To pin the
  // order of two elements, a text spans the boundary, as in "</CIDE><encerrante>".
  std::vector<std::string> contem;
  std::vector<std::string> ausente = {};
  // False where the layout's rule itself gives an element the schema
  // refuses without more data (ICMSST without destination values, a lone
  // ICMSUFDest value).
  bool validar = true;
  // The element whose content the absent texts are looked for in; the whole
  // note when empty.
  std::string dentro = {};
};

// Appends to the last item, so the note must already hold at least one. Nothing is replaced: a
// field set earlier stays in the list, and cases such as PISCOFINSQtde, which pass an empty string
// to clear a field, need the later pair to win. Nota follows the same rule for the note's own
// fields.
void Item(TNota& n, const TValores& v) { n.itens.back().insert(n.itens.back().end(), v.begin(), v.end()); }
void Nota(TNota& n, const TValores& v) { n.nota.insert(n.nota.end(), v.begin(), v.end()); }
// Adds f after whatever hook the note already has, so several calls run in the order they were
// made. The hook is needed where a group occurs more than once, because a list of field and value
// pairs describes just one occurrence.
void Depois(TNota& n, std::function<void(TkroNFeDataSets&)> f) {
  // The old hook is copied out and captured by value. Calling n.extra from inside the new lambda
  // would make the hook call itself without end. The copy may be empty, and calling an empty
  // std::function throws, hence the test before the call.
  auto before = n.extra;
  n.extra = [before, f](TkroNFeDataSets& ds) {
    if (before) before(ds);
    f(ds);
  };
}

// ---- ICMS: every field of group N filled, so that a field the variant's
// schema element refuses would make the note invalid.

TValores CamposN(V v) {
  // The amounts agree with each other where one follows from another: 18% of 10.00 gives vICMS
  // 1.80, and deferring 10% of that gives vICMSDif 0.18. For substitution, 10.00 plus a 30% margin
  // gives the base 13.00, whose 18% is 2.34, less 1.80 leaves vICMSST 0.54.
  TValores n = {{"orig_N11", "0"},       {"modBC_N13", "3"},        {"pRedBC_N14", "10.00"},
                {"vBC_N15", "10.00"},    {"pICMS_N16", "18.00"},    {"vICMSOp_N16a", "1.80"},
                {"pDif_N16b", "10.00"},  {"vICMSDif_N16c", "0.18"}, {"vICMS_N17", "1.80"},
                {"modBCST_N18", "4"},    {"pMVAST_N19", "30.00"},   {"pRedBCST_N20", "10.00"},
                {"vBCST_N21", "13.00"},  {"pICMSST_N22", "18.00"},  {"vICMSST_N23", "0.54"},
                {"pBCOp_N25", "50.00"},  {"vBCSTRet_N26", "10.00"}, {"vICMSSTRet_N27", "1.80"},
                {"motDesICMS_N28", "9"}, {"pCredSN_N29", "2.00"},   {"vCredICMSSN_N30", "0.20"}};
  // These fields are filled for pl_009 alone. The poverty fund amounts follow their own bases: 2%
  // of 10.00 is 0.20 and 2% of 13.00 is 0.26.
  if (v == V::pl_009) {
    n.insert(n.end(), {{"vBCFCP_N17a", "10.00"},
                       {"pFCP_N17b", "2.00"},
                       {"vFCP_N17c", "0.20"},
                       {"vBCFCPST_N23a", "13.00"},
                       {"pFCPST_N23b", "2.00"},
                       {"vFCPST_N23d", "0.26"},
                       {"pST_N26a", "18.00"},
                       {"vICMSSubstituto_N26b", "1.00"},
                       {"vBCFCPSTRet_N27a", "10.00"},
                       {"pFCPSTRet_N27b", "2.00"},
                       {"vFCPSTRet_N27d", "0.20"},
                       {"vICMSDeson_N28a", "1.00"},
                       {"pRedBCEfet_N34", "10.00"},
                       {"vBCEfet_N35", "10.00"},
                       {"pICMSEfet_N36", "18.00"},
                       {"vICMSEfet_N37", "1.80"}});
  } else {
    // vICMSDeson is field N27a in the earlier layouts and N28a in pl_009, so each branch fills
    // exactly one of the two.
    n.push_back({"vICMSDeson_N27a", "1.00"});
  }
  // CST and CSOSN are left out on purpose: CasosIcms adds them per row, and they decide which of
  // these fields reach the XML.
  return n;
}

// One row of the ICMS table, which CasosIcms expands into a TCaso. An empty cst or csosn means the
// item has no such code.
struct TCasoIcms {
  const char* nome;
  Em em;
  const char* cst;
  const char* csosn;
  TValores extra;  // switches: UFST, destination retention, fuel code
  // The full opening tag, angle brackets included. It is both the text expected in the XML and the
  // key by which CasosIcms picks the elements that must be absent, so its spelling must match
  // those comparisons exactly.
  const char* elemento;
  bool semRetencao = false;  // the retained values left empty
  bool validar = true;
};

// Several codes share one element: 40, 41 and 50 give ICMS40, while 102, 103, 300 and 400 give
// ICMSSN102. The extra values move a code elsewhere: destination values turn 41 into ICMSST, and
// on pl_009 also 60, and UFST turns 10 and 90 into ICMSPart but leaves 20 alone. On pl_009 the
// fuel code 320102001 also turns 60 into ICMSST, while 999999999 does not. CST41 runs without
// retained values on all layouts, and only pl_009 is expected to give ICMS40 with them filled.
const TCasoIcms kIcms[] = {
    {"CST00", Em::Todos, "00", "", {}, "<ICMS00>"},
    {"CST10", Em::Todos, "10", "", {}, "<ICMS10>"},
    {"CST20", Em::Todos, "20", "", {}, "<ICMS20>"},
    {"CST30", Em::Todos, "30", "", {}, "<ICMS30>"},
    {"CST40", Em::Todos, "40", "", {}, "<ICMS40>"},
    {"CST41", Em::Todos, "41", "", {}, "<ICMS40>", true},
    {"CST41Retido400", Em::L400, "41", "", {}, "<ICMS40>"},
    {"CST41Destino",
     Em::Todos,
     "41",
     "",
     {{"vBCSTDest_N31", "10.00"}, {"vICMSSTDest_N32", "1.00"}},
     "<ICMSST>"},
    {"CST50", Em::Todos, "50", "", {}, "<ICMS40>"},
    {"CST51", Em::Todos, "51", "", {}, "<ICMS51>"},
    {"CST60", Em::Todos, "60", "", {}, "<ICMS60>"},
    {"CST60Destino",
     Em::L400,
     "60",
     "",
     {{"vBCSTDest_N31", "10.00"}, {"vICMSSTDest_N32", "1.00"}},
     "<ICMSST>"},
    {"CST60Combustivel", Em::L400, "60", "", {{"cProdANP_LA02", "320102001"}}, "<ICMSST>", false, false},
    {"CST60OutroCombustivel", Em::L400, "60", "", {{"cProdANP_LA02", "999999999"}}, "<ICMS60>"},
    {"CST70", Em::Todos, "70", "", {}, "<ICMS70>"},
    {"CST90", Em::Todos, "90", "", {}, "<ICMS90>"},
    {"Part10", Em::Todos, "10", "", {{"UFST_N24", "MG"}}, "<ICMSPart>"},
    {"Part90", Em::Todos, "90", "", {{"UFST_N24", "MG"}}, "<ICMSPart>"},
    {"CST20ComUFST", Em::Todos, "20", "", {{"UFST_N24", "MG"}}, "<ICMS20>"},
    {"SN101", Em::Todos, "", "101", {}, "<ICMSSN101>"},
    {"SN102", Em::Todos, "", "102", {}, "<ICMSSN102>"},
    {"SN103", Em::Todos, "", "103", {}, "<ICMSSN102>"},
    {"SN201", Em::Todos, "", "201", {}, "<ICMSSN201>"},
    {"SN202", Em::Todos, "", "202", {}, "<ICMSSN202>"},
    {"SN203", Em::Todos, "", "203", {}, "<ICMSSN202>"},
    {"SN300", Em::Todos, "", "300", {}, "<ICMSSN102>"},
    {"SN400", Em::Todos, "", "400", {}, "<ICMSSN102>"},
    {"SN500", Em::Todos, "", "500", {}, "<ICMSSN500>"},
    {"SN900", Em::Todos, "", "900", {}, "<ICMSSN900>"},
    {"CSOSNVenceCST", Em::Todos, "00", "102", {}, "<ICMSSN102>"},
};

// Turns each table row into a case whose montar fills the whole group, then the codes, then the
// row's extra values. Filling everything is what gives the schema check its force: a field that
// leaks into the wrong element makes the note invalid.
std::vector<TCaso> CasosIcms() {
  std::vector<TCaso> casos;
  for (const TCasoIcms& c : kIcms) {
    // The lambda keeps its own copy of the row, since it runs long after this loop has ended. The
    // absent texts are looked for inside ICMS only, because vICMS also occurs in the totals of the
    // note and a search of the whole XML would find it there.
    casos.push_back({c.nome,
                     c.em,
                     [c](TNota& n) {
                       // The field set depends on the version, which is known only when the case
                       // runs on a note, so it is built here and not once per row.
                       TValores campos = CamposN(n.versao);
                       // Both retained values are removed together, so the fields are not set at
                       // all by this case.
                       if (c.semRetencao)
                         std::erase_if(campos, [](const auto& p) {
                           return p.first == "vBCSTRet_N26" || p.first == "vICMSSTRet_N27";
                         });
                       Item(n, campos);
                       // Both codes are always written, even when one is empty. A CSOSN row
                       // thereby blanks any CST the base note gave the item, and only
                       // CSOSNVenceCST has both filled, to show that CSOSN decides.
                       Item(n, {{"CST_N12", c.cst}, {"CSOSN_N12a", c.csosn}});
                       // CSOSN codes belong to issuers under the Simples Nacional regime, which
                       // CRT 1 declares. The test is on the first character, so rows with an empty
                       // csosn keep the CRT of the base note.
                       if (*c.csosn) Nota(n, {{"CRT_C21", "1"}});
                       // These come last, so that they add to or override the values filled above.
                       for (const auto& [nome, valor] : c.extra) {
                         // A product code alone would open a fuel group lacking the description
                         // and the state of consumption, so both are supplied with it. Rows with
                         // this field run only on pl_009, where descANP is field LA03.
                         if (nome == "cProdANP_LA02")
                           Item(n, {{nome, valor}, {"descANP_LA03", "GASOLINA"}, {"UFCons_LA06", "SP"}});
                         else
                           Item(n, {{nome, valor}});
                       }
                     },
                     {c.elemento},
                     // Elements the variant's schema element refuses.
                     std::string(c.elemento) == "<ICMS40>"   ? std::vector<std::string>{"<vICMS>"}
                     : std::string(c.elemento) == "<ICMS60>" ? std::vector<std::string>{"<vBCFCPST>"}
                                                             : std::vector<std::string>{},
                     c.validar,
                     "ICMS"});
  }
  return casos;
}

// ---- the other groups ------------------------------------------------------------

const TValores kVeiculo = {
    {"tpOp_J02", "1"},        {"chassi_J03", "9BWZZZ377VT004251"},
    {"cCor_J04", "01"},       {"xCor_J05", "PRETO"},
    {"pot_J06", "100"},       {"cilin_J07", "1600"},
    {"pesoL_J08", "1000"},    {"pesoB_J09", "1100"},
    {"nSerie_J10", "123"},    {"tpComb_J11", "16"},
    {"nMotor_J12", "M12345"}, {"CMT_J13", "1500"},
    {"dist_J14", "2500"},     {"anoMod_J16", "2026"},
    {"anoFab_J17", "2026"},   {"tpPint_J18", "S"},
    {"tpVeic_J19", "6"},      {"espVeic_J20", "1"},
    {"VIN_J21", "N"},         {"condVeic_J22", "1"},
    {"cMod_J23", "123456"},   {"cCorDENATRAN_J24", "11"},
    {"lota_J25", "5"},        {"tpRest_J26", "0"},
};

// Each entry starts from the same base note and states only what differs from it. Values seen in
// the expected texts but not set in the case, such as those of PISOutr, come from that base. The
// names become test names, so they must not repeat those of the ICMS table for the same version.
std::vector<TCaso> CasosGrupos() {
  return {
      {"IPITributado",
       Em::Todos,
       [](TNota& n) {
         // CST 50 leads to IPITrib with base, rate and value, and 5% of 10.00 gives the 0.50. The
         // producer and seal fields are expected ahead of it, outside that element.
         Item(n, {{"CNPJProd_O03", "11222333000181"},
                  {"cSelo_O04", "SELO1"},
                  {"qSelo_O05", "1"},
                  {"cEnq_O06", "999"},
                  {"CST_O09", "50"},
                  {"vBC_O10", "10.00"},
                  {"pIPI_O13", "5.00"},
                  {"vIPI_O14", "0.50"}});
         if (n.versao != V::pl_009) Item(n, {{"clEnq_O02", "00001"}});
       },
       {"<CNPJProd>11222333000181</CNPJProd><cSelo>SELO1</cSelo>",
        "<IPITrib><CST>50</CST><vBC>10.00</vBC><pIPI>5.00</pIPI><vIPI>0.50</vIPI></IPITrib>"}},
      {"IPINaoTributado",
       Em::Todos,
       [](TNota& n) {
         // CST 53 leads to IPINT, which holds nothing but the code: the expected text closes
         // straight after it.
         Item(n, {{"cEnq_O06", "999"}, {"CST_O09", "53"}});
       },
       {"<IPINT><CST>53</CST></IPINT>"}},
      {"ImportacaoComDIeAdicoes",
       Em::Todos,
       [](TNota& n) {
         // The item fields describe the import tax, the declaration and its first addition in one
         // flat list. The nesting of adi within DI is left to the data sets and the writer.
         Item(n, {{"vBC_P02", "10.00"},
                  {"vDespAdu_P03", "1.00"},
                  {"vII_P04", "1.00"},
                  {"vIOF_P05", "0.00"},
                  {"nDI_I19", "DI123"},
                  {"dDI_I20", "2026-12-01"},
                  {"xLocDesemb_I21", "SANTOS"},
                  {"UFDesemb_I22", "SP"},
                  {"dDesemb_I23", "2026-12-02"},
                  {"tpViaTransp_I23a", "1"},
                  {"vAFRMM_I23b", "1.00"},
                  {"tpIntermedio_I23c", "1"},
                  {"cExportador_I24", "EXP1"},
                  {"nAdicao_I26", "1"},
                  {"nSeqAdic_I27", "1"},
                  {"cFabricante_I28", "FAB1"}});
         // The first addition is saved before the second is begun, so that its values are kept
         // apart from the new ones. The expected text ends in "</adi></DI>", which proves that
         // FAB2 went into the same declaration, as its last addition.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.SalvarPart("ADI");
           ds.IncluirPart("ADI");
           Preencher(ds, {{"nAdicao_I26", "1"}, {"nSeqAdic_I27", "2"}, {"cFabricante_I28", "FAB2"}});
         });
       },
       {"<II><vBC>10.00</vBC>", "<DI><nDI>DI123</nDI>",
        "<adi><nAdicao>1</nAdicao><nSeqAdic>2</nSeqAdic><cFabricante>FAB2</cFabricante></adi></DI>"}},
      {"Exportacao",
       Em::Todos,
       [](TNota& n) {
         // The export registration goes into exportInd, nested in detExport after the drawback
         // number, although all four values are given at one level here.
         Item(n, {{"nDraw_I51", "20260000001"},
                  {"nRE_I53", "123456789012"},
                  {"chNFe_I54", "35261211222333000181550010000012341000001231"},
                  {"qExport_I55", "1.0000"}});
         // idDest 3 marks an operation with a foreign country, which fits the exit state and
         // places filled for the exporta group.
         Nota(n, {{"idDest_B11a", "3"},
                  {"UFSaidaPais_ZA02", "SP"},
                  {"xLocExporta_ZA03", "PORTO DE SANTOS"},
                  {"xLocDespacho_ZA04", "SANTOS"}});
       },
       {"<detExport><nDraw>20260000001</nDraw><exportInd><nRE>123456789012</nRE>",
        "<exporta><UFSaidaPais>SP</UFSaidaPais>"}},
      {"Veiculo",
       Em::Todos,
       [](TNota& n) { Item(n, kVeiculo); },
       {"<veicProd><tpOp>1</tpOp>", "</tpRest></veicProd>"}},
      {"Medicamento400",
       Em::L400,
       [](TNota& n) {
         // In pl_009 the medicine group starts with the ANVISA code and carries no lot data. Lots
         // go into the separate rastro group, covered by the case Rastro.
         Item(n, {{"cProdANVISA_K01a", "1234567890123"},
                  {"xMotivoIsencao_K01b", "ISENTO"},
                  {"vPMC_K06", "10.00"}});
       },
       {"<med><cProdANVISA>1234567890123</cProdANVISA><xMotivoIsencao>ISENTO</xMotivoIsencao>"}},
      {"Medicamento310",
       Em::L310,
       [](TNota& n) {
         // In the layouts before pl_008g the lot, its quantity and its dates sit in med itself, so
         // two lots mean two med elements. The second comes from the hook as a new K part.
         Item(n, {{"nLote_K02", "L1"},
                  {"qLote_K03", "1.000"},
                  {"dFab_K04", "2026-01-01"},
                  {"dVal_K05", "2027-01-01"},
                  {"vPMC_K06", "10.00"}});
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("K");
           Preencher(ds, {{"nLote_K02", "L2"},
                          {"qLote_K03", "2.000"},
                          {"dFab_K04", "2026-01-01"},
                          {"dVal_K05", "2027-01-01"},
                          {"vPMC_K06", "10.00"}});
         });
       },
       {"<med><nLote>L1</nLote>", "<med><nLote>L2</nLote>"}},
      {"Arma",
       Em::Todos,
       [](TNota& n) {
         Item(n, {{"tpArma_L02", "0"}, {"nSerie_L03", "S1"}, {"nCano_L04", "C1"}, {"descr_L05", "PISTOLA"}});
       },
       {"<arma><tpArma>0</tpArma><nSerie>S1</nSerie>"}},
      {"CombustivelComCIDE",
       Em::L310,
       [](TNota& n) {
         // CIDE is charged by quantity: 1.0000 times 0.1000 gives 0.10. LA03 holds pMixGN in this
         // layout, while in pl_009 the same number belongs to descANP.
         Item(n, {{"cProdANP_LA02", "320102001"},
                  {"pMixGN_LA03", "10.00"},
                  {"CODIF_LA04", "123"},
                  {"qTemp_LA05", "1.0000"},
                  {"UFCons_LA06", "SP"},
                  {"qBCProd_LA08", "1.0000"},
                  {"vAliqProd_LA09", "0.1000"},
                  {"vCIDE_LA10", "0.10"}});
       },
       {"<comb><cProdANP>320102001</cProdANP><pMixGN>10.00</pMixGN>", "<CIDE><qBCProd>1.0000</qBCProd>"}},
      {"CombustivelComEncerrante310",
       Em::L310g,
       [](TNota& n) {
         // Pump data follows CIDE, and the expected text spans both tags to pin that order. The
         // readings go from 100.000 to 110.000, so the closing one is not below the opening one.
         Item(n, {{"cProdANP_LA02", "320102001"},
                  {"UFCons_LA06", "SP"},
                  {"qBCProd_LA08", "1.0000"},
                  {"vAliqProd_LA09", "0.1000"},
                  {"vCIDE_LA10", "0.10"},
                  {"nBico_LA12", "1"},
                  {"nBomba_LA13", "2"},
                  {"nTanque_LA14", "3"},
                  {"vEncIni_LA15", "100.000"},
                  {"vEncFin_LA16", "110.000"}});
       },
       {"</CIDE><encerrante><nBico>1</nBico><nBomba>2</nBomba>"}},
      {"CombustivelComEncerrante400",
       Em::L400,
       [](TNota& n) {
         // Fills the fuel group of pl_009 with the product description and the gas percentages as
         // well, so the schema check covers their order and format along with CIDE and encerrante.
         Item(n, {{"cProdANP_LA02", "320102001"},
                  {"descANP_LA03", "GASOLINA C COMUM"},
                  {"pGLP_LA03a", "10.0000"},
                  {"pGNn_LA03b", "10.0000"},
                  {"pGNi_LA03c", "10.0000"},
                  {"vPart_LA03d", "1.00"},
                  {"CODIF_LA04", "123"},
                  {"qTemp_LA05", "1.0000"},
                  {"UFCons_LA06", "SP"},
                  {"qBCProd_LA08", "1.0000"},
                  {"vAliqProd_LA09", "0.1000"},
                  {"vCIDE_LA10", "0.10"},
                  {"nBico_LA12", "1"},
                  {"nBomba_LA13", "2"},
                  {"nTanque_LA14", "3"},
                  {"vEncIni_LA15", "100.000"},
                  {"vEncFin_LA16", "110.000"}});
       },
       {"<descANP>GASOLINA C COMUM</descANP>", "</CIDE><encerrante><nBico>1</nBico>"}},
      {"EncerranteSemCIDE",
       Em::Desde310g,
       [](TNota& n) {
         // With no CIDE field filled, no CIDE element may appear, not even an empty one. The pump
         // number nBomba is also left out, which the schema allows: nozzle and tank are enough.
         Item(n, {{"cProdANP_LA02", "320102001"},
                  {"UFCons_LA06", "SP"},
                  {"nBico_LA12", "1"},
                  {"nTanque_LA14", "3"},
                  {"vEncIni_LA15", "100.000"},
                  {"vEncFin_LA16", "110.000"}});
         // pl_009 requires a product description in the fuel group. The case also runs on pl_008g,
         // where LA03 is a different field, so the value is added for one version only.
         if (n.versao == V::pl_009) Item(n, {{"descANP_LA03", "GASOLINA"}});
       },
       {"<encerrante>"},
       {"<CIDE>"}},
      {"Rastro",
       Em::L400,
       [](TNota& n) {
         Item(n, {{"nLote_I81", "LOTE1"},
                  {"qLote_I82", "1.000"},
                  {"dFab_I83", "2026-01-01"},
                  {"dVal_I84", "2027-01-01"},
                  {"cAgreg_I85", "123"}});
         // The medicine group is filled only to pin the order: the last expected text requires the
         // lots to come directly before med.
         Item(n, {{"cProdANVISA_K01a", "1234567890123"}, {"vPMC_K06", "10.00"}});
         // The second lot leaves out the aggregation code that the first one has, so the case
         // covers lots with and without it.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("I80");
           Preencher(ds, {{"nLote_I81", "LOTE2"},
                          {"qLote_I82", "2.000"},
                          {"dFab_I83", "2026-01-01"},
                          {"dVal_I84", "2027-01-01"}});
         });
       },
       {"</indTot><rastro><nLote>LOTE1</nLote>", "</rastro><rastro><nLote>LOTE2</nLote>", "</rastro><med>"}},
      {"NVEeCEST",
       Em::Desde310g,
       [](TNota& n) {
         // NVE repeats, and CEST must follow the last of them. The order fields xPed and nItemPed
         // are covered by the schema check alone, as no expected text names them.
         Item(
             n,
             {{"NVE_I05a", "AA0001"}, {"CEST_I05c", "0100100"}, {"xPed_I60", "PED1"}, {"nItemPed_I61", "1"}});
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("NVE");
           Preencher(ds, {{"NVE_I05a", "AB0002"}});
         });
       },
       {"</NCM><NVE>AA0001</NVE><NVE>AB0002</NVE><CEST>0100100</CEST>"}},
      {"NVESemCEST",
       Em::L310,
       [](TNota& n) {
         // Before pl_008g there is no CEST, so CFOP comes right after NVE.
         Item(n, {{"NVE_I05a", "AA0001"}});
       },
       {"</NCM><NVE>AA0001</NVE><CFOP>"}},
      {"EscalaEBeneficio",
       Em::L400,
       [](TNota& n) {
         // indEscala N goes with the CNPJ of the manufacturer. The four values are expected in one
         // unbroken run, which also pins cBenef after CNPJFab.
         Item(n, {{"CEST_I05c", "0100100"},
                  {"indEscala_I05d", "N"},
                  {"CNPJFab_I05e", "11222333000181"},
                  {"cBenef_I05f", "SP123456"}});
       },
       {"<CEST>0100100</CEST><indEscala>N</indEscala><CNPJFab>11222333000181</CNPJFab><cBenef>SP123456</"
        "cBenef>"}},
      {"ICMSUFDest",
       Em::Desde310g,
       [](TNota& n) {
         // The values follow from the rates: 18% less 12% leaves 6%, and 6% of 10.00 is 0.60. A
         // share of 100% gives all of it to the destination state and 0.00 to the sender, and the
         // fund takes 2% of 10.00, which is 0.20.
         Item(n, {{"vBCUFDest_NA03", "10.00"},
                  {"pFCPUFDest_NA05", "2.00"},
                  {"pICMSUFDest_NA07", "18.00"},
                  {"pICMSInter_NA09", "12.00"},
                  {"pICMSInterPart_NA11", "100.00"},
                  {"vFCPUFDest_NA13", "0.20"},
                  {"vICMSUFDest_NA15", "0.60"},
                  {"vICMSUFRemet_NA17", "0.00"}});
         // The separate base for the fund is filled only for pl_009. The case runs on pl_008g as
         // well, which has the group without that base.
         if (n.versao == V::pl_009) Item(n, {{"vBCFCPUFDest_NA04", "10.00"}});
         // The totals of the note are separate fields and must be set here to appear. With a
         // single item they equal its values.
         Nota(n, {{"vFCPUFDest_W04c", "0.20"}, {"vICMSUFDest_W04e", "0.60"}, {"vICMSUFRemet_W04g", "0.00"}});
       },
       {"</COFINS><ICMSUFDest><vBCUFDest>10.00</vBCUFDest>", "</ICMSUFDest></imposto>",
        "<vFCPUFDest>0.20</vFCPUFDest>"}},
      {"SoValorUFDest",
       Em::Desde310g,
       [](TNota& n) {
         // One filled value is enough to open the group. The blank fields are expected to be left
         // out rather than written as zero, which is why the schema cannot accept the result.
         Item(n, {{"vICMSUFDest_NA15", "0.60"}});
       },
       {"<ICMSUFDest><vICMSUFDest>0.60</vICMSUFDest></ICMSUFDest></imposto>"},
       {},
       false},
      {"PISCOFINSST",
       Em::Todos,
       [](TNota& n) {
         // Substitution amounts stand beside the ordinary PIS and COFINS, each directly after its
         // own group. 1.65% of 10.00 is 0.165, rounded to 0.17, and 7.60% is 0.76.
         Item(n, {{"vBC_R02", "10.00"},
                  {"pPIS_R03", "1.65"},
                  {"vPIS_R06", "0.17"},
                  {"vBC_T02", "10.00"},
                  {"pCOFINS_T03", "7.60"},
                  {"vCOFINS_T06", "0.76"}});
       },
       {"</PIS><PISST><vBC>10.00</vBC>", "</COFINS><COFINSST><vBC>10.00</vBC>"}},
      {"PISCOFINSQtde",
       Em::Todos,
       [](TNota& n) {
         // The base note charges both taxes by percentage, so base and rate are blanked and
         // quantity and unit rate filled in their place. CST 03 then leads to the Qtde elements.
         Item(n, {{"CST_Q06", "03"},
                  {"vBC_Q07", ""},
                  {"pPIS_Q08", ""},
                  {"qBCProd_Q10", "1.0000"},
                  {"vAliqProd_Q11", "0.1000"},
                  {"CST_S06", "03"},
                  {"vBC_S07", ""},
                  {"pCOFINS_S08", ""},
                  {"qBCProd_S09", "1.0000"},
                  {"vAliqProd_S10", "0.1000"}});
       },
       {"<PISQtde><CST>03</CST><qBCProd>1.0000</qBCProd>", "<COFINSQtde><CST>03</CST>"}},
      {"PISCOFINSNT",
       Em::Todos,
       [](TNota& n) {
         // Only the codes change, so the base and rate of the base note stay filled. The absent
         // text proves that a non-taxed PIS drops them instead of writing them.
         Item(n, {{"CST_Q06", "07"}, {"CST_S06", "05"}});
       },
       {"<PIS><PISNT><CST>07</CST></PISNT></PIS>", "<COFINS><COFINSNT><CST>05</CST></COFINSNT></COFINS>"},
       {"<vBC>10.00</vBC><pPIS>"}},
      {"PISCOFINSOutr",
       Em::Todos,
       [](TNota& n) {
         // Codes 99 and 49 both lead to the Outr elements, here with the percentages and values
         // the base note already has.
         Item(n, {{"CST_Q06", "99"}, {"CST_S06", "49"}});
       },
       {"<PISOutr><CST>99</CST><vBC>10.00</vBC><pPIS>1.65</pPIS><vPIS>0.17</vPIS></PISOutr>",
        "<COFINSOutr><CST>49</CST>"}},
      {"Servico",
       Em::Todos,
       [](TNota& n) {
         // A service item carries ISSQN in place of ICMS, so the ICMS fields are blanked first. If
         // they stayed filled, the item would describe both taxes. The tax is 5% of 10.00, giving
         // 0.50.
         Item(n, {{"orig_N11", ""},
                  {"CST_N12", ""},
                  {"modBC_N13", ""},
                  {"vBC_N15", ""},
                  {"pICMS_N16", ""},
                  {"vICMS_N17", ""},
                  {"vBC_U02", "10.00"},
                  {"vAliq_U03", "5.00"},
                  {"vISSQN_U04", "0.50"},
                  {"cMunFG_U05", "3550308"},
                  {"cListServ_U06", "01.01"},
                  {"indISS_U12", "1"},
                  {"indIncentivo_U17", "2"}});
         // A service note has totals of its own in ISSQNtot. The two withheld amounts belong to
         // retTrib and are set here because they are note fields, not item fields.
         Nota(n, {{"vServ_W18", "10.00"},
                  {"vISS_W20", "0.50"},
                  {"dCompet_W22a", "2026-12-27"},
                  {"cRegTrib_W22g", "1"},
                  {"vRetPIS_W24", "0.10"},
                  {"vIRRF_W28", "0.15"}});
       },
       {"<imposto><ISSQN><vBC>10.00</vBC>", "</ISSQN><PIS>", "<ISSQNtot><vServ>10.00</vServ>",
        "<retTrib><vRetPIS>0.10</vRetPIS>"},
       {"<ICMS>"}},
      {"ValorAproximadoDosTributos",
       Em::Todos,
       [](TNota& n) {
         // The approximate tax comes first within imposto, ahead of ICMS, while its total comes
         // last within ICMSTot. The additional item text is expected after imposto, as the last
         // element of det.
         Item(n, {{"vTotTrib_M02", "2.50"}, {"infAdProd_V01", "INFORMACAO DO ITEM"}});
         Nota(n, {{"vTotTrib_W16a", "2.50"}});
       },
       {"<imposto><vTotTrib>2.50</vTotTrib><ICMS>",
        "</imposto><infAdProd>INFORMACAO DO ITEM</infAdProd></det>", "<vTotTrib>2.50</vTotTrib></ICMSTot>"}},
      {"Devolucao",
       Em::Todos,
       [](TNota& n) {
         // The returned IPI goes into impostoDevol, a sibling that follows imposto and not a part
         // of it.
         Item(n, {{"pDevol_UA02", "100.00"}, {"vIPIDevol_UA04", "0.50"}});
         // finNFe 4 declares the note a return of goods, the purpose that returned tax belongs to.
         Nota(n, {{"finNFe_B25", "4"}});
       },
       {"</imposto><impostoDevol><pDevol>100.00</pDevol><IPI><vIPIDevol>0.50</vIPIDevol></IPI></"
        "impostoDevol>"}},
      {"DocumentosReferenciados",
       Em::Todos,
       [](TNota& n) {
         // One reference of each kind: electronic note, paper note, rural producer's note,
         // transport document and fiscal coupon. Each kind is recognised by which fields are
         // filled, as no field names the kind.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("NREF");
           // cUF_BA04 belongs to the paper note, yet it is filled beside the access key. The key
           // must win: refNFe stands alone in its NFref, and the absent text rules out a refNF
           // after it.
           Preencher(ds,
                     {{"refNFe_BA02", "35261211222333000181550010000012341000001231"}, {"cUF_BA04", "35"}});
           // The previous reference has not been saved explicitly at this point. As the expected
           // texts name all five kinds, IncluirPart has to keep the open one before starting
           // another. Only the last is closed with SalvarPart.
           ds.IncluirPart("NREF");
           Preencher(ds, {{"cUF_BA04", "35"},
                          {"AAMM_BA05", "2612"},
                          {"CNPJ_BA06", "11222333000181"},
                          {"mod_BA07", "01"},
                          {"serie_BA08", "1"},
                          {"nNF_BA09", "10"}});
           ds.IncluirPart("NREF");
           // The producer is identified by CPF here, where the paper note above uses a CNPJ.
           Preencher(ds, {{"cUF_BA11", "35"},
                          {"AAMM_BA12", "2612"},
                          {"CPF_BA14", "12345678909"},
                          {"IE_BA15", "ISENTO"},
                          {"mod_BA16", "04"},
                          {"serie_BA17", "1"},
                          {"nNF_BA18", "11"}});
           ds.IncluirPart("NREF");
           Preencher(ds, {{"refCTe_BA19", "35261211222333000181570010000012341000001231"}});
           ds.IncluirPart("NREF");
           Preencher(ds, {{"mod_BA21", "2D"}, {"nECF_BA22", "1"}, {"nCOO_BA23", "123"}});
           ds.SalvarPart("NREF");
         });
       },
       {"</verProc><NFref><refNFe>35261211222333000181550010000012341000001231</refNFe></"
        "NFref><NFref><refNF>",
        "<NFref><refNFP><cUF>35</cUF>", "<NFref><refCTe>", "<NFref><refECF><mod>2D</mod>"},
       {"<refNFe>35261211222333000181550010000012341000001231</refNFe><refNF>"}},
      {"Avulsa",
       Em::Todos,
       [](TNota& n) {
         // A note issued by a tax office takes that office's CNPJ into its access key. The second
         // expected text shows this: 35 for the state, 2612 for year and month, then
         // 44555666000177 from CNPJ_D02.
         Nota(n, {{"CNPJ_D02", "44555666000177"},
                  {"xOrgao_D03", "SEFAZ"},
                  {"matr_D04", "123"},
                  {"xAgente_D05", "AGENTE"},
                  {"fone_D06", "1133334444"},
                  {"UF_D07", "SP"},
                  {"nDAR_D08", "1"},
                  {"dEmi_D09", "2026-12-27"},
                  {"vDAR_D10", "1.00"},
                  {"repEmi_D11", "REP"},
                  {"dPag_D12", "2026-12-27"}});
       },
       {"</emit><avulsa><CNPJ>44555666000177</CNPJ>", "NFe35261244555666000177"}},
      {"RetiradaEEntrega",
       Em::Todos,
       [](TNota& n) {
         // One address is identified by CNPJ and the other by CPF, so both choices are covered.
         // The absent text makes sure the CPF address does not get an empty CNPJ element as well.
         Nota(n, {{"CNPJ_F02", "11222333000181"},
                  {"xLgr_F03", "RUA A"},
                  {"nro_F04", "1"},
                  {"xBairro_F06", "BAIRRO"},
                  {"cMun_F07", "3550308"},
                  {"xMun_F08", "SAO PAULO"},
                  {"UF_F09", "SP"},
                  {"CPF_G02a", "12345678909"},
                  {"xLgr_G03", "RUA B"},
                  {"nro_G04", "2"},
                  {"xBairro_G06", "BAIRRO"},
                  {"cMun_G07", "3550308"},
                  {"xMun_G08", "SAO PAULO"},
                  {"UF_G09", "SP"}});
       },
       {"</dest><retirada><CNPJ>11222333000181</CNPJ><xLgr>", "<entrega><CPF>12345678909</CPF><xLgr>"},
       {"<CNPJ/>"}},
      {"RetiradaSemDocumento",
       Em::Todos,
       [](TNota& n) {
         // An address with no document still needs one of the two elements, so an empty CNPJ is
         // expected. The schema check stays on, since the layout accepts it in that form.
         Nota(n, {{"xLgr_F03", "RUA A"},
                  {"nro_F04", "1"},
                  {"xBairro_F06", "BAIRRO"},
                  {"cMun_F07", "3550308"},
                  {"xMun_F08", "SAO PAULO"},
                  {"UF_F09", "SP"}});
       },
       {"<retirada><CNPJ/><xLgr>RUA A</xLgr>"}},
      {"Retirada400",
       Em::L400,
       [](TNota& n) {
         // pl_009 extends the address with a name, postal code, country, contact data and state
         // registration. The expected texts pin the name right after the document and the
         // registration at the end.
         Nota(n, {{"CNPJ_F02", "11222333000181"},
                  {"xNome_F02b", "LOJA"},
                  {"xLgr_F03", "RUA A"},
                  {"nro_F04", "1"},
                  {"xBairro_F06", "BAIRRO"},
                  {"cMun_F07", "3550308"},
                  {"xMun_F08", "SAO PAULO"},
                  {"UF_F09", "SP"},
                  {"CEP_F10", "01001000"},
                  {"cPais_F11", "1058"},
                  {"xPais_F12", "BRASIL"},
                  {"fone_F13", "1133334444"},
                  {"email_F14", "a@b.com"},
                  {"IE_F15", "111222333444"}});
       },
       {"<retirada><CNPJ>11222333000181</CNPJ><xNome>LOJA</xNome>", "<IE>111222333444</IE></retirada>"}},
      {"DestinatarioSemEndereco",
       Em::Todos,
       [](TNota& n) {
         // The CNPJ is blanked so that the CPF identifies the recipient, and the address fields
         // are blanked so that enderDest disappears as a whole. With a CPF present, the marker for
         // a foreign recipient must not appear.
         Nota(n, {{"CNPJ_E02", ""},
                  {"CPF_E03", "12345678909"},
                  {"xLgr_E06", ""},
                  {"nro_E07", ""},
                  {"xBairro_E09", ""},
                  {"cMun_E10", ""},
                  {"xMun_E11", ""},
                  {"UF_E12", ""}});
       },
       {"<dest><CPF>12345678909</CPF><xNome>DESTINATARIO DE TESTE</xNome><indIEDest>9</indIEDest>"},
       {"<enderDest>", "<idEstrangeiro/>"}},
      {"DestinatarioEstrangeiro",
       Em::Todos,
       [](TNota& n) {
         // With neither CNPJ nor CPF the recipient counts as foreign, and an empty idEstrangeiro
         // takes the place of the document.
         Nota(n, {{"CNPJ_E02", ""}, {"email_E19", "x@y.com"}});
       },
       {"<dest><idEstrangeiro/><xNome>"}},
      {"AutorizadosAoXML",
       Em::Todos,
       [](TNota& n) {
         // The first authorised reader comes from the note fields and the second from the hook.
         // The expected text holds both in that order, each in an autXML of its own, between dest
         // and the first det.
         Nota(n, {{"CNPJ_GA02", "44555666000177"}});
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("AUTXML");
           Preencher(ds, {{"CPF_GA03", "12345678909"}});
           ds.SalvarPart("AUTXML");
         });
       },
       {"</dest><autXML><CNPJ>44555666000177</CNPJ></autXML><autXML><CPF>12345678909</CPF></autXML><det "}},
      {"Transporte",
       Em::Todos,
       [](TNota& n) {
         // The note fields describe the first volume and its first seal. The withheld ICMS agrees
         // with its base: 12% of 10.00 is 1.20.
         Nota(n, {{"modFrete_X02", "0"},      {"CNPJ_X04", "11222333000181"}, {"xNome_X06", "TRANSPORTADORA"},
                  {"IE_X07", "111222333444"}, {"xEnder_X08", "RUA C"},        {"xMun_X09", "SAO PAULO"},
                  {"UF_X10", "SP"},           {"vServ_X12", "10.00"},         {"vBCRet_X13", "10.00"},
                  {"pICMSRet_X14", "12.00"},  {"vICMSRet_X15", "1.20"},       {"CFOP_X16", "5353"},
                  {"cMunFG_X17", "3550308"},  {"placa_X19", "ABC1234"},       {"UF_X20", "SP"},
                  {"RNTC_X21", "123"},        {"placa_X23", "XYZ9876"},       {"UF_X24", "SP"},
                  {"qVol_X27", "1"},          {"esp_X28", "CAIXA"},           {"marca_X29", "M"},
                  {"nVol_X30", "1"},          {"pesoL_X31", "1.000"},         {"pesoB_X32", "1.100"},
                  {"nLacre_X34", "L1"}});
         // The order decides which volume a seal belongs to. L2 is added while the first volume is
         // current and joins L1; only then is the second volume begun, so L3 goes there. Within a
         // volume the seal is saved before the volume itself.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("LACRE");
           Preencher(ds, {{"nLacre_X34", "L2"}});
           ds.SalvarPart("LACRE");
           ds.IncluirPart("VOL");
           Preencher(ds, {{"qVol_X27", "2"}, {"esp_X28", "SACO"}});
           ds.IncluirPart("LACRE");
           Preencher(ds, {{"nLacre_X34", "L3"}});
           ds.SalvarPart("LACRE");
           ds.SalvarPart("VOL");
         });
       },
       {"<transp><modFrete>0</modFrete><transporta><CNPJ>11222333000181</CNPJ>",
        "<retTransp><vServ>10.00</vServ>", "<veicTransp><placa>ABC1234</placa>",
        "<reboque><placa>XYZ9876</placa><UF>SP</UF></reboque>",
        "<vol><qVol>1</qVol><esp>CAIXA</esp><marca>M</marca><nVol>1</nVol><pesoL>1.000</pesoL><pesoB>1.100</"
        "pesoB>"
        "<lacres><nLacre>L1</nLacre></lacres><lacres><nLacre>L2</nLacre></lacres></vol>"
        "<vol><qVol>2</qVol><esp>SACO</esp><lacres><nLacre>L3</nLacre></lacres></vol></transp>"}},
      {"VolumeVazioComLacre",
       Em::Todos,
       [](TNota& n) {
         // A seal with no other volume data does not open a volume, so the seal is dropped with it
         // and the note stays valid.
         Nota(n, {{"nLacre_X34", "L1"}});
       },
       {},
       {"<vol>"}},
      {"Cobranca",
       Em::Todos,
       [](TNota& n) {
         // The invoice amounts agree: 10.00 less a discount of 1.00 leaves 9.00.
         Nota(n, {{"nFat_Y03", "FAT1"}, {"vOrig_Y04", "10.00"}, {"vDesc_Y05", "1.00"}, {"vLiq_Y06", "9.00"}});
         // Instalments have calls of their own instead of a part name. Both are added here, and
         // the second IncluirCobranca comes without a save of the first, which must still be
         // written.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirCobranca();
           Preencher(ds, {{"nDup_Y08", "001"}, {"dVenc_Y09", "2027-01-27"}, {"vDup_Y10", "5.00"}});
           ds.IncluirCobranca();
           Preencher(ds, {{"nDup_Y08", "002"}, {"dVenc_Y09", "2027-02-27"}, {"vDup_Y10", "5.00"}});
           ds.SalvarCobranca();
         });
       },
       {"</transp><cobr><fat><nFat>FAT1</nFat>", "</fat><dup><nDup>001</nDup>",
        "<dup><nDup>002</nDup><dVenc>2027-02-27</dVenc><vDup>5.00</vDup></dup></cobr>"}},
      {"PagamentoComCartao",
       Em::L400,
       [](TNota& n) {
         // Payments and change balance: 8.00 by card plus 2.50 in cash, less 0.50 returned, makes
         // 10.00. The change stands once after the payments, not inside one of them.
         Nota(n, {{"indPag_YA01b", "1"},
                  {"tPag_YA02", "03"},
                  {"vPag_YA03", "8.00"},
                  {"tpIntegra_YA04a", "1"},
                  {"CNPJ_YA05", "11222333000181"},
                  {"tBand_YA06", "01"},
                  {"cAut_YA07", "AUT1"},
                  {"vTroco_YA09", "0.50"}});
         // tPag 01 is cash. tpIntegra is filled for it all the same, and the expected text
         // requires this payment to have no card element.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("YA");
           Preencher(ds, {{"tPag_YA02", "01"}, {"vPag_YA03", "2.50"}, {"tpIntegra_YA04a", "2"}});
           ds.SalvarPart("YA");
         });
       },
       {"<pag><detPag><indPag>1</indPag><tPag>03</tPag><vPag>8.00</vPag><card><tpIntegra>1</tpIntegra>",
        "</card></detPag><detPag><tPag>01</tPag><vPag>2.50</vPag></detPag><vTroco>0.50</vTroco></pag>"},
       {"<tpIntegra>2</tpIntegra>"}},
      {"InformacoesAdicionais",
       Em::Todos,
       [](TNota& n) {
         // The first taxpayer remark and the process reference come from the note fields. The name
         // of a remark becomes the xCampo attribute, while its text is an element.
         Nota(n, {{"infAdFisco_Z02", "FISCO"},
                  {"infCpl_Z03", "COMPLEMENTO"},
                  {"xCampo_Z05", "CAMPO1"},
                  {"xTexto_Z06", "TEXTO1"},
                  {"nProc_Z11", "PROC1"},
                  {"indProc_Z12", "0"}});
         // The parts are entered in a different order from the one in the XML: the process
         // reference was already given above, yet it must come after both kinds of remarks.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("OBSCONT");
           Preencher(ds, {{"xCampo_Z05", "CAMPO2"}, {"xTexto_Z06", "TEXTO2"}});
           ds.SalvarPart("OBSCONT");
           ds.IncluirPart("OBSFISCO");
           Preencher(ds, {{"xCampo_Z08", "FCAMPO"}, {"xTexto_Z09", "FTEXTO"}});
           ds.SalvarPart("OBSFISCO");
         });
       },
       {"<infAdic><infAdFisco>FISCO</infAdFisco><infCpl>COMPLEMENTO</infCpl>"
        "<obsCont xCampo=\"CAMPO1\"><xTexto>TEXTO1</xTexto></obsCont>"
        "<obsCont xCampo=\"CAMPO2\"><xTexto>TEXTO2</xTexto></obsCont>"
        "<obsFisco xCampo=\"FCAMPO\"><xTexto>FTEXTO</xTexto></obsFisco>"
        "<procRef><nProc>PROC1</nProc><indProc>0</indProc></procRef></infAdic>"}},
      {"Compra",
       Em::Todos,
       [](TNota& n) {
         Nota(n, {{"xNEmp_ZB02", "EMP1"}, {"xPed_ZB03", "PED1"}, {"xCont_ZB04", "CONT1"}});
       },
       {"<compra><xNEmp>EMP1</xNEmp><xPed>PED1</xPed><xCont>CONT1</xCont></compra>"}},
      {"Cana",
       Em::Todos,
       [](TNota& n) {
         Depois(n, [](TkroNFeDataSets& ds) {
           // The harvest record is saved before its daily supplies and deductions are added, as
           // they are details that belong to it. The amounts agree: two days of 5 make the month's
           // 10, and 100.00 less 1.00 leaves 99.00.
           ds.IncluirPart("CANA");
           Preencher(ds, {{"safra_ZC02", "2026/2027"},
                          {"ref_ZC03", "12/2026"},
                          {"qTotMes_ZC07", "10.0000000000"},
                          {"qTotAnt_ZC08", "0.0000000000"},
                          {"qTotGer_ZC09", "10.0000000000"},
                          {"vFor_ZC13", "100.00"},
                          {"vTotDed_ZC14", "1.00"},
                          {"vLiqFor_ZC15", "99.00"}});
           ds.SalvarPart("CANA");
           // The day becomes an attribute of forDia and the quantity an element within it. The
           // deductions follow the days and come before vFor.
           ds.IncluirPart("FORDIA");
           Preencher(ds, {{"dia_ZC05", "1"}, {"qtde_ZC06", "5.0000000000"}});
           ds.IncluirPart("FORDIA");
           Preencher(ds, {{"dia_ZC05", "2"}, {"qtde_ZC06", "5.0000000000"}});
           ds.SalvarPart("FORDIA");
           ds.IncluirPart("DEDUC");
           Preencher(ds, {{"xDed_ZC11", "DEDUCAO"}, {"vDed_ZC12", "1.00"}});
           ds.SalvarPart("DEDUC");
         });
       },
       {"<cana><safra>2026/2027</safra><ref>12/2026</ref><forDia dia=\"1\"><qtde>5.0000000000</qtde></forDia>"
        "<forDia dia=\"2\">",
        "<deduc><xDed>DEDUCAO</xDed><vDed>1.00</vDed></deduc><vFor>100.00</vFor>"}},
      {"ResponsavelTecnico",
       Em::L400,
       [](TNota& n) {
         // The expected text runs up to the closing infNFe tag, which pins this group as the last
         // one of the note.
         Nota(n, {{"CNPJ_ZD02", "11222333000181"},
                  {"xContato_ZD04", "FULANO"},
                  {"email_ZD05", "a@b.com"},
                  {"fone_ZD06", "1133334444"}});
       },
       {"<infRespTec><CNPJ>11222333000181</CNPJ><xContato>FULANO</xContato><email>a@b.com</email>"
        "<fone>1133334444</fone></infRespTec></infNFe>"}},
      {"SoOPrimeiroResponsavelTecnico",
       Em::L400,
       [](TNota& n) {
         Nota(n, {{"CNPJ_ZD02", "11222333000181"},
                  {"xContato_ZD04", "PRIMEIRO"},
                  {"email_ZD05", "a@b.com"},
                  {"fone_ZD06", "1133334444"}});
         // The data sets accept a second record, but the layout has room for one infRespTec. The
         // first must be written, and nothing of the second may show up anywhere in the note.
         Depois(n, [](TkroNFeDataSets& ds) {
           ds.IncluirPart("ZD");
           Preencher(ds, {{"CNPJ_ZD02", "44555666000177"},
                          {"xContato_ZD04", "SEGUNDO"},
                          {"email_ZD05", "c@d.com"},
                          {"fone_ZD06", "1155556666"}});
           ds.SalvarPart("ZD");
         });
       },
       {"<xContato>PRIMEIRO</xContato>"},
       {"SEGUNDO"}},
      {"FundoDeCombatePobreza",
       Em::L400,
       [](TNota& n) {
         // The code is changed to 10 so that one element holds both the fund on the own operation
         // and the fund on the substitution. The expected texts place each directly after the ICMS
         // values it belongs to.
         Item(n, {{"CST_N12", "10"},
                  {"vBCFCP_N17a", "10.00"},
                  {"pFCP_N17b", "2.00"},
                  {"vFCP_N17c", "0.20"},
                  {"modBCST_N18", "4"},
                  {"vBCST_N21", "13.00"},
                  {"pICMSST_N22", "18.00"},
                  {"vICMSST_N23", "0.54"},
                  {"vBCFCPST_N23a", "13.00"},
                  {"pFCPST_N23b", "2.00"},
                  {"vFCPST_N23d", "0.26"}});
         // Both fund amounts have totals as well, and the last expected text places the first of
         // them directly before the substitution base.
         Nota(n, {{"vFCP_W04h", "0.20"}, {"vFCPST_W06a", "0.26"}});
       },
       {"<vICMS>1.80</vICMS><vBCFCP>10.00</vBCFCP><pFCP>2.00</pFCP><vFCP>0.20</vFCP><modBCST>4</modBCST>",
        "<vICMSST>0.54</vICMSST><vBCFCPST>13.00</vBCFCPST><pFCPST>2.00</pFCPST><vFCPST>0.26</vFCPST></"
        "ICMS10>",
        "<vFCP>0.20</vFCP><vBCST>"}},
      {"Contingencia",
       Em::Todos,
       [](TNota& n) {
         // tpEmis 6 is a contingency mode, which calls for the time it began and a justification.
         // Both are given so that the note remains valid.
         Nota(n, {{"tpEmis_B22", "6"},
                  {"dhCont_B28", "2026-12-27T09:00:00-03:00"},
                  {"xJust_B29", "FALHA NA COMUNICACAO COM A SEFAZ"}});
       },
       {"<tpEmis>6</tpEmis>", "<dhCont>2026-12-27T09:00:00-03:00</dhCont>"}},
  };
}

// A case bound to one version, the unit the test is instantiated with.
struct TParam {
  TCaso caso;
  V versao;
};

std::vector<TParam> Params() {
  std::vector<TParam> out;
  std::vector<TCaso> casos = CasosIcms();
  // The temporary vector lives until the loop ends, so its elements can be moved out instead of
  // copied.
  for (TCaso& c : CasosGrupos()) casos.push_back(std::move(c));
  for (const TCaso& c : casos)
    for (V v : {V::pl_008a, V::pl_008g, V::pl_009})
      if (Aplica(c.em, v)) out.push_back({c, v});
  return out;
}

// GoogleTest finds this function by argument lookup, so it must stay in the namespace of TParam.
// Without it, a failure message would show the raw bytes of the parameter.
void PrintTo(const TParam& p, std::ostream* os) { *os << p.caso.nome << "/" << VersaoEsquemaToStr(p.versao); }

class Groups : public ::testing::TestWithParam<TParam> {};

// Works on a fresh base note each time, so no case sees the changes of another. The changes must
// come before Escrever, which turns the finished description into XML.
TEST_P(Groups, WriteValidXml) {
  const TParam& p = GetParam();
  TNota nota = test::NotaPadrao(p.versao);
  p.caso.montar(nota);
  std::string xml = test::Escrever(nota);
  // ValidarNFe gives an empty string for a valid note, so a failure prints its message together
  // with the XML. Cases that opt out still go through the text checks below.
  if (p.caso.validar) {
    EXPECT_EQ(test::ValidarNFe(xml, p.versao), "") << xml;
  }
  for (const std::string& s : p.caso.contem) EXPECT_NE(xml.find(s), std::string::npos) << s << "\n" << xml;
  // Only the absent texts are narrowed to one element. The expected ones are searched for in the
  // whole XML, as some of them span several groups.
  std::string onde = p.caso.dentro.empty() ? xml : GetValueTag(p.caso.dentro, xml);
  for (const std::string& s : p.caso.ausente) EXPECT_EQ(onde.find(s), std::string::npos) << s << "\n" << xml;
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. The case name therefore has to be a plain identifier, and the version keeps the tests of
// one case apart; its own underscores are removed so that a single one separates the two parts.
INSTANTIATE_TEST_SUITE_P(Cases, Groups, ::testing::ValuesIn(Params()), [](const auto& info) {
  return std::string(info.param.caso.nome) + "_" +
         StringReplace(VersaoEsquemaToStr(info.param.versao), "_", "");
});

}  // namespace
}  // namespace kro
