/*
 * Reads "|"-delimited NF-e text through a fixed table of groups, sub-lines and field names, and
 * stores the values in TkroNFeDataSets. Ler sets up the datasets and calls TLeitura::Passo until
 * no line is left: Passo opens or posts the note or item, Procedimento picks the lines that belong
 * to the group, and Tomar stores the fields of one line. FLinhas is shared and consumed from the
 * front, so a second conversion needs its text set again. Ler reads layout, dictionary and export
 * setting when it starts, so they must be set before ConverterXML or Converter.
 */
#include "datasets/kroNFeConvRecLegado.h"

#include <algorithm>
#include <vector>

#include "datasets/kroNFeConvRecDataSet.h"
#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// One line kind within a group. Campos pairs with the text by place: Campos[0] receives the value
// right after the group id, Campos[1] the next, so a name inserted or dropped here shifts every
// later value of the line.
struct TLinha {
  std::string_view Grupo;
  std::vector<std::string_view> Campos;       // position 2 on; "" is not read
  // Checked in Repete mode only, against the line taken just before in the same run. "Q10" lists
  // Q05, Q07 and Q10, so a Q10 straight after Q02 ends the run.
  std::vector<std::string_view> Depois = {};  // taken only right after one of these
  // Also read in Repete mode only: a second such line ends the run. A second "I" then starts a new
  // run, because "I" selects a group; a second "L109" selects none and is treated as unknown.
  bool UmaVez = false;
  // A repeated group: each line opens an occurrence of its own, posted after
  // the line unless Fecha is false (a volume stays open for its seals).
  std::string_view Parte = {};
  bool Fecha = true;
};

// Repeat: any listed line, in any order, until another comes. Ordered: the
// selecting line, then each other line at most once, in the listed order.
enum class TModo { Repete, Ordem, Ipi };

// Grupo is the id that selects the entry. Linhas must hold a row for that same id: the first row
// in Ordem and Ipi mode, and in Repete mode a row without Depois, or the selecting line would not
// be taken.
struct TProcedimento {
  std::string_view Grupo;
  TModo Modo;
  std::vector<TLinha> Linhas;
};

// Positions 9 and 10 of "B": the date-times of layout 3.10 on, the dates before.
constexpr std::string_view kEmissao = "@emissao", kSaida = "@saida";

