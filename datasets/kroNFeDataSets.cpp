// The NF-e document: note and item steps, and the writers of the base layout.
#include "datasets/kroNFeDataSets.h"

#include <algorithm>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"

namespace kro {

namespace {

// True while the current record has unposted changes. The save steps use it to skip groups that
// are already posted, so saving an item twice does no harm.
bool Pending(const TClientDataSet& ds) {
  return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}

// ICMS wrappers of the base layout by CST.
constexpr TCodigoTemplate kIcmsTagBase[] = {
    {"00", "ICMS00"}, {"10", "ICMS10"}, {"20", "ICMS20"}, {"30", "ICMS30"}, {"40 41 50", "ICMS40"},
    {"51", "ICMS51"}, {"60", "ICMS60"}, {"70", "ICMS70"}, {"90", "ICMS90"},
};

// Each row pairs codes, separated by exactly one space, with the XML written for them. The letter
// after the at sign selects the group and the name in brackets the field, so the first row reads
// CST_Q06 from group Q. The order of the placeholders is the order of the output.
constexpr TCodigoTemplate kPisBase[] = {
    {"01 02", "<PISAliq>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(VPIS_Q09)</PISAliq>"},
    {"03", "<PISQtde>@q(CST_Q06)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISQtde>"},
    {"04 05 06 07 08 09", "<PISNT>@q(CST_Q06)</PISNT>"},
    {"99",
     "<PISOutr>@q(CST_Q06)@q(VBC_Q07)@q(PPIS_Q08)@q(QBCPROD_Q10)@q(VALIQPROD_Q11)@q(VPIS_Q09)</PISOutr>"},
};

constexpr TCodigoTemplate kCofinsBase[] = {
    {"01 02", "<COFINSAliq>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(VCOFINS_S11)</COFINSAliq>"},
    {"03", "<COFINSQtde>@s(CST_S06)@s(QBCPROD_S09)@s(VALIQPROD_S10)@s(VCOFINS_S11)</COFINSQtde>"},
    {"04 05 06 07 08 09", "<COFINSNT>@s(CST_S06)</COFINSNT>"},
    {"99",
     "<COFINSOutr>@s(CST_S06)@s(VBC_S07)@s(PCOFINS_S08)@s(QBCPROD_S09)@s(VALIQPROD_S10)@s(VCOFINS_S11)"
     "</COFINSOutr>"},
};

constexpr std::string_view kISSQNtotBase[] = {"vServ_W18", "vBC_W19", "vISS_W20", "vPIS_W21", "vCOFINS_W22"};
constexpr std::string_view kRetTrib[] = {"vRetPIS_W24", "vRetCOFINS_W25", "vRetCSLL_W26", "vBCIRRF_W27",
                                         "vIRRF_W28",   "vBCRetPrev_W29", "vRetPrev_W30"};

}  // namespace

// Compares whole codes only. For "40 41 50" and "41" the first slice is "40", the prefix of three
// characters is dropped and the next slice matches; "4" matches nothing. An empty code is refused
// at once, so a blank field never selects a row.
bool CodigoNaLista(std::string_view aLista, std::string_view aCodigo) {
  if (aCodigo.empty()) return false;
  while (true) {
    std::size_t fim = aLista.find(' ');
    if (aLista.substr(0, fim) == aCodigo) return true;
    if (fim == std::string_view::npos) return false;
    aLista.remove_prefix(fim + 1);
  }
}

// The first matching row wins, so a code repeated further down a table has no effect. The pointer
// leads into aTabela and is valid only as long as that table.
const TCodigoTemplate* LinhaDoCodigo(std::span<const TCodigoTemplate> aTabela, std::string_view aCodigo) {
  for (const TCodigoTemplate& linha : aTabela)
    if (CodigoNaLista(linha.Codigos, aCodigo)) return &linha;
  return nullptr;
}

// Writes aElemento around the template chosen by the code in aCampo. With "01" in CST_Q06, the PIS
// element holds a PISAliq built from the first row of kPisBase. A code found in no row gives an
// empty text, or an element without content when aElementoSemCodigo is set.
std::string ElementoPorCodigo(TkroXMLDataSetNFe& aDoc, std::span<const TCodigoTemplate> aTabela,
                              std::string_view aGrupo, std::string_view aCampo, std::string_view aElemento,
                              bool aElementoSemCodigo) {
  std::string codigo = aDoc.FindDataSet(aGrupo)->FieldByName(aCampo).AsString();
  const TCodigoTemplate* linha = LinhaDoCodigo(aTabela, codigo);
  if (!linha && !aElementoSemCodigo) return {};
  std::string texto = "<" + std::string(aElemento) + ">";
  if (linha) aDoc.AppendParserConverter(texto, linha->Template);
  return texto + "</" + std::string(aElemento) + ">";
}

TkroNFeCustomDataSet::TkroNFeCustomDataSet() { SetActiveMasterSource(true); }

TkroNFeCustomDataSet::~TkroNFeCustomDataSet() = default;

// ---- dictionary ------------------------------------------------------------------------

void TkroNFeCustomDataSet::CreateListDataSets() {
  // The cached lists hold raw pointers to fields of the groups about to be rebuilt, so they go
  // first. For the same reason the group pointers below are looked up again after each build.
  fCamposRec.clear();
  TkroXMLDataSetNFe::CreateListDataSets();
  fA = FindDataSet("A");
  fB = FindDataSet("B");
  fC = FindDataSet("C");
  fD = FindDataSet("D");
  fE = FindDataSet("E");
  fF = FindDataSet("F");
  fG = FindDataSet("G");
  fH = FindDataSet("H");
  fI = FindDataSet("I");
  fJ = FindDataSet("J");
  fK = FindDataSet("K");
  fL = FindDataSet("L");
  fM = FindDataSet("M");
  fN = FindDataSet("N");
  fO = FindDataSet("O");
  fP = FindDataSet("P");
  fQ = FindDataSet("Q");
  fR = FindDataSet("R");
  fS = FindDataSet("S");
  fT = FindDataSet("T");
  fU = FindDataSet("U");
  fV = FindDataSet("V");
  fX = FindDataSet("X");
  fW = FindDataSet("W");
  fY = FindDataSet("Y");
  fZ = FindDataSet("Z");
  AddDataSetsListaNFE();
  AddDataSetsListaItemNFe();
}

// Gives the fields of a group by REC position, built on first request and then kept. Position 2 is
// the first entry, so index i stands for position i + 2: a last position of 5 gives four entries,
// for 2 to 5. A group without positions gives an empty list.
const std::vector<TXmlFieldNFe*>& TkroNFeCustomDataSet::CamposRec(const std::string& aGrupo) {
  auto it = fCamposRec.find(aGrupo);
  if (it != fCamposRec.end()) return it->second;
  // A position past any a line holds in reason is not listed: a caller
  // looks it up by itself.
  constexpr int kMaxPosicoes = 4096;
  const auto p = PosicoesRec().find(aGrupo);
  const int ultima = p == PosicoesRec().end() ? 0 : std::min(p->second, kMaxPosicoes);
  std::vector<TXmlFieldNFe*> campos(static_cast<std::size_t>(std::max(ultima - 1, 0)));
  for (std::size_t i = 0; i < campos.size(); ++i) campos[i] = CampoNaPosicao(aGrupo, static_cast<int>(i) + 2);
  return fCamposRec.emplace(aGrupo, std::move(campos)).first->second;
}

std::unique_ptr<TXmlFieldNFe> TkroNFeCustomDataSet::CreateXmlField(TXmlDataSetNFe&) {
  return std::make_unique<TkroNFeXMLField>();
}

void TkroNFeCustomDataSet::GetAtributosComplementares(const TDicNode& node, TXmlFieldNFe& field) {
  TkroXMLDataSetNFe::GetAtributosComplementares(node, field);
  // The attribute is kept only on fields of the type CreateXmlField makes here; a field of another
  // type is passed over without an error.
  if (const std::string* rec = node.Attribute("rec"))
    if (auto* nfeField = dynamic_cast<TkroNFeXMLField*>(&field)) nfeField->SetRec(*rec);
}

void TkroNFeCustomDataSet::AddParts(std::vector<TXmlDataSetNFe*>& aLista, TNames aNomes) {
  for (std::string_view nome : aNomes) aLista.push_back(FindDataSet(nome));
}

// The groups that Incluir appends and Salvar posts. NREF and DUP are not among them, so these
// steps give them no record of their own.
void TkroNFeCustomDataSet::AddDataSetsListaNFE() {
  AddParts(fPartsNFe, {"A", "B", "C", "D", "E", "F", "G", "X", "W", "Y", "Z", "REBOQUE", "VOL", "LACRE",
                       "PROCREF", "OBSCONT", "MANAGER"});
}

// H comes first because the other groups follow the item: IncluirItem appends in this order, and
// the item record must exist before its details.
void TkroNFeCustomDataSet::AddDataSetsListaItemNFe() {
  AddParts(fPartsNFeItem,
           {"H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "DI", "ADI", "L1"});
}

void TkroNFeCustomDataSet::AppendFieldXML(std::string& out, const TXmlFieldNFe& field) {
  if (FieldWritesXML(field)) AppendFieldNode(out, field, field.AsStringView());
}

// ---- document steps ----------------------------------------------------------------------

void TkroNFeCustomDataSet::CheckParams() {
  if (GetXMLDicionario().empty())
    throw EkroNfeDataSetConfigException("Arquivo Estrutura do XML não configurado.", DiretorioLogErro());
}

// Starts a note by emptying all groups and appending one record to each group of the note. The
// item numbers are forgotten too, so the next note may begin at 1 again. If an append fails the
// state returns to browse and the error goes on to the caller.
void TkroNFeCustomDataSet::Incluir() {
  try {
    fNumerosItens.clear();
    ClearDataSets();
    SetState(TDataSetState::dsInsert);
    for (TXmlDataSetNFe* group : fPartsNFe) group->Append();
  } catch (const EkroNFeDataSetException&) {
    SetState(TDataSetState::dsBrowse);
    throw;
  }
}

// Prepares the object for another batch: besides the records, the item numbers, the item state and
// the notes gathered in fLoteNFe are dropped. The batch text must have been taken before this
// call.
void TkroNFeCustomDataSet::Reiniciar() {
  TkroXMLDataSetNFe::Reiniciar();
  fNumerosItens.clear();
  fStateItem = TDataSetState::dsInactive;
  fLoteNFe.Clear();
}

void TkroNFeCustomDataSet::IncluirItem() {
  // An item still open is saved first, so callers may add items one after another. It is then also
  // included in the count tested below.
  if (fStateItem == TDataSetState::dsEdit || fStateItem == TDataSetState::dsInsert) SalvarItem();
  // Tested before anything is appended, so a refused item leaves no partial record behind.
  if (fH && fH->RecordCount() >= kMaxItensNFe)
    throw EkroNFeDataSetException("A NF-e admite no máximo %d itens.", {kMaxItensNFe}, DiretorioLogErro());
  try {
    for (TXmlDataSetNFe* group : fPartsNFeItem) {
      if (group != fH) {
        group->Append();
        continue;
      }
      // The item's groups follow the new item once, when its handle is set,
      // not first to its empty record and then again.
      group->DisableControls();
      try {
        group->Append();
      } catch (...) {
        // Each DisableControls needs its own EnableControls, on the failing path as well, or the
        // item's groups would stop following H.
        group->EnableControls();
        throw;
      }
      group->EnableControls();
    }
    fStateItem = TDataSetState::dsInsert;
  } catch (const EkroDataSetException& e) {
    throw EkroNFeDataSetException(e.Message(), "");
  }
}

void TkroNFeCustomDataSet::SalvarItem() {
  CheckParams();
  // A new item's number must be the note's only one (an item edited later
  // keeps its number).
  if (fStateItem == TDataSetState::dsInsert && fH && Pending(*fH))
    if (TXmlFieldNFe* n = fH->FindXmlField("nItem_H02"); n && !n->AsStringView().empty())
      if (!fNumerosItens.insert(std::string(n->AsStringView())).second)
        throw EkroNFeDataSetException("O item de número %s aparece mais de uma vez na NF-e.",
                                      {std::string(n->AsStringView())}, DiretorioLogErro());
  // Posted in list order, H before its details. Groups without a pending record are skipped, which
  // lets Salvar call this method even when the last item is already saved.
  for (TXmlDataSetNFe* group : fPartsNFeItem)
    if (Pending(*group)) group->Post();
  fStateItem = TDataSetState::dsBrowse;
}

// Posts the open item, then the note's groups, and only then writes the XML, because the writers
// read posted records. The state returns to browse only once the text is in fLoteNFe; a dataset
// error on the way leaves as EkroNFeDataSetException.
void TkroNFeCustomDataSet::Salvar() {
  CheckParams();
  try {
    SalvarItem();
    for (TXmlDataSetNFe* group : fPartsNFe) {
      if (!Pending(*group)) continue;
      group->Post();
      // The writers of single-record groups read the current record, so each group is put back on
      // its first one.
      group->First();
    }
    fLoteNFe.Add(ConverterAuto());
    SetState(TDataSetState::dsBrowse);
  } catch (const EkroDataSetException& e) {
    throw EkroNFeDataSetException(e.Message(), "");
  }
}

// Discards the note being filled. Controls stay off in all groups while they are cleared, so
// details do not react to every master that vanishes, and they are switched on again on both ways
// out to keep the calls balanced.
void TkroNFeCustomDataSet::Cancelar() {
  for (auto& group : ListDataSets()) group->DisableControls();
  try {
    fNumerosItens.clear();
    ClearDataSets();
    SetState(TDataSetState::dsBrowse);
    fStateItem = TDataSetState::dsBrowse;
  } catch (...) {
    for (auto& group : ListDataSets()) group->EnableControls();
    throw;
  }
  for (auto& group : ListDataSets()) group->EnableControls();
}

// ---- writer helpers -------------------------------------------------------------------------

void TkroNFeCustomDataSet::Field(std::string& out, TXmlDataSetNFe& aGrupo, std::string_view aNome) {
  // A name missing from the dictionary is an error and not an empty value, so a misspelt field
  // cannot silently vanish from the XML.
  TXmlFieldNFe* field = aGrupo.FindXmlField(aNome);
  if (!field)
    throw EkroDataSetFieldNotFoundException("Campo %s não encontrado", {std::string(aNome)},
                                            DiretorioLogErro());
  AppendFieldXML(out, *field);
}

bool TkroNFeCustomDataSet::Preenchido(TXmlDataSetNFe& aGrupo, std::string_view aNome) {
  TXmlFieldNFe* field = aGrupo.FindXmlField(aNome);
  if (!field)
    throw EkroDataSetFieldNotFoundException("Campo %s não encontrado", {std::string(aNome)},
                                            DiretorioLogErro());
  return !field->AsStringView().empty();
}

void TkroNFeCustomDataSet::EnsureEdit(TXmlDataSetNFe& aGrupo) {
  // Edit is called only when no change is open, so a record being inserted or edited carries on
  // with the values it has.
  if (!Pending(aGrupo)) aGrupo.Edit();
}

void TkroNFeCustomDataSet::ExigirParteB() {
  if (fB->RecordCount() == 0)
    throw EkroNFeDataSetException("Parte B - Identificaçãcão da Nota Fiscal eletrônica não foi preenchida.",
                                  DiretorioLogErro());
}

// Stores the key in group A, completes cNF_B03 and cDV_B23 in group B and returns the opening of
// infNFe, which ConverterAuto closes. Both groups are posted here, so ConvPartB later writes the
// completed values.
std::string TkroNFeCustomDataSet::GravarChave(const std::string& aChave, int aTamanhoCNF) {
  TXmlFieldNFe* id = fA->FindXmlField("Id_A03");
  if (!id) id = Campo("Id_A03");
  id->SetAsString("NFe" + aChave);
  fA->Post();
  // Salvar has already posted group B, so it must be reopened before its fields can be set.
  EnsureEdit(*fB);
  TXmlFieldNFe* cNF = Campo("cNF_B03");
  cNF->SetAsString(GetVexaUtils().Czro(cNF->AsString(), aTamanhoCNF));
  std::string idText = id->AsString();
  // The check digit is the last character of the key: an Id_A03 ending in 7 gives "7". The test
  // for empty is needed because substr would throw on a position computed from size zero.
  Campo("cDV_B23")->SetAsString(idText.empty() ? std::string() : idText.substr(idText.size() - 1));
  fB->Post();
  std::string out = "<infNFe ";
  Field(out, *fA, "Id_A03");
  out += ' ';
  Field(out, *fA, "versao_A02");
  out += '>';
  return out;
}

// ---- the note -------------------------------------------------------------------------------

std::string TkroNFeCustomDataSet::ConverterAuto() {
  SetActiveMasterSource(true);
  // The calls follow the order of the elements in the note. ConvPartA must also run first for its
  // side effect, since it fills the code and the check digit that ConvPartB writes.
  std::string out;
  out += ConvPartA();
  out += ConvPartB();
  out += ConvPartC();
  out += ConvPartD();
  out += ConvPartE();
  out += ConvPartF();
  out += ConvPartG();
  out += ConvPartItens();
  out += ConvPartW();
  out += ConvPartX();
  out += ConvPartY();
  out += ConvPartZ();
  out += "</infNFe>";
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartA() {
  // Valor reads current records, so group B is placed on its record before the key is calculated
  // from it.
  fB->First();
  EnsureEdit(*fA);
  std::string cnpj = Valor("CNPJ_D02");
  // The CNPJ of group D enters the key only when it is filled and the issuer has a CPF in
  // Cpf_C02a. In the other cases the issuer's own CNPJ_C02 is used.
  if (cnpj.empty() || Valor("Cpf_C02a").empty()) cnpj = Valor("CNPJ_C02");
  std::string chave = CalculaChave(Valor("dEmi_B09"), Valor("cUF_B02"), cnpj, Valor("mod_B06"),
                                   Valor("serie_B07"), Valor("nNF_B08"), Valor("cNF_B03"));
  return GravarChave(chave, 9);
}

std::string TkroNFeCustomDataSet::ConvPartB() {
  ExigirParteB();
  std::string out = "<ide>";
  Run(out, *fB,
      {"cUF_B02", "cNF_B03", "natOp_B04", "indPag_B05", "mod_B06", "serie_B07", "nNF_B08", "dEmi_B09",
       "dSaiEnt_B10", "tpNF_B11", "cMunFG_B12"});
  // The referenced notes belong in the middle of the ide element, which is why the fields of group
  // B are written in two runs.
  out += ConvPartRef();
  Run(out, *fB,
      {"tpImp_B21", "tpEmis_B22", "cDV_B23", "tpAmb_B24", "finNFe_B25", "procEmi_B26", "verProc_B27"});
  out += "</ide>";
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartRef() {
  TXmlDataSetNFe& ref = *FindDataSet("NREF");
  std::string out;
  ForEach(ref, [&] {
    std::string piece;
    // A record with an access key writes only refNFe; the fields of refNF are used when that key
    // is empty. One record therefore never gives both forms.
    if (Preenchido(ref, "refNFe_B13")) {
      Field(piece, ref, "refNFe_B13");
    } else {
      Enclosed(piece, "refNF", [&] {
        Run(piece, ref, {"cUF_B15", "AAMM_B16", "CNPJ_B17", "mod_B18", "serie_B19", "nNF_B20"});
      });
    }
    if (!piece.empty()) Enclosed(out, "NFref", [&] { out += piece; });
  });
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartC() {
  return ParserConverter(
      "<emit>@c(CNPJ_C02)@c(xNome_C03)@c(xFant_C04)<enderEmit>@c(xLgr_C06)@c(nro_C07)@c(xCpl_C08)"
      "@c(xBairro_C09)@c(cMun_C10)@c(xMun_C11)@c(UF_C12)@c(CEP_C13)@c(cPais_C14)@c(xPais_C15)@c(fone_C16)"
      "</enderEmit>@c(IE_C17)@c(IEST_C18)@c(IM_C19)@c(CNAE_C20)</emit>");
}

std::string TkroNFeCustomDataSet::ConvPartD() {
  // The template names no element of its own, so the group's tag has to be set before it is
  // expanded.
  fD->SetTagXML("avulsa");
  return ParserConverter("@d(*)");
}

std::string TkroNFeCustomDataSet::ConvPartE() {
  std::string out = "<dest>";
  Run(out, *fE, {"CNPJ_E02", "CPF_E03", "xNome_E04"});
  Enclosed(out, "enderDest", [&] {
    Run(out, *fE,
        {"xLgr_E06", "nro_E07", "xCpl_E08", "xBairro_E09", "cMun_E10", "xMun_E11", "UF_E12", "CEP_E13",
         "cPais_E14", "xPais_E15", "fone_E16"});
  });
  Run(out, *fE, {"IE_E17", "ISUF_E18"});
  out += "</dest>";
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartF() {
  fF->SetTagXML("retirada");
  return ConvertDataSetParaXML(*fF);
}

std::string TkroNFeCustomDataSet::ConvPartG() {
  fG->SetTagXML("entrega");
  return ConvertDataSetParaXML(*fG);
}

// ---- items ------------------------------------------------------------------------------------

std::string TkroNFeCustomDataSet::ConvPartItens() {
  std::string out;
  // Moving through H moves the item's groups along, so each writer called here sees only the
  // records of the current item. None of them may change the position of H.
  ForEach(*fH, [&] {
    AppendParserConverter(out, "<det @h(nItem_H02)>");
    out += ConvPartI();
    out += "<imposto>";
    // The taxes come between the product and the closing group V, in the order that ConvImposto
    // joins them.
    out += ConvImposto();
    out += "</imposto>";
    out += ConvPartV();
    out += "</det>";
  });
  return out;
}

std::string TkroNFeCustomDataSet::ConvImposto() {
  std::string out = ConvPartN();
  out += ConvPartO();
  out += ConvPartP();
  out += ConvPartQ();
  out += ConvPartR();
  out += ConvPartS();
  out += ConvPartT();
  out += ConvPartU();
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartI() {
  std::string out = "<prod>";
  AppendDataSetXML(out, *fI);
  // Imports and the product-specific groups are nested in prod, after its plain fields, so they
  // have to be added before the element is closed.
  out += ConvDI();
  out += ConvPartJ();
  out += ConvPartK();
  out += ConvPartL();
  out += ConvPartL1();
  out += "</prod>";
  return out;
}

std::string TkroNFeCustomDataSet::ConvDI() {
  TXmlDataSetNFe& di = *FindDataSet("DI");
  std::string out;
  ForEach(di, [&] {
    std::string text = ConvertDataSetParaXML(di);
    // IncluirItem appends a DI record to every item, so goods that are not imported arrive here
    // with a blank one and write nothing. The additions are read only after this test, so they
    // never appear without the data of their DI.
    if (text.empty()) return;
    text += ConvADI();
    Enclosed(out, "DI", [&] { out += text; });
  });
  return out;
}

std::string TkroNFeCustomDataSet::ConvADI() {
  TXmlDataSetNFe& adi = *FindDataSet("ADI");
  std::string out;
  ForEach(adi, [&] { Wrapped(out, "adi", [&] { AppendDataSetXML(out, adi); }); });
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartJ() {
  fJ->SetTagXML("veicProd");
  return ConvertDataSetParaXML(*fJ);
}

std::string TkroNFeCustomDataSet::ConvPartK() {
  // The tag stays on the dataset, so setting it once before the loop serves all the records; each
  // one writes its own med element.
  fK->SetTagXML("med");
  std::string out;
  ForEach(*fK, [&] { AppendDataSetXML(out, *fK); });
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartL() {
  fL->SetTagXML("arma");
  std::string out;
  ForEach(*fL, [&] { AppendDataSetXML(out, *fL); });
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartL1() {
  TXmlDataSetNFe& l1 = *FindDataSet("L1");
  std::string out;
  // The CIDE, ICMS, ICMSInter and ICMSCons parts are all nested in comb and come from the same L1
  // record.
  Wrapped(out, "comb", [&] {
    Run(out, l1, {"cProdANP_L102", "CODIF_L103", "qTemp_L104"});
    Wrapped(out, "CIDE", [&] { Run(out, l1, {"qBCProd_L106", "vAliqProd_L107", "vCIDE_L108"}); });
    out += ICMSComb(l1);
    Wrapped(out, "ICMSInter", [&] { Run(out, l1, {"vBCICMSSTDest_L115", "vICMSSTDest_L116"}); });
    Wrapped(out, "ICMSCons", [&] {
      Run(out, l1, {"vBCICMSSTCons_L118", "vICMSSTCons_L119", "UFcons_L120"});
    });
  });
  return out;
}

std::string TkroNFeCustomDataSet::ICMSComb(TXmlDataSetNFe& aGrupo) {
  std::string out;
  Wrapped(out, "ICMS", [&] {
    Run(out, aGrupo, {"vBCICMS_L110", "vICMS_L111", "vBCICMSST_L112", "vICMSST_L113"});
  });
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartL2() {
  std::string out;
  Field(out, *FindDataSet("L2"), "nRECOPI_L109");
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartN() {
  // The row's text is used here as an element name and not as a template: CST "41" is found in "40
  // 41 50" and gives ICMS40.
  const TCodigoTemplate* row = LinhaDoCodigo(kIcmsTagBase, fN->FieldByName("CST_N12").AsStringView());
  // A code outside the table writes the fields bare: never inside the
  // wrapper an earlier item's code chose.
  fN->SetTagXML(row ? std::string(row->Template) : std::string());
  std::string out;
  Enclosed(out, "ICMS", [&] { AppendDataSetXML(out, *fN); });
  return out;
}

// Chooses between the taxed and the untaxed form by CST: "50" gives IPITrib and "53" gives IPINT.
// An empty code, or one in neither list, writes no IPI element at all.
std::string TkroNFeCustomDataSet::ConvPartO() {
  std::string_view cst = fO->FieldByName("CST_O09").AsStringView();
  // This text opens the IPI element and leaves it open, so each branch that uses it must end with
  // the closing tag.
  static constexpr std::string_view kHead =
      "<IPI>@o(clEnq_O02)@o(CNPJProd_O03)@o(cSelo_O04)@o(qSelo_O05)@o(cEnq_O06)";
  std::string out;
  if (CodigoNaLista("00 49 50 99", cst)) {
    AppendParserConverter(out, kHead);
    AppendParserConverter(
        out,
        "<IPITrib>@o(CST_O09)@o(vBC_O10)@o(qUnid_O11)@o(vUnid_O12)@o(pIPI_O13)@o(vIPI_O14)</IPITrib></IPI>");
  } else if (CodigoNaLista("01 02 03 04 05 51 52 53 54 55", cst)) {
    AppendParserConverter(out, kHead);
    AppendParserConverter(out, "<IPINT>@o(CST_O09)</IPINT></IPI>");
  }
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartP() {
  fP->SetTagXML("II");
  return ConvertDataSetParaXML(*fP);
}

std::string TkroNFeCustomDataSet::ConvPartQ() {
  return ElementoPorCodigo(*this, kPisBase, "Q", "CST_Q06", "PIS");
}

std::string TkroNFeCustomDataSet::ConvPartR() {
  fR->SetTagXML("PISST");
  return ConvertDataSetParaXML(*fR);
}

std::string TkroNFeCustomDataSet::ConvPartS() {
  return ElementoPorCodigo(*this, kCofinsBase, "S", "CST_S06", "COFINS");
}

std::string TkroNFeCustomDataSet::ConvPartT() {
  fT->SetTagXML("COFINSST");
  return ConvertDataSetParaXML(*fT);
}

std::string TkroNFeCustomDataSet::ConvPartU() {
  fU->SetTagXML("ISSQN");
  return ConvertDataSetParaXML(*fU);
}

std::string TkroNFeCustomDataSet::ConvPartV() { return ConvertDataSetParaXML(*fV); }

std::string TkroNFeCustomDataSet::ConvDetExport() {
  TXmlDataSetNFe& det = *FindDataSet("DETEXPORT");
  TXmlDataSetNFe& ind = *FindDataSet("EXPORTIND");
  ind.SetTagXML("exportInd");
  std::string out;
  ForEach(det, [&] {
    Wrapped(out, "detExport", [&] {
      AppendDataSetXML(out, det);
      // The loop moves only DETEXPORT, so its indirect export record is positioned explicitly;
      // just the first one is written for each detail.
      ind.First();
      AppendDataSetXML(out, ind);
    });
  });
  return out;
}

// ---- closing groups ----------------------------------------------------------------------------

std::string_view TkroNFeCustomDataSet::ModeloICMSTot() const {
  // The total element is left open on purpose: ConvPartW adds the service totals after ICMSTot and
  // then closes it. A template used in its place must do the same.
  return "<total><ICMSTot>@w(vBC_W03)@w(vICMS_W04)@w(vBCST_W05)@w(vST_W06)@w(vProd_W07)@w(vFrete_W08)"
         "@w(vSeg_W09)@w(vDesc_W10)@w(vII_W11)@w(vIPI_W12)@w(vPIS_W13)@w(vCOFINS_W14)@w(vOutro_W15)"
         "@w(vNF_W16)</ICMSTot>";
}

// Separate from AppendTotaisServico so that the list of fields can differ while the writing stays
// the same. The names are written in list order and must exist in the dictionary.
std::span<const std::string_view> TkroNFeCustomDataSet::CamposISSQNtot() const { return kISSQNtotBase; }

void TkroNFeCustomDataSet::AppendTotaisServico(std::string& out) {
  auto campos = [&](std::span<const std::string_view> names) {
    for (std::string_view name : names) AppendFieldXML(out, *Campo(name));
  };
  Wrapped(out, "ISSQNtot", [&] { campos(CamposISSQNtot()); });
  Wrapped(out, "retTrib", [&] { campos(kRetTrib); });
}

std::string TkroNFeCustomDataSet::ConvPartW() {
  std::string out = ParserConverter(ModeloICMSTot());
  AppendTotaisServico(out);
  out += "</total>";
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartX() {
  std::string out = ParserConverter("<transp>@x(modFrete_X02)");
  Wrapped(out, "transporta", [&] {
    AppendParserConverter(
        out, "@x(CNPJ_X04)@x(CPF_X05)@x(xNome_X06)@x(IE_X07)@x(xEnder_X08)@x(xMun_X09)@x(UF_X10)");
  });
  Wrapped(out, "retTransp", [&] {
    AppendParserConverter(
        out, "@x(vServ_X12)@x(vBCRet_X13)@x(pICMSRet_X14)@x(vICMSRet_X15)@x(CFOP_X16)@x(cMunFG_X17)");
  });
  Wrapped(out, "veicTransp", [&] { AppendParserConverter(out, "@x(placa_X19)@x(UF_X20)@x(RNTC_X21)"); });
  TXmlDataSetNFe& reboque = *FindDataSet("REBOQUE");
  reboque.SetTagXML("reboque");
  // Trailers can be several, so they have a group of their own and repeat after the single vehicle
  // taken from group X.
  ForEach(reboque, [&] { AppendDataSetXML(out, reboque); });
  AppendVagaoBalsa(out);
  TXmlDataSetNFe& vol = *FindDataSet("VOL");
  TXmlDataSetNFe& lacre = *FindDataSet("LACRE");
  // With an empty tag the fields come out bare. The vol element is added by hand further down, so
  // that the seals fall inside it; a tag set here would close the element before them.
  vol.SetTagXML("");
  lacre.SetTagXML("lacres");
  ForEach(vol, [&] {
    std::string text = ConvertDataSetParaXML(vol);
    // Incluir gives every note a VOL record, so a blank one is normal and is skipped, together
    // with any seals under it.
    if (text.empty()) return;
    ForEach(lacre, [&] { AppendDataSetXML(text, lacre); });
    Enclosed(out, "vol", [&] { out += text; });
  });
  out += "</transp>";
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartY() {
  std::string out;
  Wrapped(out, "cobr", [&] {
    Wrapped(out, "fat", [&] { Run(out, *fY, {"nFat_Y03", "vOrig_Y04", "vDesc_Y05", "vLiq_Y06"}); });
    // Instalments are repeated records of DUP, unlike the invoice data, which is a single record
    // of group Y. Both are nested in the same cobr element.
    TXmlDataSetNFe& dup = *FindDataSet("DUP");
    ForEach(dup, [&] { Wrapped(out, "dup", [&] { Run(out, dup, {"nDup_Y08", "dVenc_Y09", "vDup_Y10"}); }); });
  });
  return out;
}

std::string TkroNFeCustomDataSet::ConvPartZ() {
  std::string out;
  Wrapped(out, "infAdic", [&] {
    AppendParserConverter(out, "@z(infAdFisco_Z02)@z(infCpl_Z03)");
    out += ConvObsCont();
    out += ConvObsFisco();
    out += ConvProcRef();
  });
  // Export and purchase data are also fields of group Z, but their elements stand beside infAdic
  // and not inside it, so they are added after it is closed.
  out += ConvExporta();
  out += ConvCompra();
  return out;
}

std::string TkroNFeCustomDataSet::ConvObsCont() {
  TXmlDataSetNFe& obs = *FindDataSet("OBSCONT");
  std::string out;
  ForEach(obs, [&] {
    // The two texts are built apart because they go to different places: the field name is an
    // attribute inside the opening tag, the text is the element's content.
    std::string campo, texto;
    Field(campo, obs, "xCampo_Z05");
    Field(texto, obs, "xTexto_Z06");
    // Skips the blank OBSCONT record that Incluir appends to every note, which would otherwise
    // give an obsCont element without data.
    if (campo.empty() && texto.empty()) return;
    out += "<obsCont " + campo + ">" + texto + "</obsCont>";
  });
  return out;
}

std::string TkroNFeCustomDataSet::ConvObsFisco() {
  TXmlDataSetNFe& obs = *FindDataSet("OBSFISCO");
  std::string out;
  ForEach(obs, [&] {
    // Same layout as ConvObsCont, with the attribute and the content kept apart, but read from
    // OBSFISCO and its own field names.
    std::string campo, texto;
    Field(campo, obs, "xCampo_Z08");
    Field(texto, obs, "xTexto_Z09");
    if (campo.empty() && texto.empty()) return;
    out += "<obsFisco " + campo + ">" + texto + "</obsFisco>";
  });
  return out;
}

std::string TkroNFeCustomDataSet::ConvProcRef() {
  TXmlDataSetNFe& proc = *FindDataSet("PROCREF");
  // Set before the loop because AppendDataSetXML takes the element name from the dataset; each
  // record then writes a procRef of its own.
  proc.SetTagXML("procRef");
  std::string out;
  ForEach(proc, [&] { AppendDataSetXML(out, proc); });
  return out;
}

std::string TkroNFeCustomDataSet::ConvExporta() {
  std::string out;
  Wrapped(out, "exporta", [&] { AppendParserConverter(out, "@z(UFEmbarq_ZA02)@z(xLocEmbarq_ZA03)"); });
  return out;
}

std::string TkroNFeCustomDataSet::ConvCompra() {
  std::string out;
  Wrapped(out, "compra", [&] { AppendParserConverter(out, "@z(xNEmp_ZB02)@z(xPed_ZB03)@z(xCont_ZB04)"); });
  return out;
}

std::string TkroNFeCustomDataSet::ConvAutXML() {
  TXmlDataSetNFe& aut = *FindDataSet("AUTXML");
  std::string out;
  // Each record gets its own autXML element, supplied here and not through the dataset's tag.
  ForEach(aut, [&] { Wrapped(out, "autXML", [&] { AppendDataSetXML(out, aut); }); });
  return out;
}

}  // namespace kro
