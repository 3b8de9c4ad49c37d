// The NF-e document over the dictionary-driven groups, the rule controller,
// and TkroNFeDataSets, the component through which a host enters one note
// after another and collects their infNFe XML.
//
// A host sets VersaoEsquema first (it chooses the layout class and so the XML
// written), then XMLDicionario (which builds the groups), and then for each
// note: Incluir, field values through Campo, IncluirItem/SalvarItem per item,
// IncluirPart/SalvarPart per repeated group, Salvar.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "datasets/kroNFeRules.h"
#include "datasets/kroNFeRules_Listas.h"
#include "datasets/kroXMLDataSetNFe.h"
#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclClasses.h"

namespace kro {

// A field of an NF-e group: adds the places of the field in the text layouts.
class TkroNFeXMLField : public TXmlFieldNFe {
 public:
  // Comma-separated "GROUP=position" pieces, from the dictionary's rec.
  const std::string& Rec() const { return fRec; }
  void SetRec(std::string value) { fRec = std::move(value); }
  std::string GetRec() const override { return fRec; }

 private:
  std::string fRec;
};

// Whether aCodigo is one of the blank-separated codes of aLista. Codes
// compare exactly: no trimming, letter case counts; an empty code is in no list.
bool CodigoNaLista(std::string_view aLista, std::string_view aCodigo);

// One row of a code table: blank-separated codes and the text they select
// (an element name or a template for ParserConverter).
struct TCodigoTemplate {
  std::string_view Codigos;
  std::string_view Template;
};

// The first row holding the code, or null.
const TCodigoTemplate* LinhaDoCodigo(std::span<const TCodigoTemplate> aTabela, std::string_view aCodigo);

// <aElemento> around the filled template of the row of the code in field
// aCampo of group aGrupo. For a code without a row: the empty element, or
// nothing when aElementoSemCodigo is false.
std::string ElementoPorCodigo(TkroXMLDataSetNFe& aDoc, std::span<const TCodigoTemplate> aTabela,
                              std::string_view aGrupo, std::string_view aCampo, std::string_view aElemento,
                              bool aElementoSemCodigo = true);

// Items one note may hold.
constexpr int kMaxItensNFe = 990;

// The NF-e document: the groups of one note at a time, which of them make up
// the note and which an item, the note and item states, the lote list, and
// the writers of the note as infNFe XML. The writer pieces are virtual; each
// layout class replaces some of them. Values are written as stored.
class TkroNFeCustomDataSet : public TkroXMLDataSetNFe {
 public:
  TkroNFeCustomDataSet();
  ~TkroNFeCustomDataSet() override;

  // ---- state -------------------------------------------------------------------
  TDataSetState StateItem() const { return fStateItem; }
  // One infNFe text per saved note. The document owns it.
  TStringList& LoteNFe() { return fLoteNFe; }
  const TStringList& LoteNFe() const { return fLoteNFe; }
  // Copies the lines of a host's list; the host keeps its list.
  void SetLoteNFe(const TStringList& aLote) { fLoteNFe.Assign(aLote); }
  const std::vector<TXmlDataSetNFe*>& PartsNFe() const { return fPartsNFe; }
  const std::vector<TXmlDataSetNFe*>& PartsNFeItem() const { return fPartsNFeItem; }

  // ---- document steps ------------------------------------------------------------
  void Incluir() override;
  // Also no item and an empty lote.
  void Reiniciar() override;
  virtual void IncluirItem();
  virtual void SalvarItem();
  virtual void Salvar();
  virtual void Cancelar();
  virtual void IncluirCobranca() { IncluirPart("DUP"); }
  virtual void SalvarCobranca() { SalvarPart("DUP"); }
  // EkroNfeDataSetConfigException when no dictionary is set.
  void CheckParams();

