// TkroNFeDataSets, the layout classes by schema package, and the rule
// controller.
#include <array>
#include <stdexcept>

#include "datasets/kroNFeDataSets.h"
#include "datasets/kroNFeDataSets_Layouts.h"
#include "datasets/kroNFeDataSets_pl006.h"
#include "datasets/kroNFeRules.h"
#include "datasets/kroNFeRules_Listas.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils_Enums.h"
#include "foundation/kroNFeVersoes.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

using TLayoutFactory = std::unique_ptr<TkroNFeCustomDataSet> (*)();

template <class T>
std::unique_ptr<TkroNFeCustomDataSet> Make() {
  return std::make_unique<T>();
}

// Counted from the last enumerator, so pl_009 has to stay last. A package put in before it
// enlarges the table; without a line of its own there, the entries behind it slip by one and the
// last slot becomes null.
constexpr std::size_t kEsquemas = static_cast<std::size_t>(TVersaoEsquema::pl_009) + 1;

// The layout class of each schema package, in the order of TVersaoEsquema;
// null where the class is not available yet.
constexpr std::array<TLayoutFactory, kEsquemas> kLayouts = {
    &Make<TkroDS_pl005a>,  &Make<TkroDS_pl005b>,  &Make<TkroDS_pl005c>, &Make<TkroDS_pl005d>,
    &Make<TkroDS_pl005f>,  &Make<TkroDS_pl006e>,  &Make<TkroDS_pl006f>, &Make<TkroDS_pl006g>,
    &Make<TkroDS_pl006i>,  &Make<TkroDS_pl006j>,  &Make<TkroDS_pl006m>, &Make<TkroDS_pl006n>,
    &Make<TkroDS_pl006p>,  &Make<TkroDS_pl006q>,  &Make<TkroDS_pl006r>, &Make<TkroDS_pl006s>,
    &Make<TkroDS_pl006t>,  &Make<TkroDS_pl006u>,  &Make<TkroDS_pl006v>, &Make<TkroDS_pl008a>,
    &Make<TkroDS_pl008b>,  &Make<TkroDS_pl008c>,  &Make<TkroDS_pl008d>, &Make<TkroDS_pl008e>,
    &Make<TkroDS_pl008f>,  &Make<TkroDS_pl008g>,  &Make<TkroDS_pl008h>, &Make<TkroDS_pl008i>,
    &Make<TkroDS_pl008i1>, &Make<TkroDS_pl008i2>, &Make<TkroDS_pl009>,
};

// A value outside the table gives the same null as an empty slot, so callers need a single test.
TLayoutFactory FactoryOf(TVersaoEsquema aVersao) {
  auto index = static_cast<std::size_t>(aVersao);
  return index < kLayouts.size() ? kLayouts[index] : nullptr;
}

}  // namespace

bool LayoutNFeDisponivel(TVersaoEsquema aVersaoEsquema) { return FactoryOf(aVersaoEsquema) != nullptr; }

std::unique_ptr<TkroNFeCustomDataSet> CreateLayoutNFe(TVersaoEsquema aVersaoEsquema) {
  TLayoutFactory factory = FactoryOf(aVersaoEsquema);
  if (!factory) {
    auto index = static_cast<std::size_t>(aVersaoEsquema);
    std::string name =
        index < kEsquemas ? VersaoEsquemaToStr(aVersaoEsquema) : IntToStr(static_cast<long long>(index));
    throw EkroNFeVersaoEsquemaException("Layout do esquema %s não disponível.", {name}, "");
  }
  return factory();
}

// ---- TkroControllerRulesNFe -----------------------------------------------------------

TkroControllerRulesNFe::TkroControllerRulesNFe() = default;
TkroControllerRulesNFe::~TkroControllerRulesNFe() = default;

void TkroControllerRulesNFe::AddRule(std::unique_ptr<TkroNFeRule> aRule) {
  fListRules.push_back(std::move(aRule));
}

// Loads one family of rules, runs it and frees it on either way out, so that a later call does not
// start with the rules of this one. The data set, the exceptions and the schema version must be
// set beforehand.
void TkroControllerRulesNFe::AplicarRegras(TTipoRegraKind aTipoRegra) {
  try {
    if (aTipoRegra == TTipoRegraKind::rkVelmora)
      LoadRulesVelmora();
    else
      LoadRulesWebSefaz();
    ExecuteRules();
  } catch (...) {
    FreeRules();
    throw;
  }
  FreeRules();
}

