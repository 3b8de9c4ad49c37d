#include "datasets/kroNFeConvRecDataSet.h"

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"

namespace kro {

namespace {

constexpr std::string_view kFimDeLinha = "end_of_line";

enum class TAcao {
  Nenhuma,
  Nota,
  Referencia,
  FechaReferencia,
  AutXML,
  Item,
  FechaExportacao,
  FechaItem,
  Abre
};

struct TLinhaAcao {
  std::string_view Grupo;
  TAcao Acao;
  std::string_view Parte = {};
};

// What a line's group id does before its values are stored. The ids of the
// references, items and repeated groups are those of every layout.
constexpr TLinhaAcao kAcoes[] = {
    {"NOTAFISCAL", TAcao::Nenhuma},    {"A", TAcao::Nota},
    {"B13", TAcao::Referencia},        {"B14", TAcao::Referencia},
    {"B20a", TAcao::Referencia},       {"B20b", TAcao::Referencia},
    {"B20i", TAcao::Referencia},       {"B20j", TAcao::Referencia},
    {"BA02", TAcao::Referencia},       {"BA03", TAcao::Referencia},
    {"BA10", TAcao::Referencia},       {"BA20", TAcao::Referencia},
    {"C", TAcao::FechaReferencia},     {"GA02", TAcao::AutXML},
    {"GA03", TAcao::AutXML},           {"H", TAcao::Item},
    {"I80", TAcao::Abre, "I80"},       {"I18", TAcao::Abre, "DI"},
    {"I25", TAcao::Abre, "ADI"},       {"I50", TAcao::Abre, "DETEXPORT"},
    {"I52", TAcao::Abre, "EXPORTIND"}, {"K", TAcao::Abre, "K"},
    {"L", TAcao::Abre, "L"},           {"L01", TAcao::Abre, "L1"},
    {"M", TAcao::FechaExportacao},     {"W", TAcao::FechaItem},
    {"X22", TAcao::Abre, "REBOQUE"},   {"X26", TAcao::Abre, "VOL"},
    {"X33", TAcao::Abre, "LACRE"},     {"Y07", TAcao::Abre, "DUP"},
    {"YA", TAcao::Abre, "YA"},         {"Z04", TAcao::Abre, "OBSCONT"},
    {"Z07", TAcao::Abre, "OBSFISCO"},  {"Z10", TAcao::Abre, "PROCREF"},
    {"ZC01", TAcao::Abre, "CANA"},     {"ZC04", TAcao::Abre, "FORDIA"},
    {"ZC10", TAcao::Abre, "DEDUC"},    {"I05a", TAcao::Abre, "NVE"},
};

}  // namespace

std::vector<std::string> CamposRec(std::string_view aLinha) {
  std::vector<std::string> out;
  std::size_t inicio = 0;
  while (inicio < aLinha.size()) {
    std::size_t fim = aLinha.find('|', inicio);
    if (fim == std::string_view::npos) fim = aLinha.size();
    out.emplace_back(aLinha.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
  return out;
}

namespace {

bool EmInsercao(TXmlDataSetNFe* aGrupo) { return aGrupo->State() == TDataSetState::dsInsert; }

void Fecha(TkroNFeDataSets& ds, std::string_view aParte) {
  if (EmInsercao(ds.FindDataSet(aParte))) ds.SalvarPart(aParte);
}

}  // namespace

void TkroRecParser::Execute() {
  TStringList linhas;
  linhas.SetText(FREC);
  for (int n = 0; n < linhas.Count(); ++n) {
    const std::string linha = Trim(linhas[n]);
    if (linha.empty()) continue;
    const std::vector<std::string> campos = CamposRec(EscapeCaracteres(linha));
    std::vector<TRecElements> elementos;
    const std::string grupo = campos.empty() ? std::string() : UpperCase(campos[0]);
    for (std::size_t a = 1; a < campos.size() && campos[a] != kFimDeLinha; ++a)
      elementos.push_back({grupo, static_cast<int>(a + 1), Trim(campos[a])});
    if (OnGroupSelected) OnGroupSelected(n + 1, elementos.empty() ? std::string() : grupo, elementos);
  }
}

TkroNFeRecToDs::TkroNFeRecToDs() {
  FParser.OnGroupSelected = [this](int aLinha, const std::string& g, const std::vector<TRecElements>& e) {
    Grupo(aLinha, g, e);
  };
  FIgnoreList.Add("NOTA FISCAL");
  FIgnoreList.Add("NOTAFISCAL");
}

TkroNFeRecToDs::~TkroNFeRecToDs() = default;

void TkroNFeRecToDs::Converter(TkroNFeDataSets& aDS) {
  struct TEmprestimo {
    TkroNFeDataSets*& ds;
    ~TEmprestimo() { ds = nullptr; }
  } emprestimo{FDataSets = &aDS};
  FErrorList.Clear();
  FParser.SetREC(FTXT);
  std::string falha;
  try {
    FParser.Execute();
    if (aDS.State() == TDataSetState::dsInsert) aDS.Salvar();
  } catch (const std::exception& e) {
    // A value that was not stored is often why a later step fails.
    if (FErrorList.Empty()) throw;
    falha = e.what();
  }
  if (FErrorList.Empty() || (FIgnorarErros && falha.empty())) return;
  std::string mensagem = "Não foi possível converter o REC:";
  if (!falha.empty()) mensagem += "\r\n" + falha;
  for (const std::string& erro : FErrorList) mensagem += "\r\n" + erro;
  throw EkroNFeCheckTXT(mensagem, aDS.DiretorioLogErro());
}

std::string TkroNFeRecToDs::ConverterXML() {
  TkroNFeDataSets ds;
  ds.SetVersaoEsquema(FVersaoEsquema);
  ds.SetXMLDicionario(FXMLDicionario);
  ds.SetUsarDatasetExportacao(FUsarDatasetExportacao);
  Converter(ds);
  std::string out;
  for (const std::string& nota : ds.LoteNFe()) out += nota + "\r\n";
  return out;
}

void TkroNFeRecToDs::Grupo(int aLinha, const std::string& aGroup,
                           const std::vector<TRecElements>& aElements) {
  if (!FDataSets) throw Exception("Não foi definido um dataset para executar a conversão.");
  TkroNFeDataSets& ds = *FDataSets;
  for (std::string& ignorado : FIgnoreList) ignorado = UpperCase(ignorado);
  if (FIgnoreList.IndexOf(UpperCase(aGroup)) >= 0) return;
  if (aGroup.empty() && !aElements.empty()) {
    FErrorList.Add("EXCEPTION, EkroNFeCheckTXT, Linha " + IntToStr(aLinha) +
                   ": linha sem identificador de grupo");
    return;
  }
  for (const TLinhaAcao& a : kAcoes) {
    if (!SameText(a.Grupo, aGroup)) continue;
    switch (a.Acao) {
      case TAcao::Nenhuma:
        break;
      case TAcao::Nota:
        if (ds.State() == TDataSetState::dsInsert) ds.Salvar();
        ds.Incluir();
        break;
      case TAcao::Referencia:
        Fecha(ds, "NREF");
        ds.IncluirPart("NREF");
        break;
      case TAcao::FechaReferencia:
        Fecha(ds, "NREF");
        break;
      case TAcao::AutXML:
        ds.IncluirPart("AUTXML");
        break;
      case TAcao::Item:
        // The last authorised party is closed for every layout before the items.
        if (ds.ActiveDSVersao().TryFindDataSet("AUTXML")) Fecha(ds, "AUTXML");
        if (EmInsercao(ds.FindDataSet("H"))) ds.SalvarItem();
        ds.IncluirItem();
        break;
      case TAcao::FechaExportacao:
        Fecha(ds, "EXPORTIND");
        Fecha(ds, "DETEXPORT");
        break;
      case TAcao::FechaItem:
        ds.SalvarItem();
        break;
      case TAcao::Abre:
        ds.IncluirPart(a.Parte);
        break;
    }
    break;
  }
  for (const TRecElements& e : aElements) {
    TkroNFeXMLField* campo = nullptr;
    try {
      campo = ds.Campo(e.Group, e.Index);
      campo->SetAsString(e.Value);
      // A value outside the allowed ones fails here, naming its line, and
      // not later when the group is posted.
      campo->ValidarConteudo();
    } catch (const EkroDataSetFieldNotFoundException&) {
      // An empty value at a place no field takes loses nothing.
      if (!e.Value.empty())
        FErrorList.Add("EXCEPTION, EkroDataSetFieldNotFoundException, Linha " + IntToStr(aLinha) +
                       ": nenhum campo do grupo " + e.Group + " na posição " + IntToStr(e.Index) + " (" +
                       e.Value + ")");
    } catch (const Exception& ex) {
      FErrorList.Add("EXCEPTION, " + std::string(ex.ClassName()) + ", Linha " + IntToStr(aLinha) + ": " +
                     ex.what());
      if (campo && campo->AsStringView() == e.Value) campo->SetAsString("");
    }
  }
}

}  // namespace kro