  // ---- dictionary ------------------------------------------------------------------
  void CreateListDataSets() override;
  std::unique_ptr<TXmlFieldNFe> CreateXmlField(TXmlDataSetNFe& group) override;
  // The field placed at each position of text-layout group aGrupo (upper
  // case), from 2 to its last one, null where none is; read once per
  // dictionary.
  const std::vector<TXmlFieldNFe*>& CamposRec(const std::string& aGrupo);
  void GetAtributosComplementares(const TDicNode& node, TXmlFieldNFe& field) override;
  // The stored value, unchanged.
  void AppendFieldXML(std::string& out, const TXmlFieldNFe& field) override;

  // ---- writers, in slot order ----------------------------------------------------
  virtual std::string ConvPartA();
  virtual std::string ConvPartB();
  virtual std::string ConvPartC();
  virtual std::string ConvPartE();
  virtual std::string ConvPartD();
  virtual std::string ConvPartF();
  virtual std::string ConvPartG();
  virtual std::string ConvPartItens();
  virtual std::string ConvPartJ();
  virtual std::string ConvPartK();
  virtual std::string ConvPartL();
  virtual std::string ConvPartL1();
  virtual std::string ConvPartL2();
  virtual std::string ConvPartN();
  virtual std::string ConvPartO();
  virtual std::string ConvPartP();
  virtual std::string ConvPartQ();
  virtual std::string ConvPartR();
  virtual std::string ConvPartS();
  virtual std::string ConvPartT();
  virtual std::string ConvPartU();
  virtual std::string ConvPartV();
  virtual std::string ConvPartI();
  virtual std::string ConvPartW();
  virtual std::string ConvPartX();
  virtual std::string ConvPartY();
  virtual std::string ConvPartZ();
  virtual std::string ConvPartRef();
  virtual std::string ICMSComb(TXmlDataSetNFe& aGrupo);
  virtual std::string ConvDI();
  virtual std::string ConvADI();
  virtual std::string ConvCompra();
  virtual std::string ConvExporta();
  virtual std::string ConvProcRef();
  virtual std::string ConvObsCont();
  virtual std::string ConvObsFisco();
  virtual std::string ConvAutXML();
  virtual std::string ConvDetExport();
  virtual void AddDataSetsListaItemNFe();
  virtual void AddDataSetsListaNFE();
  // The whole infNFe element of the current note.
  virtual std::string ConverterAuto();
  // The ISSQNtot fields of the layout.
  virtual std::span<const std::string_view> CamposISSQNtot() const;

 protected:
  using TNames = std::initializer_list<std::string_view>;

  // The run of named fields of a group.
  void Run(std::string& out, TXmlDataSetNFe& aGrupo, TNames aNames) {
    AppendFieldsXML(out, aGrupo, std::span<const std::string_view>(aNames.begin(), aNames.size()));
  }
  // One field of a group by name.
  void Field(std::string& out, TXmlDataSetNFe& aGrupo, std::string_view aNome);
  // The value of a field found through Campo.
  std::string Valor(std::string_view aNome) { return Campo(aNome)->AsString(); }
  bool Preenchido(TXmlDataSetNFe& aGrupo, std::string_view aNome);
  // What aFill appends, as <aTag>...</aTag>; nothing when it appends nothing.
  template <class F>
  static void Wrapped(std::string& out, std::string_view aTag, F&& aFill) {
    const std::size_t start = out.size();
    OpenTag(out, aTag);
    const std::size_t body = out.size();
    aFill();
    if (out.size() == body)
      out.resize(start);
    else
      CloseTag(out, aTag);
  }
  // Whatever aFill appends, inside <aTag>...</aTag> even when empty.
  template <class F>
  static void Enclosed(std::string& out, std::string_view aTag, F&& aFill) {
    OpenTag(out, aTag);
    aFill();
    CloseTag(out, aTag);
  }
  static void OpenTag(std::string& out, std::string_view aTag) {
    out += '<';
    out += aTag;
    out += '>';
  }
  static void CloseTag(std::string& out, std::string_view aTag) {
    out += "</";
    out += aTag;
    out += '>';
  }
  // Calls aEach on every record of the group from the first.
  template <class F>
  static void ForEach(TXmlDataSetNFe& aGrupo, F&& aEach) {
    for (aGrupo.First(); !aGrupo.Eof(); aGrupo.Next()) aEach();
  }
  // Puts a group in edit unless a record is already pending.
  static void EnsureEdit(TXmlDataSetNFe& aGrupo);
  void AddParts(std::vector<TXmlDataSetNFe*>& aLista, TNames aNomes);

