#include "datasets/kroNFeConvRecDataSet.h"

#include <algorithm>
#include <array>
#include <exception>
#include <unordered_map>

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

namespace {

const std::string kSemGrupo;

// What a byte is to the reader: the end of a line, or markup that escaping
// the line changes.
enum : unsigned char { kFimDaLinha = 1, kMarcacao = 2 };
constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> t{};
  t['\r'] = t['\n'] = kFimDaLinha;
  for (unsigned char c : {'&', '<', '>', '\'', '"'}) t[c] = kMarcacao;
  return t;
}();

}  // namespace

void TkroRecParser::Execute(std::string_view aTexto) {
  // A line without markup characters is its own escaped form; the fields are
  // read in place, and the elements of one line are written over those of
  // the last, whose texts keep their room.
  std::string escapada, grupo;
  std::vector<TRecElements> elementos;
  int n = 0;
  // Lines end at CR LF, CR or LF, as a string list splits them.
  for (std::size_t i = 0; i < aTexto.size();) {
    const std::size_t inicio = i;
    unsigned char classes = 0;
    for (; i < aTexto.size(); ++i) {
      const unsigned char c = kClasses[static_cast<unsigned char>(aTexto[i])];
      if (c == kFimDaLinha) break;
      classes |= c;
    }
    std::string_view linha = TrimView(aTexto.substr(inicio, i - inicio));
    if (i < aTexto.size() && aTexto[i] == '\r') ++i;
    if (i < aTexto.size() && aTexto[i] == '\n') ++i;
    ++n;
    if (linha.empty()) continue;
    if (classes & kMarcacao) {
      escapada = EscapeCaracteres(std::string(linha));
      linha = escapada;
    }
    std::size_t fim = std::min(linha.find('|'), linha.size());
    grupo.assign(linha.substr(0, fim));
    for (char& c : grupo)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::size_t usados = 0;
    for (std::size_t campo = fim + 1; campo < linha.size(); campo = fim + 1) {
      fim = std::min(linha.find('|', campo), linha.size());
      const std::string_view valor = linha.substr(campo, fim - campo);
      if (valor == kFimDeLinha) break;
      if (usados == elementos.size()) elementos.emplace_back();
      TRecElements& e = elementos[usados++];
      e.Group.assign(grupo);
      e.Index = static_cast<int>(usados) + 1;
      e.Value.assign(TrimView(valor));
    }
    elementos.resize(usados);
    if (OnGroupSelected) OnGroupSelected(n, usados == 0 ? kSemGrupo : grupo, elementos);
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

namespace {

// Lines that fail a conversion are listed up to this many.
constexpr int kMaxLinhasNaMensagem = 50;

bool Digitos(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

struct TkroNFeRecToDs::TLeitura {
  // What a group id stands for in this conversion, found at its first line.
  struct TRegistro {
    int Posicoes = 0;  // positions the record holds (its last one)
    const TLinhaAcao* Acao = nullptr;
    bool Ignorado = false;
    // The fields at the positions the record holds, from 2; any other
    // position is looked up each time.
    const std::vector<TXmlFieldNFe*>* Campos = nullptr;

    TkroNFeXMLField* Campo(TkroNFeDataSets& aDS, std::string_view aGroup, int aPosicao) {
      if (Campos && aPosicao >= 2 && static_cast<std::size_t>(aPosicao - 2) < Campos->size())
        return static_cast<TkroNFeXMLField*>((*Campos)[static_cast<std::size_t>(aPosicao - 2)]);
      return Procurar(aDS, aGroup, aPosicao);
    }
    // Null when no field is placed there.
    static TkroNFeXMLField* Procurar(TkroNFeDataSets& aDS, std::string_view aGroup, int aPosicao) {
      // Without a group or groups the component raises its own error.
      if (aGroup.empty() || aDS.ListDataSets().empty()) return aDS.Campo(aGroup, aPosicao);
      return static_cast<TkroNFeXMLField*>(aDS.ActiveDSVersao().CampoNaPosicao(aGroup, aPosicao));
    }
  };
  // Positions a record holds (its last one), by group id.
  const std::unordered_map<std::string, int>& Posicoes;
  std::unordered_map<std::string, TRegistro> Registros;
  TRegistro* Atual = nullptr;  // the record of the line being stored
  bool IgnoradosEmMaiusculas = false;
  int Anunciadas = 0, LinhaCabecalho = 0;
  int UltimaLinha = 0, UltimaPosicao = 0, PosicoesDoRegistro = 0;
  std::string UltimoGrupo;
  // Lines with fewer fields than their record: a cut there explains a
  // later failure.
  std::vector<std::string> Curtas;

  TRegistro& Registro(TkroNFeDataSets& aDS, const std::string& aGroup, TStringList& aIgnorados) {
    if (!IgnoradosEmMaiusculas) {
      // The host may fill the list in any case; nothing changes it while a text is read.
      for (std::string& ignorado : aIgnorados) ignorado = UpperCase(ignorado);
      IgnoradosEmMaiusculas = true;
    }
    auto [it, novo] = Registros.try_emplace(aGroup);
    TRegistro& r = it->second;
    if (!novo) return r;
    const auto p = Posicoes.find(aGroup);
    r.Posicoes = p == Posicoes.end() ? 0 : p->second;
    if (r.Posicoes > 1) r.Campos = &aDS.ActiveDSVersao().CamposRec(aGroup);
    r.Ignorado = aIgnorados.IndexOf(UpperCase(aGroup)) >= 0;
    for (const TLinhaAcao& a : kAcoes)
      if (SameText(a.Grupo, aGroup)) {
        r.Acao = &a;
        break;
      }
    return r;
  }

  explicit TLeitura(const TkroNFeDataSets& aDS) : Posicoes(aDS.ActiveDSVersao().PosicoesRec()) {}
  std::string Curta() const {
    return "Linha " + IntToStr(UltimaLinha) + ": o registro " + UltimoGrupo + " termina na posição " +
           IntToStr(UltimaPosicao) + ", mas tem " + IntToStr(PosicoesDoRegistro) + " posições";
  }
};

void TkroNFeRecToDs::Converter(TkroNFeDataSets& aDS, std::string_view aTexto) {
  TLeitura leitura(aDS);
  struct TEmprestimo {
    TkroNFeRecToDs& r;
    ~TEmprestimo() {
      r.FDataSets = nullptr;
      r.FLeitura = nullptr;
    }
  } emprestimo{*this};
  FDataSets = &aDS;
  FLeitura = &leitura;
  FErrorList.Clear();
  FEntregues = 0;
  const int antes = aDS.LoteNFe().Count();
  std::exception_ptr erro;
  std::string falha;
  bool lido = false;
  try {
    FParser.Execute(aTexto);
    lido = true;
    if (aDS.State() == TDataSetState::dsInsert) aDS.Salvar();
    Entregar();
  } catch (const std::exception& e) {
    erro = std::current_exception();
    falha = e.what();
  }
  // What the whole text shows: a cut last line, notes that are missing.
  std::vector<std::string> estrutura;
  if (lido) {
    const bool cortada = leitura.UltimaPosicao < leitura.PosicoesDoRegistro;
    if (cortada) estrutura.push_back(leitura.Curta() + " (texto incompleto)");
    const int notas = aDS.LoteNFe().Count() - antes + FEntregues;
    if (leitura.Anunciadas > notas && !erro)
      estrutura.push_back("Linha " + IntToStr(leitura.LinhaCabecalho) + ": o cabeçalho anuncia " +
                          IntToStr(leitura.Anunciadas) + " notas, mas o texto traz " + IntToStr(notas));
    if (notas == 0 && !erro && estrutura.empty()) estrutura.push_back("O texto não contém nenhuma NF-e.");
    if (cortada && !leitura.Curtas.empty()) leitura.Curtas.pop_back();
  }
  if (!erro && estrutura.empty() && (FErrorList.Empty() || FIgnorarErros)) return;
  // A value that was not stored, or a cut line, is often why a later step fails.
  if (erro && FErrorList.Empty() && estrutura.empty() && leitura.Curtas.empty()) std::rethrow_exception(erro);
  std::string mensagem = "Não foi possível converter o REC:";
  int listadas = 0;
  auto listar = [&](const std::string& linha) {
    if (++listadas <= kMaxLinhasNaMensagem) mensagem += "\r\n" + linha;
  };
  for (const std::string& e : FErrorList) listar(e);
  if (!falha.empty()) listar(falha);
  for (const std::string& e : estrutura) listar(e);
  for (const std::string& e : leitura.Curtas) listar(e);
  if (listadas > kMaxLinhasNaMensagem)
    mensagem += "\r\n(mais " + IntToStr(listadas - kMaxLinhasNaMensagem) + " problemas)";
  throw EkroNFeCheckTXT(mensagem, aDS.DiretorioLogErro());
}

std::string TkroNFeRecToDs::ConverterXML() {
  TkroNFeDataSets ds;
  ds.SetVersaoEsquema(FVersaoEsquema);
  ds.SetXMLDicionario(FXMLDicionario);
  ds.SetUsarDatasetExportacao(FUsarDatasetExportacao);
  return ConverterXML(ds, FTXT);
}

std::string TkroNFeRecToDs::ConverterXML(TkroNFeDataSets& aDS, std::string_view aTexto) {
  std::string out;
  // The XML of a batch is about three times its text; room that is reserved
  // and never written costs nothing.
  out.reserve(aTexto.size() * 4);
  struct TFim {
    TkroNFeRecToDs& r;
    ~TFim() { r.FSaida = nullptr; }
  } fim{*this};
  FSaida = &out;
  Converter(aDS, aTexto);
  return out;
}

void TkroNFeRecToDs::Entregar() {
  if (!FSaida || !FDataSets) return;
  TStringList& lote = FDataSets->LoteNFe();
  for (const std::string& nota : lote) {
    *FSaida += nota;
    *FSaida += "\r\n";
  }
  FEntregues += lote.Count();
  lote.Clear();
}

void TkroNFeRecToDs::Grupo(int aLinha, const std::string& aGroup,
                           const std::vector<TRecElements>& aElements) {
  if (!FDataSets || !FLeitura) throw Exception("Não foi definido um dataset para executar a conversão.");
  TLeitura& l = *FLeitura;
  TLeitura::TRegistro& registro = l.Registro(*FDataSets, aGroup, FIgnoreList);
  l.UltimaLinha = aLinha;
  l.UltimoGrupo = aGroup;
  l.UltimaPosicao = static_cast<int>(aElements.size()) + 1;
  l.PosicoesDoRegistro = registro.Posicoes;
  if (l.UltimaPosicao < l.PosicoesDoRegistro && l.Curtas.size() < kMaxLinhasNaMensagem)
    l.Curtas.push_back(l.Curta());
  // "NOTAFISCAL|2": the number of notes that follow.
  if ((aGroup == "NOTAFISCAL" || aGroup == "NOTA FISCAL") && !aElements.empty() &&
      Digitos(aElements[0].Value) && aElements[0].Value.size() < 9) {
    l.Anunciadas += StrToInt(aElements[0].Value);
    l.LinhaCabecalho = aLinha;
  }
  if (registro.Ignorado) return;
  if (aGroup.empty() && !aElements.empty()) {
    FErrorList.Add("EXCEPTION, EkroNFeCheckTXT, Linha " + IntToStr(aLinha) +
                   ": linha sem identificador de grupo");
    return;
  }
  if (registro.Acao) {
    try {
      Acao(static_cast<int>(registro.Acao - kAcoes));
    } catch (Exception& e) {
      e.SetMessage("Linha " + IntToStr(aLinha) + ": " + e.Message());
      throw;
    }
  }
  l.Atual = &registro;
  Valores(aLinha, aGroup, aElements);
}

void TkroNFeRecToDs::Acao(int aAcao) {
  TkroNFeDataSets& ds = *FDataSets;
  const TLinhaAcao& a = kAcoes[aAcao];
  switch (a.Acao) {
    case TAcao::Nenhuma:
      break;
    case TAcao::Nota:
      if (ds.State() == TDataSetState::dsInsert) ds.Salvar();
      Entregar();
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
}

void TkroNFeRecToDs::Valores(int aLinha, const std::string& aGroup,
                             const std::vector<TRecElements>& aElements) {
  TkroNFeDataSets& ds = *FDataSets;
  TLeitura::TRegistro& registro = *FLeitura->Atual;
  auto linha = [aLinha] { return "Linha " + IntToStr(aLinha) + ": "; };
  for (const TRecElements& e : aElements) {
    // The parser gives every element its line's group.
    TkroNFeXMLField* campo = e.Group == aGroup ? registro.Campo(ds, e.Group, e.Index)
                                               : TLeitura::TRegistro::Procurar(ds, e.Group, e.Index);
    if (!campo) {
      // An empty value at a place no field takes loses nothing.
      if (!e.Value.empty())
        FErrorList.Add("EXCEPTION, EkroDataSetFieldNotFoundException, " + linha() + "nenhum campo do grupo " +
                       TextoParaMensagem(e.Group, 20) + " na posição " + IntToStr(e.Index) + " (" +
                       TextoParaMensagem(e.Value, 60) + ")");
      continue;
    }
    // Every record of a note or item opens its own occurrence: a value already
    // there means a group that a note holds once came twice.
    if (!campo->AsStringView().empty())
      throw EkroNFeCheckTXT(linha() + "o grupo " + TextoParaMensagem(aGroup, 20) +
                                " aparece mais de uma vez; o campo " + campo->FieldName() +
                                " já foi preenchido",
                            ds.DiretorioLogErro());
    try {
      campo->SetAsString(e.Value);
      // A value the field cannot hold fails here, naming its line, and not
      // later when the group is posted or the XML is read.
      campo->ValidarFormato();
      campo->ValidarConteudo();
    } catch (const Exception& ex) {
      FErrorList.Add("EXCEPTION, " + std::string(ex.ClassName()) + ", " + linha() + ex.what());
      campo->SetAsString("");
    }
  }
}

}  // namespace kro