void TkroControllerRulesNFe::ExecuteRules() {
  ExecutarRegrasNFe(fListRules, fNFeDataSets,
                    [this](const TkroNFeRule& aRule) { return EstaNaListaDeExcecoes(aRule.Name()); });
}

// Cuts the list into ids and compares them one at a time. With the list "GB25.1; N12" the name
// "N12" is found on the second round, while "GB25" matches neither id. Upper and lower case
// differ.
bool TkroControllerRulesNFe::EstaNaListaDeExcecoes(std::string_view aNome) const {
  // Whole ids only: "GB25" must not exclude "GB25.1".
  if (aNome.empty()) return false;
  std::string_view rest = fExcecoesDeRegras;
  constexpr std::string_view kSeparators = ";,| \t\r\n";
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = rest.find_first_of(kSeparators);
    // For the last id end is npos, and substr then takes all that is left, so the list needs no
    // closing separator.
    if (rest.substr(0, end) == aNome) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return false;
}

void TkroControllerRulesNFe::LoadRulesVelmora() {
  for (const char* nome : {"Velmora1", "Velmora2", "Velmora3", "Velmora4"})
    AddRule(CriarRegraNFe(nome, nome, "", "", "", TVersaoManual::vm50));
}

void TkroControllerRulesNFe::LoadRulesWebSefaz() {
  // The catalogue follows from the schema version by way of its manual version. Nenhum adds no
  // rule, and neither does VM30, whose loader is empty.
  switch (InfoVersaoManual(GetVersaoManualDoEsquema(fVersaoEsquema)).Regras) {
    case TCatalogoRegras::VM30:
      LoadRulesVM30();
      break;
    case TCatalogoRegras::VM40:
      LoadRulesVM40();
      break;
    case TCatalogoRegras::VM50:
      LoadRulesVM50();
      break;
    case TCatalogoRegras::VM50a:
      LoadRulesVM50a();
      break;
    case TCatalogoRegras::Nenhum:
      break;
  }
}

void TkroControllerRulesNFe::LoadRulesVM30() {}
void TkroControllerRulesNFe::LoadRulesVM40() { CarregarCatalogo(TCatalogoRegras::VM40); }
void TkroControllerRulesNFe::LoadRulesVM50() { CarregarCatalogo(TCatalogoRegras::VM50); }
void TkroControllerRulesNFe::LoadRulesVM50a() { CarregarCatalogo(TCatalogoRegras::VM50a); }

void TkroControllerRulesNFe::CarregarCatalogo(TCatalogoRegras aCatalogo) {
  // A value other than VM40 and VM50 is taken as VM50a, so a new catalogue needs its own branch
  // here.
  const TVersaoManual versao = aCatalogo == TCatalogoRegras::VM40   ? TVersaoManual::vm40
                               : aCatalogo == TCatalogoRegras::VM50 ? TVersaoManual::vm50
                                                                    : TVersaoManual::vm50a;
  for (const TRegistroRegra& r : ListaDeRegras(aCatalogo)) {
    // The alternative class replaces the usual one just for the single schema named in the record.
    // If that is pl_006e, a run for pl_006f still gets Classe.
    const std::string_view classe =
        !r.Alternativa.empty() && fVersaoEsquema == r.Esquema ? r.Alternativa : r.Classe;
    const TValoresRegra* v = ValoresDaRegra(r.Id, aCatalogo);
    // Missing values give null, which the next check turns into an error, as it does a null from
    // CriarRegraNFe. VersaoVM50 gives a single rule the version vm50 within another catalogue.
    std::unique_ptr<TkroNFeRule> regra =
        v ? CriarRegraNFe(classe, std::string(r.Id), std::string(v->Campo), std::string(v->CStat),
                          std::string(v->Mensagem), r.VersaoVM50 ? TVersaoManual::vm50 : versao)
          : nullptr;
    if (!regra) throw std::logic_error("registration without its class or values: " + std::string(r.Id));
    AddRule(std::move(regra));
  }
}

// ---- TkroNFeDataSets --------------------------------------------------------------------

TkroNFeDataSets::TkroNFeDataSets() { SetVersaoEsquema(TVersaoEsquema::pl_009); }

TkroNFeDataSets::~TkroNFeDataSets() {
  // The layout goes before the utilities by hand, so the order does not hang on that of the member
  // declarations.
  fActiveDSVersao.reset();
  FUtils.reset();
}