  // The text of the item's taxes, in the order of the layout.
  virtual std::string ConvImposto();
  // The wagon and ferry of the transport, after the trailers; none in the
  // base layout.
  virtual void AppendVagaoBalsa(std::string&) {}
  // EkroNFeDataSetException when the note has no identification record.
  void ExigirParteB();
  // The ICMSTot template of the layout, from "<total>" on.
  virtual std::string_view ModeloICMSTot() const;
  // ISSQNtot and retTrib, each field found through Campo.
  void AppendTotaisServico(std::string& out);

  // The key fields written back: "Id_A03" := "NFe" + key, "cNF_B03" padded
  // to aTamanhoCNF, "cDV_B23" := the key's check digit; then the start tag.
  std::string GravarChave(const std::string& aChave, int aTamanhoCNF);

  TXmlDataSetNFe *fA = nullptr, *fB = nullptr, *fC = nullptr, *fD = nullptr, *fE = nullptr, *fF = nullptr,
                 *fG = nullptr, *fH = nullptr, *fI = nullptr, *fJ = nullptr, *fK = nullptr, *fL = nullptr,
                 *fM = nullptr, *fN = nullptr, *fNA = nullptr, *fO = nullptr, *fP = nullptr, *fQ = nullptr,
                 *fR = nullptr, *fS = nullptr, *fT = nullptr, *fU = nullptr, *fV = nullptr, *fW = nullptr,
                 *fX = nullptr, *fY = nullptr, *fZ = nullptr;
  std::vector<TXmlDataSetNFe*> fPartsNFeItem;
  TStringList fLoteNFe;
  TDataSetState fStateItem = TDataSetState::dsInactive;
  // The item numbers of the note being entered.
  std::unordered_set<std::string> fNumerosItens;
  std::unordered_map<std::string, std::vector<TXmlFieldNFe*>> fCamposRec;
  std::vector<TXmlDataSetNFe*> fPartsNFe;
};

// The layout class of a schema package; EkroNFeVersaoEsquemaException for a
// package whose class is not available.
std::unique_ptr<TkroNFeCustomDataSet> CreateLayoutNFe(TVersaoEsquema aVersaoEsquema);
// Whether a package has its layout class.
bool LayoutNFeDisponivel(TVersaoEsquema aVersaoEsquema);

// Runs one kind of business rules over the note of a document object. Each
// run loads its list, executes it in order and frees it.
class TkroControllerRulesNFe {
 public:
  TkroControllerRulesNFe();
  virtual ~TkroControllerRulesNFe();
  TkroControllerRulesNFe(const TkroControllerRulesNFe&) = delete;
  TkroControllerRulesNFe& operator=(const TkroControllerRulesNFe&) = delete;

  TkroNFeCustomDataSet* NFeDataSet() const { return fNFeDataSets; }
  void SetNFeDataSet(TkroNFeCustomDataSet* value) { fNFeDataSets = value; }
  const std::string& ExcecoesDeRegras() const { return fExcecoesDeRegras; }
  void SetExcecoesDeRegras(std::string value) { fExcecoesDeRegras = std::move(value); }
  TVersaoEsquema VersaoEsquema() const { return fVersaoEsquema; }
  void SetVersaoEsquema(TVersaoEsquema value) { fVersaoEsquema = value; }

  // Loads the rules of the kind, runs them, frees them (also when one fails).
  void AplicarRegras(TTipoRegraKind aTipoRegra);
  // The rules in list order, each given the document; an excluded rule is
  // skipped. The first rule that raises ends the run.
  void ExecuteRules();
  // Whether the id is one of the ids of ExcecoesDeRegras: whole ids, letter
  // case respected, separated by ";", ",", "|" or blanks.
  bool EstaNaListaDeExcecoes(std::string_view aNome) const;
  void FreeRules() { fListRules.clear(); }
  const std::vector<std::unique_ptr<TkroNFeRule>>& ListRules() const { return fListRules; }
  void AddRule(std::unique_ptr<TkroNFeRule> aRule);