// The order of rows matters in Ordem and Ipi mode, where it is the order in which the text may
// bring the lines; in Repete mode the rows are just a set to search.
const std::vector<TProcedimento>& Procedimentos() {
  using M = TModo;
  // Built at the first call and kept for the life of the program. The views point at string
  // literals, so rows and ids may be held while the text lines they matched are deleted.
  static const std::vector<TProcedimento> t = {
      {"A", M::Ordem, {{"A", {"versao_A02", "Id_A03"}}}},
      {"B",
       M::Repete,
       {{"B",
         {"cUF_B02", "cNF_B03", "natOp_B04", "indPag_B05", "mod_B06", "serie_B07", "nNF_B08", kEmissao,
          kSaida, "tpNF_B11", "cMunFG_B12", "tpImp_B21", "tpEmis_B22", "cDV_B23", "tpAmb_B24", "finNFe_B25",
          "procEmi_B26", "verProc_B27"}},
        {"B13", {"refNFe_B13"}, {}, false, "NREF"},
        {"B14", {"cUF_B15", "AAMM_B16", "CNPJ_B17", "Mod_B18", "serie_B19", "nNF_B20"}, {}, false, "NREF"}}},
      {"C",
       M::Repete,
       {{"C02", {"CNPJ_C02"}},
        {"C02a", {"CPF_C02a"}},
        {"C", {"xNome_C03", "xFant_C04", "IE_C17", "IEST_C18", "IM_C19", "CNAE_C20"}},
        {"C05",
         {"xLgr_C06", "nro_C07", "xCpl_C08", "xBairro_C09", "cMun_C10", "xMun_C11", "UF_C12", "CEP_C13",
          "cPais_C14", "xPais_C15", "fone_C16"}}}},
      {"D",
       M::Ordem,
       {{"D",
         {"CNPJ_D02", "xOrgao_D03", "matr_D04", "xAgente_D05", "fone_D06", "UF_D07", "nDAR_D08", "dEmi_D09",
          "vDAR_D10", "repEmi_D11", "dPag_D12"}}}},
      {"E",
       M::Repete,
       {{"E", {"xNome_E04", "IE_E17", "ISUF_E18"}},
        {"E02", {"CNPJ_E02"}},
        {"E03", {"CPF_E03"}},
        {"E03a", {"idEstrangeiro_E03a"}},
        {"E05",
         {"xLgr_E06", "nro_E07", "xCpl_E08", "xBairro_E09", "cMun_E10", "xMun_E11", "UF_E12", "CEP_E13",
          "cPais_E14", "xPais_E15", "fone_E16"}}}},
      {"F",
       M::Ordem,
       {{"F",
         {"CNPJ_F02", "xLgr_F03", "nro_F04", "xCpl_F05", "xBairro_F06", "cMun_F07", "xMun_F08", "UF_F09"}}}},
      {"G",
       M::Ordem,
       {{"G", {"", "xLgr_G03", "nro_G04", "xCpl_G05", "xBairro_G06", "cMun_G07", "xMun_G08", "UF_G09"}},
        {"G02", {"CNPJ_G02"}},
        {"G02a", {"CPF_G02a"}}}},
      {"H", M::Ordem, {{"H", {"nItem_H02", "infAdProd_V01"}}}},
      {"I",
       M::Repete,
       {{"I",
         {"cProd_I02", "cEAN_I03", "xProd_I04", "NCM_I05", "EXTIPI_I06", "genero_I07", "CFOP_I08", "uCom_I09",
          "qCom_I10", "vUnCom_I10a", "vProd_I11", "cEANTrib_I12", "uTrib_I13", "qTrib_I14", "vUnTrib_I14a",
          "VFrete_I15", "VSeg_I16", "VDesc_I17"},
         {},
         true},
        {"I18",
         {"NDI_I19", "DDI_I20", "XLocDesemb_I21", "UFDesemb_I22", "DDesemb_I23", "CExportador_I24"},
         {"I", "I18"}},
        {"I25", {"NAdicao_I26", "NSeqAdic_I27", "CFabricante_I28", "VDescDI_I29"}, {"I", "I18", "I25"}}}},
      {"J", M::Ordem, {{"J", {"tpOp_J02",     "chassi_J03", "cCor_J04",   "xCor_J05",    "pot_J06",
                              "CM3_J07",      "pesoL_J08",  "pesoB_J09",  "nSerie_J10",  "tpComb_J11",
                              "nMotor_J12",   "CMKG_J13",   "dist_J14",   "RENAVAM_J15", "anoMod_J16",
                              "anoFab_J17",   "tpPint_J18", "tpVeic_J19", "espVeic_J20", "VIN_J21",
                              "condVeic_J22", "cMod_J23"}}}},
      {"K", M::Repete, {{"K", {"nLote_K02", "qLote_K03", "dFab_K04", "dVal_K05", "vPMC_K06"}}}},
      {"L", M::Repete, {{"L", {"tpArma_L02", "nSerie_L03", "nCano_L04", "descr_L05"}}}},
      {"L01",
       M::Repete,
       {{"L01", {"cProdANP_L102", "CODIF_L103", "qTemp_L104"}},
        {"L105", {"qBCProd_L106", "vAliqProd_L107", "vCIDE_L108"}, {"L01", "L105"}},
        {"L109", {"vBCICMS_L110", "vICMS_L111", "vBCICMSST_L112", "vICMSST_L113"}, {"L01", "L105"}, true},
        {"L114", {"vBCICMSSTDest_L115", "vICMSSTDest_L116"}, {"L109", "L114"}},
        {"L117", {"vBCICMSSTCons_L118", "vICMSSTCons_L119", "UFcons_L120"}, {"L109", "L114"}, true}}},
      {"N",
       M::Ordem,
       {{"N", {}},
        {"N02", {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17"}},
        {"N03",
         {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pICMS_N16", "vICMS_N17", "modBCST_N18",
          "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23"}},
        {"N04", {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"}},
        {"N05",
         {"orig_N11", "CST_N12", "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22",
          "vICMSST_N23"}},
        {"N06", {"orig_N11", "CST_N12"}},
        {"N07", {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17"}},
        {"N08", {"orig_N11", "CST_N12", "vBCST_N21", "vICMSST_N23"}},
        {"N09",
         {"orig_N11", "CST_N12", "modBC_N13", "pRedBC_N14", "vBC_N15", "pICMS_N16", "vICMS_N17",
          "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23"}},
        {"N10",
         {"orig_N11", "CST_N12", "modBC_N13", "vBC_N15", "pRedBC_N14", "pICMS_N16", "vICMS_N17",
          "modBCST_N18", "pMVAST_N19", "pRedBCST_N20", "vBCST_N21", "pICMSST_N22", "vICMSST_N23"}}}},
      {"O",
       M::Ipi,
       {{"O", {"clENQ_O02", "CNPJProd_O03", "cSelo_O04", "qSelo_O05", "cEnq_O06"}},
        {"O07", {"CST_O09", "vIPI_O14"}},
        {"O10", {"vBC_O10", "pIPI_O13"}},
        {"O11", {"qUnid_O11", "vUnid_O12"}},
        {"O08", {"CST_O09"}}}},
      {"P", M::Ordem, {{"P", {"vBC_P02", "vDespAdu_P03", "VII_P04", "vIOF_P05"}}}},
      {"Q",
       M::Repete,
       {{"Q", {}},
        {"Q02", {"CST_Q06", "vBC_Q07", "pPIS_Q08", "vPIS_Q09"}},
        {"Q03", {"CST_Q06", "qBCProd_Q10", "vAliqProd_Q11", "vPIS_Q09"}},
        {"Q04", {"CST_Q06"}},
        {"Q05", {"CST_Q06", "vPIS_Q09"}},
        {"Q07", {"vBC_Q07", "pPIS_Q08"}, {"Q05", "Q07"}},
        {"Q10", {"qBCProd_Q10", "vAliqProd_Q11"}, {"Q05", "Q07", "Q10"}}}},
      {"R",
       M::Repete,
       {{"R", {"vPIS_R06"}}, {"R02", {"vBC_R02", "pPIS_R03"}}, {"R04", {"qBCProd_R04", "vAliqProd_R05"}}}},
      {"S",
       M::Ordem,
       {{"S", {}},
        {"S02", {"CST_S06", "vBC_S07", "pCOFINS_S08", "vCOFINS_S11"}},
        {"S03", {"CST_S06", "qBCProd_S09", "vAliqProd_S10", "vCOFINS_S11"}},
        {"S04", {"CST_S06"}},
        {"S05", {"CST_S06", "vCOFINS_S11"}},
        {"S07", {"vBC_S07", "pCOFINS_S08"}},
        {"S09", {"qBCProd_S09", "vAliqProd_S10"}}}},
      {"T",
       M::Ordem,
       {{"T", {"vCOFINS_T06"}},
        {"T02", {"vBC_T02", "pCOFINS_T03"}},
        {"T04", {"qBCProd_T04", "vAliqProd_T05"}}}},
      {"U", M::Ordem, {{"U", {"vBC_U02", "vAliq_U03", "vISSQN_U04", "cMunFG_U05", "cListServ_U06"}}}},
      {"W",
       M::Repete,
       {{"W", {}},
        {"W02",
         {"vBC_W03", "vICMS_W04", "vBCST_W05", "vST_W06", "vProd_W07", "vFrete_W08", "vSeg_W09", "vDesc_W10",
          "vII_W11", "vIPI_W12", "vPIS_W13", "vCOFINS_W14", "vOutro_W15", "vNF_W16"}},
        {"W17", {"vServ_W18", "vBC_W19", "vISS_W20", "vPIS_W21", "vCOFINS_W22"}},
        {"W23",
         {"vRetPIS_W24", "vRetCOFINS_W25", "vRetCSLL_W26", "vBCIRRF_W27", "vIRRF_W28", "vBCRetPrev_W29",
          "vRetPrev_W30"}}}},
      {"X",
       M::Repete,
       {{"X", {"modFrete_X02"}},
        {"X03", {"xNome_X06", "IE_X07", "xEnder_X08", "UF_X10", "xMun_X09"}},
        {"X04", {"CNPJ_X04"}},
        {"X05", {"CPF_X05"}},
        {"X11", {"vServ_X12", "vBCRet_X13", "pICMSRet_X14", "vICMSRET_X15", "CFOP_X16", "cMUNFG_X17"}},
        {"X18", {"placa_X19", "UF_X20", "RNTC_X21"}},
        {"X22", {"placa_X23", "UF_X24", "RNTC_X25"}, {}, false, "REBOQUE"},
        {"X26",
         {"qVol_X27", "esp_X28", "marca_X29", "nVol_X30", "pesoL_X31", "pesoB_X32"},
         {},
         false,
         "VOL",
         false},
        {"X33", {"nLacre_x34"}, {"X26", "X33"}, false, "LACRE"}}},
      {"Y",
       M::Repete,
       {{"Y", {}},
        {"Y02", {"nFat_Y03", "vOrig_Y04", "vDesc_Y05", "vLiq_Y06"}},
        {"Y07", {"nDup_Y08", "dVenc_Y09", "vDup_Y10"}, {}, false, "DUP"}}},
      {"Z",
       M::Repete,
       {{"Z", {"infAdFisco_Z02", "infCpl_Z03"}},
        {"Z04", {"xCampo_Z05", "xTexto_Z06"}},
        {"Z07", {"xCampo_Z08", "xTexto_Z09"}},
        {"Z10", {"nProc_Z11", "indProc_Z12"}}}},
      {"ZA", M::Ordem, {{"ZA", {"UFEmbarq_ZA02", "xLocEmbarq_ZA03"}}}},
      {"ZB", M::Ordem, {{"ZB", {"xNEmp_ZB02", "xPed_ZB03", "xCont_ZB04"}}}},
  };
  return t;
}

// A line without "|" is all group id: find gives npos and substr then returns the whole line.
std::string GrupoDe(const std::string& aLinha) { return aLinha.substr(0, aLinha.find('|')); }

// One conversion over the remaining lines.
class TLeitura {
 public:
  // FTotal is counted here, before a line is deleted, since Tomar derives line numbers from it.
  TLeitura(TkroNFeConvRecDataSet& aDono, TkroNFeDataSets& aDS, TStringList& aLinhas, TVersaoEsquema aVersao)
      : FDono(aDono), FDS(aDS), FLinhas(aLinhas), FVersao(aVersao), FTotal(aLinhas.Count()) {}

  // Runs the entry of the first remaining line; false for an unknown group.
  bool Passo() {
    // A copy, because the line it comes from is deleted further down while the id is still being
    // compared.
    const std::string grupo = GrupoDe(FLinhas[0]);
    // These lines carry nothing that is stored. They are dropped here so that they do not reach
    // DoOnUnknowGroup.
    if (SameText(grupo, "NOTAFISCAL") || SameText(grupo, "M") || SameText(grupo, "V")) {
      FLinhas.Delete(0);
      return true;
    }
    const auto& tabela = Procedimentos();
    const auto p = std::find_if(tabela.begin(), tabela.end(),
                                [&](const TProcedimento& x) { return SameText(x.Grupo, grupo); });
    // The line stays in the list for the caller to deal with. This is also where a sub-line out of
    // place ends up: "B13" with no "B" run before it has no entry of its own.
    if (p == tabela.end()) return false;
    if (SameText(grupo, "A")) {
      // A note has no closing line, so the next "A" saves the one still open. The last note is
      // saved by Ler.
      if (FDS.State() == TDataSetState::dsInsert) Salvar();
      Avisar(FDono.BeforeIncluir);
      FDS.Incluir();
      Avisar(FDono.AfterIncluir);
    } else if (SameText(grupo, "H")) {
      // The first "H" has no item before it to post; a later one closes its predecessor before
      // opening its own.
      if (FItemAnterior) FDS.SalvarItem();
      FItemAnterior = true;
      FDS.IncluirItem();
    } else if (SameText(grupo, "W")) {
      // The totals follow the last item, and no further "H" comes to post it.
      FDS.SalvarItem();
    }
    // Runs after the note or item is opened, so that the values land in the new record and not in
    // the previous one.
    Procedimento(*p);
    return true;
  }

  void Salvar() {
    Avisar(FDono.BeforeSalvar);
    FDS.Salvar();
    Avisar(FDono.AfterSalvar);
  }

 private:
  // The events are optional; an unset one is skipped.
  void Avisar(const std::function<void(TkroNFeConvRecDataSet&)>& f) {
    if (f) f(FDono);
  }
  // Null means that the line does not belong to this group, which ends a Repete run. Case is
  // ignored.
  const TLinha* Linha(const TProcedimento& p, const std::string& g) const {
    for (const TLinha& l : p.Linhas)
      if (SameText(l.Grupo, g)) return &l;
    return nullptr;
  }
  // Consumes at least the selecting line and stops at the first line that does not fit, leaving it
  // for the next Passo.
  void Procedimento(const TProcedimento& p) {
    if (p.Modo == TModo::Repete) {
      // Holds the ids taken in this run only; it starts empty each time the group is selected, so
      // UmaVez does not reach across runs.
      std::vector<std::string_view> tomadas;
      std::string_view anterior;
      while (!FLinhas.Empty()) {
        const TLinha* l = Linha(p, GrupoDe(FLinhas[0]));
        if (!l) break;
        // Both sides are ids from the table, so the plain comparison holds even when the text
        // writes its ids in another case.
        const bool depois =
            l->Depois.empty() || std::any_of(l->Depois.begin(), l->Depois.end(),
                                             [&](std::string_view d) { return d == anterior; });
        const bool repetida =
            l->UmaVez && std::find(tomadas.begin(), tomadas.end(), l->Grupo) != tomadas.end();
        // Leaves the line untouched. In "I18, I25, I25, I" all but the last are taken; the "I"
        // ends the run and Passo selects the group afresh.
        if (!depois || repetida) break;
        Tomar(*l);
        tomadas.push_back(l->Grupo);
        anterior = l->Grupo;
      }
    } else {
      // The IPI group may come again, each time with its own sub-lines.
      do {
        // Taken without a check, since Passo or the loop condition has already matched the group
        // id with the first row.
        Tomar(p.Linhas[0]);
        // The index only moves forward, so a line that comes late is not taken: after "G" and
        // "G02a", a "G02" is left over, while "G", "G02", "G02a" are all read.
        for (std::size_t i = 1; i < p.Linhas.size(); ++i)
          if (!FLinhas.Empty() && SameText(GrupoDe(FLinhas[0]), p.Linhas[i].Grupo)) Tomar(p.Linhas[i]);
      } while (p.Modo == TModo::Ipi && !FLinhas.Empty() && SameText(GrupoDe(FLinhas[0]), p.Grupo));
    }
    // Done once the whole group is read, as E02 and E03 may come in either order. The id compared
    // is the table's, so "e" in the text works too.
    if (p.Grupo == "E") {
      // A recipient given by CPF alone leaves the CNPJ element out.
      TkroNFeXMLField* cnpj = FDS.Campo("CNPJ_E02");
      if (!FDS.Campo("CPF_E03")->AsStringView().empty() && cnpj->AsStringView().empty())
        cnpj->SetAsString("NULL");
    }
  }
  // Stores one line by its row. The caller has checked that the list is not empty and that the
  // line fits.
  void Tomar(const TLinha& l) {
    const std::string linha = "Linha " + IntToStr(FTotal - FLinhas.Count() + 1) + ": ";
    // The fields are copies, so they outlive the deletion of the line. campos[0] is the group id.
    const std::vector<std::string> campos = CamposRec(FLinhas[0]);
    FLinhas.Delete(0);
    // Each reference is a record of its own, the single-key kind too.
    if (!l.Parte.empty()) FDS.IncluirPart(l.Parte);
    // Stops at the shorter side: positions the line lacks are not touched, and values beyond the
    // row are ignored. "C02|123|" gives two fields, so only CNPJ_C02 is set.
    for (std::size_t i = 0; i < l.Campos.size() && i + 1 < campos.size(); ++i) {
      std::string_view nome = l.Campos[i];
      // Relies on the layouts being declared in ascending order in TVersaoEsquema.
      const bool desde310 = FVersao >= TVersaoEsquema::pl_008a;
      if (nome == kEmissao) nome = desde310 ? "dhEmi_B09" : "dEmi_B09";
      if (nome == kSaida) nome = desde310 ? "dhSaiEnt_B10" : "dSaiEnt_B10";
      // A position with no name is skipped but still counted: in "G|x|Rua" the x is passed over
      // and Rua goes to xLgr_G03.
      if (nome.empty()) continue;
      // Datasets hold XML text: markup characters become entities.
      const std::string valor = EscapeCaracteres(campos[i + 1]);
      TkroNFeXMLField* campo = nullptr;
      // Only the lookup is guarded here, so a missing field is told apart from a value that the
      // field refuses.
      try {
        campo = FDS.Campo(nome);
      } catch (const EkroDataSetFieldNotFoundException&) {
        // A position of an older layout that the dictionary lacks, left empty.
        if (!valor.empty()) throw;
        continue;
      }
      // The first value refused ends the conversion, unlike TkroNFeRecToDs, which gathers such
      // errors in a list.
      try {
        campo->SetAsAnsiString(valor);
        campo->ValidarFormato();
      } catch (Exception& e) {
        // The exception is changed in place and rethrown, so callers still catch its own class,
        // now with the line number in front.
        e.SetMessage(linha + e.Message());
        throw;
      }
    }
    if (!l.Parte.empty() && l.Fecha) FDS.SalvarPart(l.Parte);
  }

  TkroNFeConvRecDataSet& FDono;
  TkroNFeDataSets& FDS;
  // The owner's list itself, not a copy: what is deleted here is gone from TkroNFeConvRecDataSet
  // too.
  TStringList& FLinhas;
  TVersaoEsquema FVersao;
  int FTotal;
  bool FItemAnterior = false;
};

}  // namespace

TkroNFeConvRecDataSet::TkroNFeConvRecDataSet() = default;
TkroNFeConvRecDataSet::~TkroNFeConvRecDataSet() = default;

void TkroNFeConvRecDataSet::SetTexto(const std::string& aTexto) {
  // Replaced before the check, so a blank text that throws has already displaced the previous one.
  FLinhas.SetText(aTexto);
  if (Trim(aTexto).empty()) throw EkroNFeDataSetException("Conteúdo a ser convertido é inválido.", "");
}

// Goes through SetTexto, so a file with blank content raises the same exception.
void TkroNFeConvRecDataSet::SetArquivo(const std::string& aArquivo) {
  SetTexto(CreateVexaUtils()->LoadFromFile(aArquivo));
}

// A path that does not exist is ignored without an error, and the dictionary set before stays in
// use.
void TkroNFeConvRecDataSet::SetXMLDicionario(const std::string& aPath) {
  if (FileExists(aPath)) FXMLDicionario = aPath;
}

// By default an unknown line is dropped and the reading goes on.
void TkroNFeConvRecDataSet::DoOnUnknowGroup(const std::string&) {
  if (!FLinhas.Empty()) FLinhas.Delete(0);
}

// Starts from new datasets, so no note of an earlier conversion is carried over, and leaves
// FLinhas empty when it succeeds.
void TkroNFeConvRecDataSet::Ler() {
  FDataSets = std::make_unique<TkroNFeDataSets>();
  FDataSets->SetVersaoEsquema(FVersaoEsquema);
  FDataSets->SetXMLDicionario(FXMLDicionario);
  FDataSets->SetUsarDatasetExportacao(FUsarDatasetExportacao);
  FDataSets->LoteNFe().Clear();
  TLeitura leitura(*this, *FDataSets, FLinhas, FVersaoEsquema);
  while (!FLinhas.Empty()) {
    // Each round must shorten the list; an equal count afterwards means that nobody consumed the
    // line.
    const int antes = FLinhas.Count();
    if (!leitura.Passo()) DoOnUnknowGroup(FLinhas[0]);
    // An override that keeps the line must not stop the reading forever.
    if (FLinhas.Count() == antes) FLinhas.Delete(0);
  }
  // The last note has no "A" after it that would save it.
  FDataSets->Salvar();
  if (FDataSets->LoteNFe().Empty()) throw EkroNFeDataSetException("O texto não contém nenhuma NF-e.", "");
}

// Gives an empty string when there are no lines, which is also the case on a second call without a
// new text. Each note is followed by CR LF.
std::string TkroNFeConvRecDataSet::ConverterXML() {
  if (FLinhas.Empty()) return {};
  Ler();
  std::string out;
  for (const std::string& nota : FDataSets->LoteNFe()) out += nota + "\r\n";
  FDataSets.reset();
  return out;
}

// With no lines aDS keeps what it held. Otherwise its old datasets are released and the caller
// owns the new ones, while FDataSets is left null.
void TkroNFeConvRecDataSet::Converter(std::unique_ptr<TkroNFeDataSets>& aDS) {
  if (FLinhas.Empty()) return;
  Ler();
  aDS = std::move(FDataSets);
}

}  // namespace kro