IkroVexaUtils& TkroNFeDataSets::GetVexaUtils() {
  if (!FUtils) FUtils = CreateVexaUtils();
  return *FUtils;
}

void TkroNFeDataSets::SetVersaoEsquema(TVersaoEsquema aVersao) {
  // The new object is made first, so that a package without a class leaves
  // the component as it was.
  std::unique_ptr<TkroNFeCustomDataSet> layout = CreateLayoutNFe(aVersao);
  // Reached only once the new layout exists, so version and layout object change together. The
  // former layout object is let go here.
  fVersaoEsquema = aVersao;
  fActiveDSVersao = std::move(layout);
}

void TkroNFeDataSets::SetXMLDicionario(const std::string& aPath) {
  // Puts a fresh layout of the same version in place first, so the dictionary is not loaded over
  // the contents of an earlier one.
  SetVersaoEsquema(fVersaoEsquema);
  fActiveDSVersao->SetXMLDicionario(aPath);
}

void TkroNFeDataSets::SetDiretorioLogErro(const std::string& value) {
  fDiretorioLogErro = value;
  if (!DirectoryExists(value) && !ForceDirectories(value))
    throw EOSError("Não foi possível criar a pasta \"" + value + "\"");
}

void TkroNFeDataSets::Incluir() {
  // Passed on at each Incluir, because a change of schema version brings a new layout object that
  // has not been given the directory.
  fActiveDSVersao->SetDiretorioLogErro(fDiretorioLogErro);
  fActiveDSVersao->Incluir();
}

// The Velmora rules run before the note is written, so a failure there leaves the lote untouched;
// the Sefaz rules run after the layout has saved it. Each family has its own switch.
void TkroNFeDataSets::Salvar() {
  if (fValidaRegrasNegocioVelmora) AplicarRegrasDeNegocio(TTipoRegraKind::rkVelmora);
  TStringList& lote = LoteNFe();
  // With 2 notes before and 3 after, a failing rule deletes index 2 and the lote is back at 2. If
  // the count did not grow, nothing is deleted.
  const int antes = lote.Count();
  fActiveDSVersao->Salvar();
  if (!fValidaRegrasNegocio) return;
  try {
    AplicarRegrasDeNegocio(TTipoRegraKind::rkSefaz);
  } catch (...) {
    // A rejected note does not stay in the lote: a corrected Salvar adds it
    // once.
    if (lote.Count() > antes) lote.Delete(lote.Count() - 1);
    throw;
  }
}

void TkroNFeDataSets::AplicarRegrasDeNegocio(TTipoRegraKind aTipoRegra) {
  // A new controller serves each run. It is handed a plain pointer to the layout, which must stay
  // in place until AplicarRegras returns.
  std::unique_ptr<TkroControllerRulesNFe> controller = CreateControllerRules();
  controller->SetNFeDataSet(fActiveDSVersao.get());
  controller->SetExcecoesDeRegras(fExcecoesDeRegras);
  controller->SetVersaoEsquema(fVersaoEsquema);
  controller->AplicarRegras(aTipoRegra);
}

TkroNFeXMLField* TkroNFeDataSets::Campo(std::string_view aNome) {
  return static_cast<TkroNFeXMLField*>(fActiveDSVersao->Campo(aNome));
}

// Failures are told apart in this order: no group given, no data sets loaded, no field at that
// position. The last one throws too, so a caller never gets null.
TkroNFeXMLField* TkroNFeDataSets::Campo(std::string_view aGrupo, int aPosicao) {
  if (aGrupo.empty())
    throw EkroNFeCheckParams("O Grupo deve ser informado para encontrar o campo desejado.",
                             fDiretorioLogErro);
  if (ListDataSets().empty())
    throw EkroNFeCheckParams("Não existem DataSets carregados. Verifique se o XMLDicionário foi informado.",
                             fDiretorioLogErro);
  if (TXmlFieldNFe* field = fActiveDSVersao->CampoNaPosicao(aGrupo, aPosicao))
    return static_cast<TkroNFeXMLField*>(field);
  throw EkroDataSetFieldNotFoundException(
      "Não foi encontrado campo configurado para o Grupo %s na posição %s",
      {std::string(aGrupo), IntToStr(aPosicao)}, fDiretorioLogErro);
}

}  // namespace kro