  // The catalogues; each appends to the list.
  virtual void LoadRulesVelmora();
  virtual void LoadRulesWebSefaz();
  virtual void LoadRulesVM30();
  virtual void LoadRulesVM40();
  virtual void LoadRulesVM50();
  virtual void LoadRulesVM50a();

 private:
  // Appends the registrations of one catalogue, the conditional ones chosen
  // by VersaoEsquema.
  void CarregarCatalogo(TCatalogoRegras aCatalogo);

  std::vector<std::unique_ptr<TkroNFeRule>> fListRules;
  TkroNFeCustomDataSet* fNFeDataSets = nullptr;
  std::string fExcecoesDeRegras;
  TVersaoEsquema fVersaoEsquema = TVersaoEsquema::pl_009;
};

// The component: one layout object of the chosen schema package, to which
// almost every operation forwards, with the business rules around Salvar.
class TkroNFeDataSets {
 public:
  TkroNFeDataSets();
  virtual ~TkroNFeDataSets();
  TkroNFeDataSets(const TkroNFeDataSets&) = delete;
  TkroNFeDataSets& operator=(const TkroNFeDataSets&) = delete;

  // ---- properties ----------------------------------------------------------------
  TStringList& LoteNFe() { return fActiveDSVersao->LoteNFe(); }
  // The layout object copies the lines; the host keeps its list.
  void SetLoteNFe(const TStringList& aLote) { fActiveDSVersao->SetLoteNFe(aLote); }
  TVersaoEsquema VersaoEsquema() const { return fVersaoEsquema; }
  // A new layout object: groups, dictionary, note and lote are discarded.
  void SetVersaoEsquema(TVersaoEsquema aVersao);
  std::string XMLDicionario() const { return fActiveDSVersao->GetXMLDicionario(); }
  // A new layout object for the current version, then the dictionary loaded.
  void SetXMLDicionario(const std::string& aPath);
  TDataSetState State() const { return fActiveDSVersao->GetState(); }
  TDataSetState StateItem() const { return fActiveDSVersao->StateItem(); }
  const std::vector<std::unique_ptr<TXmlDataSetNFe>>& ListDataSets() const {
    return fActiveDSVersao->ListDataSets();
  }
  bool ValidaRegrasNegocio() const { return fValidaRegrasNegocio; }
  void SetValidaRegrasNegocio(bool value) { fValidaRegrasNegocio = value; }
  bool ValidaRegrasNegocioVelmora() const { return fValidaRegrasNegocioVelmora; }
  void SetValidaRegrasNegocioVelmora(bool value) { fValidaRegrasNegocioVelmora = value; }
  const std::string& ExcecoesDeRegras() const { return fExcecoesDeRegras; }
  void SetExcecoesDeRegras(std::string value) { fExcecoesDeRegras = std::move(value); }
  const std::string& DiretorioLogErro() const { return fDiretorioLogErro; }
  // Stores the folder and creates it with its missing parents.
  void SetDiretorioLogErro(const std::string& value);
  bool UsarDatasetExportacao() const { return fActiveDSVersao->UsarDatasetExportacao(); }
  void SetUsarDatasetExportacao(bool value) { fActiveDSVersao->SetUsarDatasetExportacao(value); }
  // The layout object, never null.
  TkroNFeCustomDataSet& ActiveDSVersao() const { return *fActiveDSVersao; }

  // The groups of the layout object.
  TXmlDataSetNFe* A() { return FindDataSet("A"); }
  TXmlDataSetNFe* B() { return FindDataSet("B"); }
  TXmlDataSetNFe* C() { return FindDataSet("C"); }
  TXmlDataSetNFe* D() { return FindDataSet("D"); }
  TXmlDataSetNFe* E() { return FindDataSet("E"); }
  TXmlDataSetNFe* F() { return FindDataSet("F"); }
  TXmlDataSetNFe* G() { return FindDataSet("G"); }
  TXmlDataSetNFe* H() { return FindDataSet("H"); }
  TXmlDataSetNFe* I() { return FindDataSet("I"); }
  TXmlDataSetNFe* I80() { return FindDataSet("I80"); }
  TXmlDataSetNFe* J() { return FindDataSet("J"); }
  TXmlDataSetNFe* K() { return FindDataSet("K"); }
  TXmlDataSetNFe* L() { return FindDataSet("L"); }
  TXmlDataSetNFe* M() { return FindDataSet("M"); }
  TXmlDataSetNFe* N() { return FindDataSet("N"); }
  TXmlDataSetNFe* O() { return FindDataSet("O"); }
  TXmlDataSetNFe* P() { return FindDataSet("P"); }
  TXmlDataSetNFe* Q() { return FindDataSet("Q"); }
  TXmlDataSetNFe* R() { return FindDataSet("R"); }
  TXmlDataSetNFe* S() { return FindDataSet("S"); }
  TXmlDataSetNFe* T() { return FindDataSet("T"); }
  TXmlDataSetNFe* U() { return FindDataSet("U"); }
  TXmlDataSetNFe* V() { return FindDataSet("V"); }
  TXmlDataSetNFe* W() { return FindDataSet("W"); }
  TXmlDataSetNFe* X() { return FindDataSet("X"); }
  TXmlDataSetNFe* Y() { return FindDataSet("Y"); }
  TXmlDataSetNFe* YA01() { return FindDataSet("YA01"); }
  TXmlDataSetNFe* YA() { return FindDataSet("YA"); }
  TXmlDataSetNFe* Z() { return FindDataSet("Z"); }

  // ---- the note ------------------------------------------------------------------
  virtual void Incluir();
  // The completion rules (ValidaRegrasNegocioVelmora), the note written and
  // appended to LoteNFe, then the rejection rules (ValidaRegrasNegocio). A
  // note whose rejection rules fail is taken out of LoteNFe again.
  virtual void Salvar();
  void Cancelar() { fActiveDSVersao->Cancelar(); }
  void IncluirItem() { fActiveDSVersao->IncluirItem(); }
  void SalvarItem() { fActiveDSVersao->SalvarItem(); }
  void IncluirCobranca() { fActiveDSVersao->IncluirCobranca(); }
  void SalvarCobranca() { fActiveDSVersao->SalvarCobranca(); }
  void IncluirPart(std::string_view aPartXml) { fActiveDSVersao->IncluirPart(aPartXml); }
  void SalvarPart(std::string_view aPartXml) { fActiveDSVersao->SalvarPart(aPartXml); }
  TXmlDataSetNFe* FindDataSet(std::string_view aName) { return fActiveDSVersao->FindDataSet(aName); }
  // The field of that name (letter case ignored) in the first group holding it.
  TkroNFeXMLField* Campo(std::string_view aNome);
  // The field the dictionary places at aPosicao of text-layout group aGrupo.
  TkroNFeXMLField* Campo(std::string_view aGrupo, int aPosicao);

  IkroVexaUtils& GetVexaUtils();

 protected:
  // The controller of one run of rules.
  virtual std::unique_ptr<TkroControllerRulesNFe> CreateControllerRules() {
    return std::make_unique<TkroControllerRulesNFe>();
  }

 private:
  void AplicarRegrasDeNegocio(TTipoRegraKind aTipoRegra);

  std::unique_ptr<IkroVexaUtils> FUtils;
  std::unique_ptr<TkroNFeCustomDataSet> fActiveDSVersao;
  TVersaoEsquema fVersaoEsquema = TVersaoEsquema::pl_009;
  bool fValidaRegrasNegocio = false;
  std::string fExcecoesDeRegras;
  bool fValidaRegrasNegocioVelmora = false;
  std::string fDiretorioLogErro;
};

}  // namespace kro
