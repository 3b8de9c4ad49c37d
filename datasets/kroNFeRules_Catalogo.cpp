// The rule classes of the catalogue. Most rules are one of a few shapes, a
// condition over the note's fields written as data and evaluated once per
// note, once per item, once per referenced document, or as the filter of an
// item sum; the class table at the end names each class with its shape and
// parameters. Only the rules that fit no shape are functions of their own.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

#include "datasets/kroNFeRules.h"
#include "datasets/kroXMLDataSetNFe.h"
#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// A term reads the field Campo ("a@b": "a" under vm50a, "b" under the older
// manuals); lists in Arg are separated by "|" (an empty entry stands for '').
enum class Op {
  Igual,              // the value is one of Arg, exactly
  Diferente,          // none of Arg
  IgualMai,           // upper-cased value is one of Arg
  DiferenteMai,       // upper-cased value is none of Arg
  NaLista,            // one of Arg, letter case ignored
  ForaDaLista,        // none of Arg, letter case ignored
  Preenchido,         // not ''
  Vazio,              // ''
  Marcado,            // not '' and not the "NULL" marker in any case
  IgualCampo,         // equals the value of one of the fields of Arg
  DiferenteCampo,     // differs from the field Arg
  IgualCampoMai,      // equals the field Arg, both upper-cased
  DiferenteCampoMai,  // differs from the field Arg, both upper-cased
  Prefixo2DifCampo,   // first two characters differ from the field Arg
  Prefixo2DifUF,      // first two characters differ from the IBGE code of the UF in field Arg
  CNPJInvalido,
  CPFInvalido,
  MunicipioInvalido,  // check digit of a municipality code
  EANInvalido,
  ChaveDVInvalida,    // check digit of a 44-digit key
  ChaveModeloDif,     // model of the key is not Arg
  ChaveCNPJDifCampo,  // issuer CNPJ of the key differs from the field Arg
  ChaveUFDifCampo,    // UF code of the key differs from the field Arg
  IdDVInvalido,       // key of "NFe" + key: check digit
  IdDigitoDifCampo,   // key of "NFe" + key: its last digit differs from the field Arg
  ChavePropria,       // equals the key of the note's own Id
  InicioEm,           // first character is one of Arg
  InicioFora,         // first character is none of Arg
  Tamanho,            // length in characters is Arg
  TamanhoDif,         // length is not Arg
  InteiroEntre,       // integer within "low|high"
  DataAnteriorCampo,  // date before the date of field Arg
  DataAnterior,       // date before Arg
  DataNaoAnterior,    // date not before Arg
  ValorMaior,         // amount greater than Arg
  ValorMaiorCampo,    // amount greater than the amount of field Arg
  ValorMenorCampo,
  ValorIgual,       // amount equal to one of Arg
  ValorDif,         // amount equal to none of Arg
  GrupoPreenchido,  // Campo names a group whose current record holds a value
  GrupoVazio,
  SemRegistros,    // the group has no record
  RegistrosMaior,  // the group has more than Arg records
  Nao,             // Sub does not hold
  AlgumItem,       // Sub holds for some item (group "H" walked)
  NenhumItem,      // Sub holds for no item
  Nunca,           // never holds
  Ou,              // separates alternatives: the condition holds when one holds
};

struct TCondicao;

struct TTermo {
  std::string_view Campo;
  Op O;
  std::string_view Arg = {};
  const TCondicao* Sub = nullptr;
};

// Terms joined by "and"; Op::Ou starts another alternative.
struct TCondicao {
  std::span<const TTermo> Termos;
};

// The name of a term's field ("a@b": "a" under vm50a, "b" under the older manuals).
std::string_view NomeDe(std::string_view aCampo, TVersaoManual aVersao) {
  std::size_t arroba = aCampo.find('@');
  if (arroba == std::string_view::npos) return aCampo;
  return aVersao == TVersaoManual::vm50a ? aCampo.substr(0, arroba) : aCampo.substr(arroba + 1);
}

// What a few short texts gave, kept inline: a rule reads a few fields and
// groups by name and a few dates, so a short list beats hashing the text.
// Texts that do not fit, or come when the list is full, are not kept.
template <class T, std::size_t N, std::size_t Maximo>
class TMemo {
 public:
  const T* Achar(std::string_view aTexto) const {
    for (std::size_t i = 0; i < fUsados; ++i)
      if (fItens[i].Tamanho == aTexto.size() &&
          std::memcmp(fItens[i].Texto, aTexto.data(), aTexto.size()) == 0)
        return &fItens[i].Valor;
    return nullptr;
  }
  void Guardar(std::string_view aTexto, const T& aValor) {
    if (fUsados == N || aTexto.size() > Maximo) return;
    TItem& item = fItens[fUsados++];
    std::memcpy(item.Texto, aTexto.data(), aTexto.size());
    item.Tamanho = static_cast<unsigned char>(aTexto.size());
    item.Valor = aValor;
  }

 private:
  struct TItem {
    char Texto[Maximo];
    unsigned char Tamanho = 0;
    T Valor;
  };
  std::array<TItem, N> fItens;
  std::size_t fUsados = 0;
};

// Reads a note for the terms of one rule. A field or group is looked up by
// name once per reader, and a reader lives for one run of its rule. aUtils:
// the rule's utilities, made on first use.
class TLeitor {
 public:
  TLeitor(TkroXMLDataSetNFe& aDataSet, TVersaoManual aVersao, std::unique_ptr<IkroVexaUtils>& aUtils)
      : fDS(aDataSet), fVersao(aVersao), fUtils(aUtils) {}

  // Whether the condition holds for the current records.
  bool Vale(const TCondicao& aCondicao);
  // The text of a field, "a@b" chosen by version.
  std::string Valor(std::string_view aCampo);
  // The field's amount (ConverteValor).
  long double Montante(std::string_view aCampo);
  bool GrupoPreenchido(std::string_view aGrupo);
  TXmlDataSetNFe* Grupo(std::string_view aGrupo);
  // XmlDateToDateTime; the dates of the note and the catalogue's limits are
  // read once per reader.
  TDateTime Data(const std::string& aTexto);
  bool Antes(const std::string& aData, std::string_view aLimite) {
    return Data(aData) < Data(std::string(aLimite));
  }
  // Calls aVisita with "H" on each item, from the first, until it answers true.
  bool AlgumItem(const std::function<bool()>& aVisita);
  TVersaoManual Versao() const { return fVersao; }
  TkroXMLDataSetNFe& DataSet() { return fDS; }
  IkroVexaUtils& Utils() {
    if (!fUtils) fUtils = CreateVexaUtils();
    return *fUtils;
  }

 private:
  bool Termo(const TTermo& aTermo);
  TXmlFieldNFe* CampoDe(std::string_view aNome);
  // The field a term reads, known by the term: the catalogue's terms live
  // as long as the program.
  TXmlFieldNFe* CampoDoTermo(const TTermo& aTermo);

  TkroXMLDataSetNFe& fDS;
  TVersaoManual fVersao;
  std::unique_ptr<IkroVexaUtils>& fUtils;
  TMemo<TXmlFieldNFe*, 16, 23> fCampos;
  std::array<std::pair<const TTermo*, TXmlFieldNFe*>, 24> fTermos;
  std::size_t fTermosLidos = 0;
  TMemo<TXmlDataSetNFe*, 4, 15> fGrupos;
  TMemo<TDateTime, 4, 31> fDatas;
};

// |a - b| <= t, with a margin far below a cent for the binary form of
// decimal amounts (10.10 - 9.10 is a hair above 1.00 in binary).
bool DentroDaTolerancia(long double a, long double b, long double t) {
  return CompareComTolerancia(a, b, t + 1e-9L);
}

// Calls aVisita for each entry of a "|" list until it answers true.
template <class F>
bool AlgumaEntrada(std::string_view aLista, F&& aVisita) {
  while (true) {
    std::size_t p = aLista.find('|');
    if (aVisita(aLista.substr(0, p))) return true;
    if (p == std::string_view::npos) return false;
    aLista.remove_prefix(p + 1);
  }
}

bool EmLista(std::string_view aValor, std::string_view aLista, bool aIgnoraCaixa = false) {
  // A value without letters equals an entry in any case only byte for byte:
  // it is searched for in the whole list, an entry between bars.
  const bool exato = !aIgnoraCaixa || std::all_of(aValor.begin(), aValor.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && !std::isalpha(static_cast<unsigned char>(c));
  });
  if (!exato) return AlgumaEntrada(aLista, [&](std::string_view e) { return AnsiSameText(e, aValor); });
  for (std::size_t p = aLista.find(aValor); p != std::string_view::npos; p = aLista.find(aValor, p + 1)) {
    const std::size_t fim = p + aValor.size();
    if ((p == 0 || aLista[p - 1] == '|') && (fim == aLista.size() || aLista[fim] == '|')) return true;
  }
  return false;
}

std::string Trecho(const std::string& s, std::size_t aInicio, std::size_t aTamanho) {
  return aInicio < s.size() ? s.substr(aInicio, aTamanho) : std::string();
}

TXmlFieldNFe* TLeitor::CampoDe(std::string_view aNome) {
  if (TXmlFieldNFe* const* campo = fCampos.Achar(aNome)) return *campo;
  TXmlFieldNFe* campo = fDS.Campo(aNome);
  fCampos.Guardar(aNome, campo);
  return campo;
}

TXmlFieldNFe* TLeitor::CampoDoTermo(const TTermo& aTermo) {
  for (std::size_t i = 0; i < fTermosLidos; ++i)
    if (fTermos[i].first == &aTermo) return fTermos[i].second;
  TXmlFieldNFe* campo = CampoDe(NomeDe(aTermo.Campo, fVersao));
  if (fTermosLidos < fTermos.size()) fTermos[fTermosLidos++] = {&aTermo, campo};
  return campo;
}

TXmlDataSetNFe* TLeitor::Grupo(std::string_view aGrupo) {
  if (TXmlDataSetNFe* const* grupo = fGrupos.Achar(aGrupo)) return *grupo;
  TXmlDataSetNFe* grupo = fDS.FindDataSet(aGrupo);
  fGrupos.Guardar(aGrupo, grupo);
  return grupo;
}

TDateTime TLeitor::Data(const std::string& aTexto) {
  if (const TDateTime* data = fDatas.Achar(aTexto)) return *data;
  const TDateTime data = XmlDateToDateTime(aTexto);
  fDatas.Guardar(aTexto, data);
  return data;
}

std::string TLeitor::Valor(std::string_view aCampo) { return CampoDe(NomeDe(aCampo, fVersao))->AsString(); }

long double TLeitor::Montante(std::string_view aCampo) { return ConverteValor(Valor(aCampo)); }

bool TLeitor::GrupoPreenchido(std::string_view aGrupo) { return fDS.PossuiDadosCampo(*Grupo(aGrupo)); }

bool TLeitor::AlgumItem(const std::function<bool()>& aVisita) {
  TXmlDataSetNFe* h = fDS.FindDataSet("H");
  for (h->First(); !h->Eof(); h->Next())
    if (aVisita()) return true;
  return false;
}

bool TLeitor::Vale(const TCondicao& aCondicao) {
  bool alternativa = true;
  for (const TTermo& termo : aCondicao.Termos) {
    if (termo.O == Op::Ou) {
      if (alternativa) return true;
      alternativa = true;
    } else if (alternativa) {
      alternativa = Termo(termo);
    }
  }
  return alternativa;
}

bool TLeitor::Termo(const TTermo& t) {
  switch (t.O) {
    case Op::Nao:
      return !Vale(*t.Sub);
    case Op::AlgumItem:
      return AlgumItem([&] { return Vale(*t.Sub); });
    case Op::NenhumItem:
      return !AlgumItem([&] { return Vale(*t.Sub); });
    case Op::Nunca:
      return false;
    case Op::GrupoPreenchido:
      return GrupoPreenchido(t.Campo);
    case Op::GrupoVazio:
      return !GrupoPreenchido(t.Campo);
    case Op::SemRegistros:
      return Grupo(t.Campo)->RecordCount() == 0;
    case Op::RegistrosMaior:
      return Grupo(t.Campo)->RecordCount() > StrToInt(t.Arg);
    default:
      break;
  }
  const std::string v = CampoDoTermo(t)->AsString();
  switch (t.O) {
    case Op::Igual:
      return EmLista(v, t.Arg);
    case Op::Diferente:
      return !EmLista(v, t.Arg);
    case Op::IgualMai:
      return EmLista(UpperCase(v), t.Arg);
    case Op::DiferenteMai:
      return !EmLista(UpperCase(v), t.Arg);
    case Op::NaLista:
      return EmLista(v, t.Arg, true);
    case Op::ForaDaLista:
      return !EmLista(v, t.Arg, true);
    case Op::Preenchido:
      return !v.empty();
    case Op::Vazio:
      return v.empty();
    case Op::Marcado:
      return !v.empty() && UpperCase(v) != "NULL";
    case Op::IgualCampo:
      return AlgumaEntrada(t.Arg, [&](std::string_view campo) { return v == Valor(campo); });
    case Op::DiferenteCampo:
      return v != Valor(t.Arg);
    case Op::IgualCampoMai:
      return UpperCase(v) == UpperCase(Valor(t.Arg));
    case Op::DiferenteCampoMai:
      return UpperCase(v) != UpperCase(Valor(t.Arg));
    case Op::Prefixo2DifCampo:
      return Trecho(v, 0, 2) != Valor(t.Arg);
    case Op::Prefixo2DifUF:
      return Trecho(v, 0, 2) != GetCodeUF(Valor(t.Arg));
    case Op::CNPJInvalido:
      return !Utils().ValidateCNPJ(v);
    case Op::CPFInvalido:
      return !Utils().ValidateCPF(v);
    case Op::MunicipioInvalido:
      return !ValidaCodigoMunicipio(v);
    case Op::EANInvalido:
      return !ValidaEAN(v);
    case Op::ChaveDVInvalida:
      return !ValidaAutenticidadeDV(v, fVersao);
    case Op::ChaveModeloDif:
      return DecodeChave(v, fVersao).Modelo != t.Arg;
    case Op::ChaveCNPJDifCampo:
      return DecodeChave(Trecho(v, 0, 44), fVersao).CNPJ != Valor(t.Arg);
    case Op::ChaveUFDifCampo:
      return DecodeChave(v, fVersao).cUF != Valor(t.Arg);
    case Op::IdDVInvalido:
      return !ValidaAutenticidadeDV(Trecho(v, 3, 44), fVersao);
    case Op::IdDigitoDifCampo:
      return DecodeChave(Trecho(v, 3, 44), fVersao).cDV != Valor(t.Arg);
    case Op::ChavePropria:
      return !v.empty() && v == Trecho(Valor("Id_A03"), 3, 44);
    case Op::InicioEm:
      return EmLista(Trecho(v, 0, 1), t.Arg);
    case Op::InicioFora:
      return !EmLista(Trecho(v, 0, 1), t.Arg);
    case Op::Tamanho:
      return static_cast<int>(Utf8Length(v)) == StrToInt(t.Arg);
    case Op::TamanhoDif:
      return static_cast<int>(Utf8Length(v)) != StrToInt(t.Arg);
    case Op::InteiroEntre: {
      const int n = StrToInt(v);
      std::size_t p = t.Arg.find('|');
      return StrToInt(t.Arg.substr(0, p)) <= n && n <= StrToInt(t.Arg.substr(p + 1));
    }
    case Op::DataAnteriorCampo:
      return Data(v) < Data(Valor(t.Arg));
    case Op::DataAnterior:
      return Antes(v, t.Arg);
    case Op::DataNaoAnterior:
      return !Antes(v, t.Arg);
    case Op::ValorMaior:
      return ConverteValor(v) > ConverteValor(std::string(t.Arg));
    case Op::ValorMaiorCampo:
      return ConverteValor(v) > Montante(t.Arg);
    case Op::ValorMenorCampo:
      return ConverteValor(v) < Montante(t.Arg);
    case Op::ValorIgual:
    case Op::ValorDif: {
      const long double n = ConverteValor(v);
      bool igual = AlgumaEntrada(
          t.Arg, [&](std::string_view e) { return DentroDaTolerancia(n, ConverteValor(std::string(e)), 0); });
      return igual == (t.O == Op::ValorIgual);
    }
    default:
      return false;
  }
}

// ---- the shapes -------------------------------------------------------------------------------

// The registration values every rule class is made with, taken by the rule.
struct TArgs {
  std::string& Nome;
  std::string& Campo;
  std::string& CStat;
  std::string& Mensagem;
  TVersaoManual Versao;
};

// Whether the condition walks the items itself.
constexpr bool PercorreItens(const TCondicao& aCondicao) {
  for (const TTermo& t : aCondicao.Termos)
    if (t.O == Op::AlgumItem || t.O == Op::NenhumItem || (t.Sub && PercorreItens(*t.Sub))) return true;
  return false;
}

// A rule whose test moves no cursor and changes nothing: it may run ahead of
// its turn, in one walk of "H" shared with its neighbours in the list
// (ExecutarRegrasNFe), since only its answer counts.
class TAntecipavel {
 public:
  // Whether the test on this note may go ahead.
  virtual bool Antecipavel(TkroXMLDataSetNFe&) const { return true; }
  // True: the test reads the items one at a time, from the first (Item);
  // false: it asks only FalhaNoFim, with "H" where a walk left it.
  virtual bool LeItens() const { return true; }
  // Before the first item, the document given.
  virtual void Iniciar() = 0;
  // With "H" on an item: false when the item fails the rule.
  virtual bool Item() { return true; }
  // With "H" past the last item: whether the rule fails.
  virtual bool FalhaNoFim() { return false; }

 protected:
  ~TAntecipavel() = default;
};

// A note-level test: FalhaNoFim answers whether the note fails.
class TRegraNota : public TkroNFeRule, public TAntecipavel {
 public:
  using TkroNFeRule::TkroNFeRule;
  void execute() override {
    TkroNFeRule::execute();
    Iniciar();
    if (FalhaNoFim()) FalharValidacao();
  }
  bool LeItens() const override { return false; }
  void Iniciar() override { fLeitor.emplace(*DataSet(), VersaoManual(), FUtils); }

 protected:
  std::optional<TLeitor> fLeitor;
};

// A note-level condition: the note fails when it holds.
class TRegraCondicao final : public TRegraNota {
 public:
  TRegraCondicao(const TArgs& a, const TCondicao& c)
      : TRegraNota(std::move(a.Nome), std::move(a.Campo), std::move(a.CStat), std::move(a.Mensagem),
                   a.Versao),
        fCondicao(c) {}
  bool Antecipavel(TkroXMLDataSetNFe&) const override { return !PercorreItens(fCondicao); }
  bool FalhaNoFim() override { return fLeitor->Vale(fCondicao); }

 private:
  const TCondicao& fCondicao;
};

// A per-item rule of the base's walk whose test is a question to a reader.
class TRegraPorItem : public TkroNFeTemplateItem, public TAntecipavel {
 public:
  using TkroNFeTemplateItem::TkroNFeTemplateItem;
  void execute() override {
    TkroNFeRule::execute();
    Iniciar();
    TkroNFeTemplateItem::execute();
  }
  void Iniciar() override {
    fDS = DataSet()->FindDataSet("I");
    fLeitor.emplace(*DataSet(), VersaoManual(), FUtils);
  }
  bool Item() override { return ExpressaoDeValidacao(); }

 protected:
  std::optional<TLeitor> fLeitor;
};

// A per-item condition: the first item for which it holds fails the note.
class TRegraItem final : public TRegraPorItem {
 public:
  TRegraItem(const TArgs& a, const TCondicao& c)
      : TRegraPorItem(std::move(a.Nome), std::move(a.Campo), std::move(a.CStat), std::move(a.Mensagem),
                      a.Versao),
        fCondicao(c) {}
  bool Antecipavel(TkroXMLDataSetNFe&) const override { return !PercorreItens(fCondicao); }

 protected:
  bool ExpressaoDeValidacao() override { return !fLeitor->Vale(fCondicao); }

 private:
  const TCondicao& fCondicao;
};

// The referenced documents (group "NREF"), walked from the first: a record
// fails when its condition holds, or, with Tupla, when the values of the
// Tupla fields repeat those of an earlier record whose Chave was filled.
struct TReferencias {
  TCondicao Condicao;
  std::string_view Chave = {};
  std::string_view Tupla = {};
};

class TRegraReferencias : public TkroNFeRule {
 public:
  TRegraReferencias(const TArgs& a, const TReferencias& p)
      : TkroNFeRule(std::move(a.Nome), std::move(a.Campo), std::move(a.CStat), std::move(a.Mensagem),
                    a.Versao),
        fP(p) {}
  void execute() override {
    TkroNFeRule::execute();
    TLeitor leitor(*DataSet(), VersaoManual(), FUtils);
    TXmlDataSetNFe* nref = DataSet()->FindDataSet("NREF");
    std::set<std::string> vistas;
    for (nref->First(); !nref->Eof(); nref->Next()) {
      if (!fP.Tupla.empty() && !leitor.Valor(fP.Chave).empty()) {
        // Whole tuples: "1#2" must not match inside "11#2".
        std::string tupla;
        AlgumaEntrada(fP.Tupla, [&](std::string_view campo) {
          tupla += leitor.Valor(campo) + "#";
          return false;
        });
        if (!vistas.insert(tupla).second) FalharValidacao();
      }
      if (!fP.Condicao.Termos.empty() && leitor.Vale(fP.Condicao)) FalharValidacao();
    }
  }

 private:
  const TReferencias& fP;
};

// A total of group W against the sum of an item value over the items that
// pass Filtro.
enum class TModoSoma {
  Sempre,         // fails unless the total is within the tolerance of the sum
  SomaETotal,     // tested only when the sum is not 0 and the total is filled
  TotalOpcional,  // the fields may be missing; no total fails a positive sum
};

struct TSoma {
  std::string_view Valor;
  std::string_view Total;
  long double Tolerancia;
  const TCondicao* Filtro = nullptr;
  TModoSoma Modo = TModoSoma::Sempre;
  bool NuloZero = false;  // an item value "NULL" (any case) counts 0 instead of failing to convert
};

class TRegraSoma final : public TkroNFeRule, public TAntecipavel {
 public:
  TRegraSoma(const TArgs& a, const TSoma& p)
      : TkroNFeRule(std::move(a.Nome), std::move(a.Campo), std::move(a.CStat), std::move(a.Mensagem),
                    a.Versao),
        fP(p) {}
  void execute() override {
    TkroNFeRule::execute();
    Iniciar();
    fLeitor->AlgumItem([&] { return !Item(); });
    if (FalhaNoFim()) FalharValidacao();
  }
  // An optional field that is missing is asked for (and refused) at each item.
  bool Antecipavel(TkroXMLDataSetNFe& aDataSet) const override {
    if (fP.Filtro && PercorreItens(*fP.Filtro)) return false;
    if (fP.Modo != TModoSoma::TotalOpcional) return true;
    TkroFalhasAntecipadas antecipadas;
    try {
      aDataSet.Campo(NomeDe(fP.Valor, VersaoManual()));
      aDataSet.Campo(NomeDe(fP.Total, VersaoManual()));
      return true;
    } catch (const EkroDataSetFieldNotFoundException&) {
      return false;
    }
  }
  void Iniciar() override {
    fLeitor.emplace(*DataSet(), VersaoManual(), FUtils);
    fSoma = 0;
  }
  bool Item() override {
    if (fP.Filtro && !fLeitor->Vale(*fP.Filtro)) return true;
    std::string texto;
    if (!Ler(fP.Valor, texto)) return true;
    if (fP.NuloZero && UpperCase(texto) == "NULL") return true;
    fSoma += ConverteValor(texto);
    return true;
  }
  bool FalhaNoFim() override {
    std::string total;
    const bool temTotal = Ler(fP.Total, total) && !total.empty();
    switch (fP.Modo) {
      case TModoSoma::Sempre:
        return !DentroDaTolerancia(fSoma, ConverteValor(total), fP.Tolerancia);
      case TModoSoma::SomaETotal:
        return fSoma != 0 && temTotal && !DentroDaTolerancia(fSoma, ConverteValor(total), fP.Tolerancia);
      case TModoSoma::TotalOpcional:
        return temTotal ? !DentroDaTolerancia(fSoma, ConverteValor(total), fP.Tolerancia) : fSoma > 0;
    }
    return false;
  }

 private:
  // The field's text; false when an optional field is not in the dictionary.
  bool Ler(std::string_view campo, std::string& texto) {
    if (fP.Modo != TModoSoma::TotalOpcional) {
      texto = fLeitor->Valor(campo);
      return true;
    }
    try {
      texto = fLeitor->Valor(campo);
      return true;
    } catch (const EkroDataSetFieldNotFoundException&) {
      return false;
    }
  }
  const TSoma& fP;
  std::optional<TLeitor> fLeitor;
  long double fSoma = 0;
};

// An item amount against a product or difference of two others, on the
// items that pass Filtro: Valor within Tolerancia of A * B / 100 (Produto)
// or A - B.
struct TCalculo {
  TCondicao Filtro;
  std::string_view Valor;
  std::string_view A;
  std::string_view B;
  bool Produto;
  long double Tolerancia = 1.0L;
};

class TRegraCalculo final : public TRegraPorItem {
 public:
  TRegraCalculo(const TArgs& a, const TCalculo& p)
      : TRegraPorItem(std::move(a.Nome), std::move(a.Campo), std::move(a.CStat), std::move(a.Mensagem),
                      a.Versao),
        fP(p) {}
  bool Antecipavel(TkroXMLDataSetNFe&) const override { return !PercorreItens(fP.Filtro); }

 protected:
  bool ExpressaoDeValidacao() override {
    TLeitor& l = *fLeitor;
    if (!l.Vale(fP.Filtro)) return true;
    const long double a = l.Montante(fP.A), b = l.Montante(fP.B);
    return DentroDaTolerancia(l.Montante(fP.Valor), fP.Produto ? a * b / 100 : a - b, fP.Tolerancia);
  }

 private:
  const TCalculo& fP;
};

// The rules that fit no shape: a function that answers whether the note
// fails (note level) or whether the current item passes (item level).
using TFuncaoNota = bool (*)(TLeitor&, TkroNFeRule&);
using TFuncaoItem = bool (*)(TLeitor&);

// Antecipavel: the function moves no cursor and writes nothing.
class TRegraFuncao final : public TRegraNota {
 public:
  TRegraFuncao(const TArgs& a, TFuncaoNota f, bool aAntecipavel)
      : TRegraNota(std::move(a.Nome), std::move(a.Campo), std::move(a.CStat), std::move(a.Mensagem),
                   a.Versao),
        fF(f),
        fAntecipavel(aAntecipavel) {}
  bool Antecipavel(TkroXMLDataSetNFe&) const override { return fAntecipavel; }
  bool FalhaNoFim() override { return fF(*fLeitor, *this); }

 private:
  TFuncaoNota fF;
  bool fAntecipavel;
};

// The function moves no cursor but that of the referenced documents, which
// it walks in notes of purpose aRefs ("finNFe_B25"; none when empty).
class TRegraItemFuncao final : public TRegraPorItem {
 public:
  TRegraItemFuncao(const TArgs& a, TFuncaoItem f, std::string_view aRefs)
      : TRegraPorItem(std::move(a.Nome), std::move(a.Campo), std::move(a.CStat), std::move(a.Mensagem),
                      a.Versao),
        fF(f),
        fRefs(aRefs) {}
  bool Antecipavel(TkroXMLDataSetNFe& aDataSet) const override {
    if (fRefs.empty()) return true;
    TkroFalhasAntecipadas antecipadas;
    try {
      return aDataSet.Campo("finNFe_B25")->AsStringView() != fRefs;
    } catch (const EkroDataSetFieldNotFoundException&) {
      return false;
    }
  }

 protected:
  bool ExpressaoDeValidacao() override { return fF(*fLeitor); }

 private:
  TFuncaoItem fF;
  std::string_view fRefs;
};

// ---- code lists ------------------------------------------------------------------------------

// The fuel CFOPs of GL101.
constexpr std::string_view kCombustivel60 =
    "1651|1652|1653|1658|1659|1660|1661|1662|1663|1664|2651|2652|2653|2658|2659|2660|2661|2662|2663|2664|"
    "3651|3652|3653|5651|5652|5653|5654|5655|5656|5657|5658|5659|5660|5661|5662|5663|5664|5665|5666|5667|"
    "6651|6652|6653|6654|6655|6656|6657|6658|6659|6660|6661|6662|6663|6664|6665|6666|6667|7651|7654|7667";
// The fuel CFOPs of GX04.1.
constexpr std::string_view kCombustivel47 =
    "1651|1652|1653|1658|1659|1660|1661|1662|2651|2652|2653|2658|2659|2660|2661|2662|5651|5652|5653|5654|"
    "5655|5656|5657|5658|5659|5660|5661|5662|5666|5667|6651|6652|6653|6654|6655|6656|6657|6658|6659|6660|"
    "6661|6662|6666|6667|7651|7654|7667";
// The free-zone exemption CFOPs of GN28.1.
constexpr std::string_view kZFM33 =
    "1203|1204|1208|1209|2203|2204|2208|2209|5109|5110|5151|5152|5658|6109|6110|6122|6123|6151|6152|6910|"
    "5910|5120|5651|5652|5654|5655|5658|5659|5910|6120|6658|6659|6910";
// The free-zone exemption CFOPs of GN28_2.
constexpr std::string_view kZFM32 =
    "1203|1204|1208|1209|2203|2204|2208|2209|5109|5110|5120|5151|5152|5651|5652|5654|5655|5658|5659|6109|"
    "6110|6120|6122|6123|6151|6152|6651|6652|6654|6655|6658|6659";
// The return CFOPs.
constexpr std::string_view kDevolucao85 =
    "1201|1202|1203|1204|1208|1209|1410|1411|1503|1504|1505|1506|1553|1660|1661|1662|1918|1919|2201|2202|"
    "2203|2204|2208|2209|2410|2411|2503|2504|2505|2506|2553|2660|2661|2662|2918|2919|3201|3202|3211|3503|"
    "3553|5201|5202|5208|5209|5210|5410|5411|5412|5413|5503|5553|5555|5556|5660|5661|5662|5918|5919|5921|"
    "6201|6202|6208|6209|6210|6410|6411|6412|6413|6503|6553|6555|6556|6660|6661|6662|6918|6919|6921|7201|"
    "7202|7210|7211|7553|7556";
// The interstate CFOPs outside the 4 % rate.
constexpr std::string_view kCFOP29 =
    "6201|6202|6208|6209|6210|6410|6411|6412|6413|6503|6553|6555|6556|6660|6661|6662|6664|6665|6902|6903|"
    "6906|6907|6909|6913|6916|6918|6919|6921|6925";
// The consumer-sale CFOPs.
constexpr std::string_view kConsumidor52 =
    "1414|1415|1451|1452|1554|1664|1902|1903|1904|1906|1907|1909|1913|1914|1916|1921|1925|2414|2415|2554|"
    "2664|2902|2903|2904|2906|2907|2909|2913|2914|2916|2921|2925|5664|5665|5902|5903|5906|5907|5909|5913|"
    "5916|5925|6664|6665|6902|6903|6906|6907|6909|6913|6916|6925";
// The fuel products exempt from the destination share.
constexpr std::string_view kCombIsento15 =
    "820101001|820101010|810102001|810102004|810102002|810102003|810101002|810101001|810101003|220101003|"
    "220101004|220101002|220101001|220101005|220101006";
// The northern and north-eastern states with ES.
constexpr std::string_view kNorte17 = "AM|RR|AP|PA|TO|RO|AC|MA|PI|CE|RN|PE|PB|SE|AL|BA|ES";
// Interstate sales under the 4 % rate for imported goods (GN16): fuel products.
constexpr std::string_view kProdutosGN16 = "220101003|220101004|220101002|220101001|220101005|220101006";
constexpr std::string_view kOrigensImportadas = "1|2|3|8";
constexpr std::string_view kSulSudeste = "SP|RJ|PR|MG|RS|SC";
// Consignment and exhibition CFOPs.
constexpr std::string_view kConsignacao = "5915|5916|6915|6916|5912|5913";

// ---- conditions of the shaped rules -------------------------------------------------------------
// Each array is the condition under which its rule fails (the note, the
// item or the referenced document named by the shape).

constexpr TTermo cNunca[] = {{"", Op::Nunca}};

// Access key and identification.
constexpr TTermo cGA03[] = {{"ID_A03", Op::IdDigitoDifCampo, "cDV_B23"}};
constexpr TTermo cGB06[] = {{"mod_B06", Op::Diferente, "55|65"}};
constexpr TTermo cGB06_1[] = {{"mod_B06", Op::Diferente, "55"}};
constexpr TTermo cGB07[] = {{"serie_B07", Op::InteiroEntre, "890|899"}};
constexpr TTermo cGB10_2[] = {{"tpNF_B11", Op::Igual, "1"},
                              {"dSaiEnt_B10", Op::Preenchido},
                              {"dSaiEnt_B10", Op::DataAnteriorCampo, "dEmi_B09"}};
constexpr TTermo cGB10_3[] = {{"tpNF_B11", Op::Igual, "1"},
                              {"dhSaiEnt_B10", Op::Preenchido},
                              {"dhSaiEnt_B10", Op::DataAnteriorCampo, "dhEmi_B09"}};
constexpr TTermo cGB10a[] = {{"hSaiEnt_B10a", Op::Preenchido}, {"dSaiEnt_B10", Op::Vazio}};
constexpr TTermo cGB12[] = {{"cMunFG_B12", Op::MunicipioInvalido}};
constexpr TTermo cGB12_1[] = {{"cMunFG_B12", Op::Prefixo2DifCampo, "cUF_B02"}};
constexpr TTermo cGB21_2[] = {{"tpImp_B21", Op::Igual, "4|5"}};
constexpr TTermo cGB22[] = {{"tpEmis_B22", Op::Igual, "1"},
                            {"dhCont_B28", Op::Preenchido},
                            {"", Op::Ou},
                            {"tpEmis_B22", Op::Igual, "1"},
                            {"xJust_B29", Op::Preenchido}};
constexpr TTermo cGB22_1[] = {{"tpEmis_B22", Op::Igual, "9"}};
constexpr TTermo cGB22_3[] = {{"tpEmis_B22", Op::Igual, "3|6|7"}, {"xJust_B29", Op::Vazio}};
constexpr TTermo cGB23[] = {{"ID_A03", Op::IdDVInvalido}};
constexpr TTermo cGB25[] = {{"finNFe_B25", Op::Igual, "2"}, {"NREF", Op::SemRegistros}};
constexpr TTermo cGB25_1[] = {{"finNFe_B25", Op::Igual, "2"}, {"NREF", Op::RegistrosMaior, "1"}};
constexpr TTermo sGB25_7[] = {{"CFOP_I08", Op::ForaDaLista, "1201|1202|1410|1411|5921|6921"}};
constexpr TCondicao kGB25_7{sGB25_7};
constexpr TTermo cGB25_7[] = {
    {"finNFe_B25", Op::Igual, "4"}, {"NREF", Op::SemRegistros}, {"", Op::AlgumItem, {}, &kGB25_7}};
constexpr TTermo cGB25b[] = {{"indPres_B25b", Op::Igual, "4"}};
constexpr TTermo cGB26[] = {{"procEmi_B26", Op::Diferente, "0|3"}};
constexpr TTermo cGB26_1[] = {{"procEmi_B26", Op::Igual, "1|2"}, {"tpEmis_B22", Op::Diferente, "1"}};
constexpr TTermo cB09_30[] = {{"dhEmi_B09", Op::DataAnterior, "2006-09-14T00:01:00-03:00"}};

// Issuer and avulsa group.
constexpr TTermo cGC02[] = {{"CNPJ_C02", Op::Preenchido}, {"CNPJ_C02", Op::CNPJInvalido}};
constexpr TTermo cGC02_a[] = {{"CPF_C02a", Op::Preenchido}, {"D", Op::GrupoVazio}};
constexpr TTermo cGC02_a1[] = {{"CPF_C02a", Op::Preenchido}, {"CPF_C02a", Op::CPFInvalido}};
constexpr TTermo cGC10[] = {{"cMun_C10", Op::MunicipioInvalido}};
constexpr TTermo cGC10_1[] = {{"cMun_C10", Op::Prefixo2DifCampo, "cUF_B02"}};
constexpr TTermo cGC17[] = {{"IE_C17", Op::Vazio}};
constexpr TTermo cGC18_14[] = {{"IEST_C18", Op::Preenchido}, {"idDest_B11a", Op::Igual, "3"}};
constexpr TTermo cGC18_40[] = {{"IEST_C18", Op::Preenchido}, {"IEST_C18", Op::IgualCampo, "IE_C17|IE_E17"}};
constexpr TTermo cGD01[] = {{"D", Op::GrupoPreenchido}};
constexpr TTermo cGD01_2[] = {{"procEmi_B26", Op::Igual, "1|2"}, {"D", Op::GrupoVazio}};

// Recipient.
constexpr TTermo cGE01[] = {{"E", Op::SemRegistros}};
constexpr TTermo cGE02[] = {{"UF_E12", Op::Igual, "EX"}, {"CNPJ_E02", Op::Preenchido}};
constexpr TTermo cGE02_1[] = {
    {"UF_E12", Op::Diferente, "EX"}, {"CNPJ_E02", Op::Vazio}, {"CPF_E03", Op::Vazio}};
constexpr TTermo cGE02_2[] = {{"CNPJ_E02", Op::Marcado}, {"CNPJ_E02", Op::CNPJInvalido}};
constexpr TTermo cGE03[] = {{"CPF_E03", Op::Marcado}, {"CPF_E03", Op::CPFInvalido}};
constexpr TTermo cGE03a[] = {{"idDest_B11a", Op::Igual, "3"}, {"idEstrangeiro_E03a", Op::Vazio}};
constexpr TTermo sCFOP6667[] = {{"CFOP_I08", Op::Igual, "6667"}};
constexpr TCondicao kCFOP6667{sCFOP6667};
constexpr TTermo cGE03a_1[] = {{"idDest_B11a", Op::Igual, "2"},
                               {"idEstrangeiro_E03a", Op::Preenchido},
                               {"", Op::NenhumItem, {}, &kCFOP6667}};
// An internal operation with a foreign id must be presential (indPres "1").
constexpr TTermo cGE03a_2[] = {{"idDest_B11a", Op::Igual, "1"},
                               {"idEstrangeiro_E03a", Op::Preenchido},
                               {"indPres_B25b", Op::Diferente, "1"}};
constexpr TTermo cGE03a_3[] = {{"idDest_B11a", Op::Igual, "1"},
                               {"idEstrangeiro_E03a", Op::Preenchido},
                               {"indFinal_B25a", Op::Diferente, "1"}};
constexpr TTermo cGE04[] = {{"xNome_E04", Op::Vazio}};
// A recipient of a model-55 note given without its address group: none of
// the address's required elements is filled.
constexpr TTermo cGE05[] = {{"mod_B06", Op::Igual, "55"}, {"E", Op::RegistrosMaior, "0"},
                            {"xLgr_E06", Op::Vazio},      {"nro_E07", Op::Vazio},
                            {"xBairro_E09", Op::Vazio},   {"xMun_E11", Op::Vazio},
                            {"UF_E12", Op::Vazio}};
constexpr TTermo cGE10[] = {{"UF_E12", Op::DiferenteMai, "EX"}, {"cMun_E10", Op::MunicipioInvalido}};
constexpr TTermo cGE10_1[] = {{"UF_E12", Op::Diferente, "EX"}, {"cMun_E10", Op::Prefixo2DifUF, "UF_E12"}};
constexpr TTermo cGE10_2[] = {{"UF_E12", Op::Igual, "EX"}, {"cMun_E10", Op::Diferente, "9999999"}};
constexpr TTermo cGE10_2_NT005_2013[] = {{"idDest_B11a", Op::Igual, "3"},
                                         {"cMun_E10", Op::Diferente, "9999999"}};
constexpr TTermo cGE12[] = {{"idDest_B11a", Op::Igual, "3"}, {"UF_E12", Op::Diferente, "EX"}};
constexpr TTermo cGE12_1[] = {
    {"idDest_B11a", Op::Igual, "2"}, {"UF_E12", Op::Igual, "EX"}, {"", Op::NenhumItem, {}, &kCFOP6667}};
constexpr TTermo sConsumoFora[] = {{"UFCons_LA06", Op::Preenchido},
                                   {"UFCons_LA06", Op::DiferenteCampo, "UF_C12"}};
constexpr TCondicao kConsumoFora{sConsumoFora};
constexpr TTermo cGE12_2[] = {{"idDest_B11a", Op::Igual, "2"},
                              {"UF_E12", Op::IgualCampoMai, "UF_C12"},
                              {"CNPJ_E02", Op::DiferenteCampo, "CNPJ_BA06"},
                              {"", Op::NenhumItem, {}, &kConsumoFora}};
constexpr TTermo sConsumoDentro[] = {{"UFCons_LA06", Op::Preenchido},
                                     {"UFCons_LA06", Op::IgualCampo, "UF_C12"}};
constexpr TCondicao kConsumoDentro{sConsumoDentro};
constexpr TTermo cGE12_3[] = {{"idDest_B11a", Op::Igual, "1"},
                              {"indFinal_B25a", Op::Igual, "0"},
                              {"UF_E12", Op::DiferenteCampoMai, "UF_C12"},
                              {"", Op::NenhumItem, {}, &kConsumoDentro}};
constexpr TTermo cGE14[] = {{"UF_E12", Op::Igual, "EX"}, {"cPais_E14", Op::Igual, "1058|"}};
constexpr TTermo cGE14_1[] = {{"UF_E12", Op::Diferente, "EX"}, {"cPais_E14", Op::Diferente, "1058"}};
constexpr TTermo cGE14_NT005_2013[] = {{"idDest_B11a", Op::Igual, "3"}, {"cPais_E14", Op::Igual, "1058|"}};
constexpr TTermo sInternaEstrangeiro[] = {{"idDest_B11a", Op::Igual, "1"},
                                          {"idEstrangeiro_E03a", Op::Preenchido}};
constexpr TCondicao kInternaEstrangeiro{sInternaEstrangeiro};
constexpr TTermo sInterestadual6667[] = {{"idDest_B11a", Op::Igual, "2"}, {"CFOP_I08", Op::Igual, "6667"}};
constexpr TCondicao kInterestadual6667{sInterestadual6667};
constexpr TTermo cGE14_1_NT005_2013[] = {{"idDest_B11a", Op::Diferente, "3"},
                                         {"cPais_E14", Op::Diferente, "1058"},
                                         {"", Op::Nao, {}, &kInternaEstrangeiro},
                                         {"", Op::NenhumItem, {}, &kInterestadual6667}};
constexpr TTermo cGE16a[] = {{"idDest_B11a", Op::Igual, "3"}, {"indIEDest_E16a", Op::Diferente, "9"}};
constexpr TTermo cGE17[] = {{"UF_E12", Op::Igual, "EX"}, {"IE_E17", Op::Diferente, "|ISENTO"}};
constexpr TTermo cGE17_1[] = {{"indIEDest_E16a", Op::Igual, "1"}, {"IE_E17", Op::Vazio}};
constexpr TTermo cGE17_2[] = {{"indIEDest_E16a", Op::Igual, "2"}, {"IE_E17", Op::Preenchido}};
constexpr TTermo cGE17_3[] = {{"IE_E17", Op::Preenchido}, {"UF_E12", Op::Igual, "EX"}};

// Withdrawal and delivery places.
constexpr TTermo cGF02[] = {{"CNPJ_F02", Op::Marcado}, {"CNPJ_F02", Op::CNPJInvalido}};
constexpr TTermo cGF02_a[] = {{"CPF_F02a", Op::Marcado}, {"CPF_F02a", Op::CPFInvalido}};
constexpr TTermo cGF07[] = {{"UF_F09", Op::Igual, "EX"}, {"cMun_F07", Op::Diferente, "9999999"}};
constexpr TTermo cGF07_1[] = {
    {"UF_F09", Op::DiferenteMai, "EX"}, {"UF_F09", Op::Preenchido}, {"cMun_F07", Op::MunicipioInvalido}};
constexpr TTermo cGF07_2[] = {
    {"cMun_F07", Op::Preenchido}, {"UF_F09", Op::Diferente, "EX"}, {"cMun_F07", Op::Prefixo2DifUF, "UF_F09"}};
constexpr TTermo cGG02[] = {{"CNPJ_G02", Op::Marcado}, {"CNPJ_G02", Op::CNPJInvalido}};
constexpr TTermo cGG02_a[] = {{"CPF_G02a", Op::Marcado}, {"CPF_G02a", Op::CPFInvalido}};
constexpr TTermo cGG07[] = {{"UF_G09", Op::Igual, "EX"}, {"cMun_G07", Op::Diferente, "9999999"}};
constexpr TTermo cGG07_1[] = {
    {"UF_G09", Op::DiferenteMai, "EX"}, {"UF_G09", Op::Preenchido}, {"cMun_G07", Op::MunicipioInvalido}};
constexpr TTermo cGG07_2[] = {
    {"cMun_G07", Op::Preenchido}, {"UF_G09", Op::Diferente, "EX"}, {"cMun_G07", Op::Prefixo2DifUF, "UF_G09"}};
constexpr TTermo cG07_20[] = {{"UF_G09", Op::Diferente, "EX|"}, {"cMun_G07", Op::MunicipioInvalido}};

// Transport, ISSQN, export and purchase.
constexpr TTermo cGX04[] = {{"CNPJ_X04", Op::Preenchido}, {"CNPJ_X04", Op::CNPJInvalido}};
constexpr TTermo cGX05[] = {{"CPF_X05", Op::Preenchido}, {"CPF_X05", Op::CPFInvalido}};
constexpr TTermo cGX07[] = {{"IE_X07", Op::Preenchido}, {"UF_X10", Op::Vazio}};
constexpr TTermo cGX17[] = {{"cMunFG_X17", Op::Preenchido}, {"cMunFG_X17", Op::MunicipioInvalido}};
constexpr TTermo cGU01[] = {{"U", Op::GrupoPreenchido}, {"IM_C19", Op::Vazio}};
constexpr TTermo cGU05[] = {{"cMunFG_U05", Op::Preenchido}, {"cMunFG_U05", Op::MunicipioInvalido}};
constexpr TTermo cGU05_10[] = {
    {"cMunFG_U05", Op::Preenchido}, {"cMunFG_U05", Op::MunicipioInvalido}, {"UF_E12", Op::Diferente, "EX"}};
constexpr TTermo cU14_10[] = {{"cMun_U14", Op::Preenchido}, {"cMun_U14", Op::MunicipioInvalido}};
constexpr TTermo cGZA01[] = {{"tpNF_B11", Op::Igual, "1"},
                             {"idDest_B11a", Op::Igual, "3"},
                             {"UFSaidaPais_ZA02", Op::Vazio},
                             {"xLocExporta_ZA03", Op::Vazio},
                             {"xLocDespacho_ZA04", Op::Vazio}};
constexpr TTermo sExportacaoSaida[] = {{"tpNF_B11", Op::Diferente, "0"}, {"idDest_B11a", Op::Igual, "3"}};
constexpr TCondicao kExportacaoSaida{sExportacaoSaida};
constexpr TTermo cGZA01_1[] = {
    {"", Op::Nao, {}, &kExportacaoSaida}, {"UFSaidaPais_ZA02", Op::Preenchido}, {"", Op::Ou},
    {"", Op::Nao, {}, &kExportacaoSaida}, {"xLocExporta_ZA03", Op::Preenchido}, {"", Op::Ou},
    {"", Op::Nao, {}, &kExportacaoSaida}, {"xLocDespacho_ZA04", Op::Preenchido}};
constexpr TTermo cGZB02[] = {{"motDesICMS_N28", Op::Igual, "8"}, {"xNEmp_ZB02", Op::Vazio}};

// ICMS of interstate sales to final consumers: the rate against the states.
constexpr TTermo sPassaN16_20[] = {{"UF_C12", Op::IgualCampo, "UF_G09"},
                                   {"", Op::Ou},
                                   {"indIEDest_E16a", Op::Igual, "9"},
                                   {"", Op::Ou},
                                   {"tpOp_J02", Op::Igual, "2|3"},
                                   {"", Op::Ou},
                                   {"finNFe_B25", Op::Igual, "4"},
                                   {"", Op::Ou},
                                   {"CFOP_I08", Op::InicioFora, "6"},
                                   {"", Op::Ou},
                                   {"orig_N11", Op::NaLista, kOrigensImportadas}};
constexpr TCondicao kPassaN16_20{sPassaN16_20};
constexpr TTermo cN16_20[] = {{"", Op::Nao, {}, &kPassaN16_20},
                              {"pICMSInter_NA09", Op::ValorMaior, "12"},
                              {"", Op::Ou},
                              {"", Op::Nao, {}, &kPassaN16_20},
                              {"pICMSInter_NA09", Op::ValorMaior, "7"},
                              {"UF_C12", Op::NaLista, kSulSudeste},
                              {"UF_E12", Op::NaLista, kNorte17}};

// ---- per-item conditions ------------------------------------------------------------------------

constexpr TTermo iGI01[] = {{"DI", Op::RegistrosMaior, "100"}};
constexpr TTermo iGI18[] = {{"ADI", Op::RegistrosMaior, "100"}};
constexpr TTermo iGY01[] = {{"DUP", Op::RegistrosMaior, "120"}};
constexpr TTermo iGI03[] = {{"cEAN_I03", Op::EANInvalido}};
constexpr TTermo iGI12[] = {{"cEANTrib_I12", Op::EANInvalido}};
constexpr TTermo iGI05_2[] = {{"NCM_I05", Op::TamanhoDif, "8"}};
constexpr TTermo iGI05_3[] = {{"NCM_I05", Op::Igual, "00"}, {"finNFe_B25", Op::Diferente, "3"}};
constexpr TTermo iGI05_10[] = {{"NCM_I05", Op::Diferente, "00"}, {"NCM_I05", Op::TamanhoDif, "8"}};
constexpr TTermo iGI08[] = {{"tpNF_B11", Op::Igual, "1"}, {"CFOP_I08", Op::InicioEm, "1|2|3"}};
constexpr TTermo iGI08_1[] = {{"tpNF_B11", Op::Igual, "0"}, {"CFOP_I08", Op::InicioEm, "5|6|7"}};
constexpr TTermo iGI08_2[] = {{"CFOP_I08", Op::InicioEm, "3|7"}, {"UF_E12", Op::Diferente, "EX"}};
constexpr TTermo iGI08_3[] = {{"CFOP_I08", Op::InicioEm, "5"},
                              {"UF_E12", Op::DiferenteCampo, "UF_C12"},
                              {"IE_E17", Op::Preenchido},
                              {"UFCons_LA06@UFCons_L120", Op::DiferenteCampo, "UF_C12"},
                              {"modFrete_X02", Op::Diferente, "9"}};
constexpr TTermo iGI08_4[] = {{"CFOP_I08", Op::InicioEm, "1"},
                              {"UF_E12", Op::DiferenteCampo, "UF_C12"},
                              {"IE_C17", Op::Preenchido},
                              {"UFCons_LA06@UFCons_L120", Op::DiferenteCampo, "UF_C12"}};
constexpr TTermo iGI08_5[] = {{"CFOP_I08", Op::InicioFora, "1|5"}, {"UF_E12", Op::IgualCampo, "UF_C12"}};
constexpr TTermo iGI08_5_NT005_2013[] = {{"CFOP_I08", Op::InicioEm, "1|5"},
                                         {"idDest_B11a", Op::Diferente, "1"},
                                         {"UF_E12", Op::IgualCampo, "UF_C12"}};
constexpr TTermo iGI08_7[] = {{"DI", Op::GrupoVazio},
                              {"CFOP_I08", Op::InicioEm, "3"},
                              {"CFOP_I08", Op::ForaDaLista, "3201|3202|3503|3553"}};
constexpr TTermo iGI08_8[] = {{"CFOP_I08", Op::InicioEm, "7"},
                              {"UFEmbarq_ZA02", Op::Vazio},
                              {"", Op::Ou},
                              {"CFOP_I08", Op::InicioEm, "7"},
                              {"xLocEmbarq_ZA03", Op::Vazio}};
constexpr TTermo iGI08_8_NT005_2013[] = {{"CFOP_I08", Op::InicioEm, "7"},
                                         {"UFSaidaPais_ZA02", Op::Vazio},
                                         {"", Op::Ou},
                                         {"CFOP_I08", Op::InicioEm, "7"},
                                         {"xLocExporta_ZA03", Op::Vazio}};
constexpr TTermo iGI08_9[] = {{"CFOP_I08", Op::InicioEm, "3|7"},
                              {"idDest_B11a", Op::Diferente, "3"},
                              {"UFCons_LA06", Op::Diferente, "EX"},
                              {"CFOP_I08", Op::InicioFora, "7"}};
constexpr TTermo iGI08_10[] = {{"CFOP_I08", Op::InicioEm, "2|6"}, {"idDest_B11a", Op::Diferente, "2"}};
constexpr TTermo sNaoContribuinteRetorno[] = {{"indIEDest_E16a", Op::Igual, "9"},
                                              {"CFOP_I08", Op::NaLista, "1949|2949"}};
constexpr TCondicao kNaoContribuinteRetorno{sNaoContribuinteRetorno};
constexpr TTermo iGI08_12[] = {{"finNFe_B25", Op::Igual, "4"},
                               {"CFOP_I08", Op::ForaDaLista, kDevolucao85},
                               {"", Op::Nao, {}, &kNaoContribuinteRetorno}};
constexpr TTermo iGI08_13[] = {{"finNFe_B25", Op::Diferente, "4|2"}, {"CFOP_I08", Op::NaLista, kDevolucao85}};
constexpr TTermo iGI08_120_NT005_2013[] = {{"CFOP_I08", Op::InicioEm, "3"},
                                           {"O", Op::GrupoVazio},
                                           {"CFOP_I08", Op::ForaDaLista, "3202|3211|3503|3553|3949"}};
constexpr TTermo iGI08_130_NT005_2013[] = {{"CFOP_I08", Op::InicioEm, "3"},
                                           {"P", Op::GrupoVazio},
                                           {"CFOP_I08", Op::ForaDaLista, "3202|3211|3503|3553"}};
constexpr TTermo iGI17_10[] = {{"vDesc_I17", Op::Preenchido},
                               {"vDesc_I17", Op::ValorMaiorCampo, "vProd_I11"}};
constexpr TTermo iGI23_b[] = {{"tpViaTransp_I23a", Op::Igual, "1"}, {"vAFRMM_I23b", Op::Vazio}};
constexpr TTermo iGI23_d[] = {{"CNPJ_I23d", Op::Vazio}, {"tpIntermedio_I23c", Op::Igual, "2|3"}};
constexpr TTermo iGI23d_1[] = {{"CNPJ_I23d", Op::Preenchido}, {"CNPJ_I23d", Op::CNPJInvalido}};
constexpr TTermo iGI23_e[] = {{"UFTerceiro_I23e", Op::Vazio}, {"tpIntermedio_I23c", Op::Igual, "2|3"}};
constexpr TTermo iGI29_a[] = {{"nDraw_I29a", Op::Vazio}, {"CFOP_I08", Op::NaLista, "3127|3211"}};
// An export group on an item whose CFOP is neither an import (3) nor an
// export (7) one.
constexpr TTermo iGI50[] = {{"DETEXPORT", Op::GrupoPreenchido}, {"CFOP_I08", Op::InicioFora, "3|7"}};
constexpr TTermo iGI51[] = {{"nDraw_I51", Op::Vazio}, {"CFOP_I08", Op::NaLista, "7127|7211"}};
constexpr TTermo iGI54[] = {{"chNFe_I54", Op::Preenchido}, {"chNFe_I54", Op::ChaveDVInvalida}};
constexpr TTermo iGI54_1[] = {{"chNFe_I54", Op::Preenchido}, {"chNFe_I54", Op::ChaveModeloDif, "55"}};
constexpr TTermo iGL101_NT003_2012[] = {{"CFOP_I08", Op::NaLista, kCombustivel60},
                                        {"cProdANP_LA02@cProdANP_L102", Op::Vazio}};
constexpr TTermo iGL102a[] = {{"cProdANP_LA02", Op::Diferente, "210203001"}, {"pMixGN_LA03", Op::Preenchido}};
constexpr TTermo iGLA11_10[] = {{"nBico_LA12", Op::Preenchido}, {"CFOP_I08", Op::Diferente, "5656|5667"}};
constexpr TTermo iGLA16_10[] = {{"vEncFin_LA16", Op::Preenchido},
                                {"vEncFin_LA16", Op::ValorMenorCampo, "vEncIni_LA15"}};
constexpr TTermo iGLB01_3[] = {{"nRECOPI_LB01", Op::Preenchido}, {"nRECOPI_LB01", Op::TamanhoDif, "20"}};
constexpr TTermo iGN12[] = {{"CFOP_I08", Op::InicioEm, "7"},     {"CRT_C21", Op::Igual, "3"},
                            {"CST_N12", Op::Diferente, "41"},    {"", Op::Ou},
                            {"CFOP_I08", Op::InicioEm, "7"},     {"CRT_C21", Op::Igual, "1"},
                            {"CSOSN_N12a", Op::Diferente, "300"}};
constexpr TTermo iGN28[] = {{"motDesICMS_N28", Op::Igual, "7"}, {"ISUF_E18", Op::Vazio}};
constexpr TTermo iGN28_1[] = {{"motDesICMS_N28", Op::Igual, "7"}, {"CFOP_I08", Op::Diferente, "6109|6110"}};
constexpr TTermo iGN28_NT003_2012[] = {
    {"motDesICMS_N28", Op::Igual, "7"}, {"ISUF_E18", Op::Vazio}, {"CFOP_I08", Op::InicioFora, "1|2"}};
constexpr TTermo iGN28_1_NT003_2012[] = {{"motDesICMS_N28", Op::Igual, "7"},
                                         {"CFOP_I08", Op::ForaDaLista, kZFM33}};
constexpr TTermo iGN28_2_NT005_2013[] = {{"motDesICMS_N28", Op::Igual, "7"},
                                         {"CFOP_I08", Op::ForaDaLista, kZFM32}};
constexpr TTermo iGO09_10[] = {
    {"CST_O09", Op::Igual, "02|52"}, {"cEnq_O06", Op::InicioFora, "3"}, {"", Op::Ou},
    {"CST_O09", Op::Igual, "04|54"}, {"cEnq_O06", Op::InicioFora, "0"}, {"", Op::Ou},
    {"CST_O09", Op::Igual, "05|55"}, {"cEnq_O06", Op::InicioFora, "1"}};
// "CST_Q02" of the PIS group is in no dictionary of layout 3.10: left out.
constexpr TTermo iGQ01_2[] = {{"CST_Q06", Op::Vazio},     {"vBC_Q07", Op::Vazio},
                              {"pPIS_Q08", Op::Vazio},    {"vPIS_Q09", Op::Vazio},
                              {"qBCProd_Q10", Op::Vazio}, {"vAliqProd_Q11", Op::Vazio}};
constexpr TTermo iGS01_2[] = {{"CST_S06", Op::Vazio},       {"vBC_S07", Op::Vazio},
                              {"pCOFINS_S08", Op::Vazio},   {"qBCProd_S09", Op::Vazio},
                              {"vAliqProd_S10", Op::Vazio}, {"vCOFINS_S11", Op::Vazio}};
constexpr TTermo iGX04_1[] = {{"finNFe_B25", Op::Igual, "1"},
                              {"UF_X10", Op::Diferente, "EX"},
                              {"CFOP_I08", Op::NaLista, kCombustivel47},
                              {"CNPJ_X04", Op::Vazio},
                              {"CPF_X05", Op::Vazio},
                              {"", Op::Ou},
                              {"finNFe_B25", Op::Igual, "1"},
                              {"UF_X10", Op::Diferente, "EX"},
                              {"CFOP_I08", Op::NaLista, kCombustivel47},
                              {"CNPJ_X04", Op::Preenchido},
                              {"CNPJ_X04", Op::CNPJInvalido},
                              {"", Op::Ou},
                              {"finNFe_B25", Op::Igual, "1"},
                              {"UF_X10", Op::Diferente, "EX"},
                              {"CFOP_I08", Op::NaLista, kCombustivel47},
                              {"CPF_X05", Op::Preenchido},
                              {"CPF_X05", Op::CPFInvalido}};
constexpr TTermo iI08_190[] = {{"CFOP_I08", Op::Igual, "3503|7501"}, {"refNFe_BA02", Op::Vazio}};

// Technical note 2015/003, from the dates it took effect.
constexpr std::string_view k2016_01 = "2016-01-01T00:01:00-03:00";
constexpr std::string_view k2016_04 = "2016-04-01T00:01:00-03:00";
constexpr std::string_view k2016_07 = "2016-07-01T00:01:00-03:00";
constexpr TTermo iNA01_30[] = {{"dhEmi_B09", Op::DataNaoAnterior, k2016_01},
                               {"NA", Op::GrupoPreenchido},
                               {"idDest_B11a", Op::Diferente, "2"},
                               {"", Op::Ou},
                               {"dhEmi_B09", Op::DataNaoAnterior, k2016_01},
                               {"NA", Op::GrupoPreenchido},
                               {"indFinal_B25a", Op::Diferente, "1"},
                               {"", Op::Ou},
                               {"dhEmi_B09", Op::DataNaoAnterior, k2016_01},
                               {"NA", Op::GrupoPreenchido},
                               {"indIEDest_E16a", Op::Diferente, "9"},
                               {"", Op::Ou},
                               {"dhEmi_B09", Op::DataNaoAnterior, k2016_01},
                               {"NA", Op::GrupoPreenchido},
                               {"vBC_U02", Op::Preenchido},
                               {"", Op::Ou},
                               {"dhEmi_B09", Op::DataNaoAnterior, k2016_01},
                               {"NA", Op::GrupoPreenchido},
                               {"L1", Op::GrupoPreenchido},
                               {"cProdANP_LA02", Op::NaLista, kCombIsento15}};
constexpr TTermo iNA09_10[] = {{"NA", Op::GrupoPreenchido},
                               {"pICMSInter_NA09", Op::ValorIgual, "4"},
                               {"orig_N11", Op::ForaDaLista, kOrigensImportadas},
                               {"dhEmi_B09", Op::DataNaoAnterior, k2016_07}};
constexpr TTermo iNA09_20[] = {{"pICMSInter_NA09", Op::ValorIgual, "7|12"},
                               {"orig_N11", Op::ForaDaLista, kOrigensImportadas},
                               {"dhEmi_B09", Op::DataNaoAnterior, k2016_07}};
constexpr TTermo sDevolucaoConsumidor[] = {
    {"finNFe_B25", Op::Igual, "4"}, {"tpNF_B11", Op::Igual, "0"}, {"CFOP_I08", Op::NaLista, kConsumidor52}};
constexpr TCondicao kDevolucaoConsumidor{sDevolucaoConsumidor};
constexpr TTermo iNA09_30[] = {{"dhEmi_B09", Op::DataNaoAnterior, k2016_07},
                               {"", Op::Nao, {}, &kDevolucaoConsumidor},
                               {"pICMSInter_NA09", Op::Preenchido},
                               {"pICMSInter_NA09", Op::ValorDif, "4|7|12"},
                               {"", Op::Ou},
                               {"dhEmi_B09", Op::DataNaoAnterior, k2016_07},
                               {"", Op::Nao, {}, &kDevolucaoConsumidor},
                               {"pICMSInter_NA09", Op::ValorIgual, "7"},
                               {"UF_C12", Op::ForaDaLista, kSulSudeste},
                               {"UF_E12", Op::ForaDaLista, kNorte17}};
constexpr TTermo iN12_80[] = {{"indIEDest_E16a", Op::Igual, "2"},
                              {"dhEmi_B09", Op::DataNaoAnterior, k2016_07},
                              {"CST_N12", Op::Igual, "50"},
                              {"CFOP_I08", Op::ForaDaLista, kConsignacao},
                              {"", Op::Ou},
                              {"indIEDest_E16a", Op::Igual, "2"},
                              {"dhEmi_B09", Op::DataNaoAnterior, k2016_07},
                              {"CST_N12", Op::Igual, "51"}};
constexpr TTermo iN12a_70[] = {{"dhEmi_B09", Op::DataNaoAnterior, k2016_07},
                               {"indIEDest_E16a", Op::Igual, "9"},
                               {"tpNF_B11", Op::Diferente, "0"},
                               {"CSOSN_N12a", Op::Preenchido},
                               {"CSOSN_N12a", Op::Diferente, "102|103|300|400|500"},
                               {"CFOP_I08", Op::ForaDaLista, kConsignacao}};
constexpr TTermo iN23_10[] = {{"dhEmi_B09", Op::DataNaoAnterior, k2016_04},
                              {"NA", Op::GrupoVazio},
                              {"CEST_I05c", Op::Vazio},
                              {"vICMSST_N23", Op::Preenchido},
                              {"vICMSST_N23", Op::ValorDif, "0"},
                              {"UFST_N24", Op::Vazio},
                              {"CST_N12", Op::Igual, "10|30|60|70|90"},
                              {"", Op::Ou},
                              {"dhEmi_B09", Op::DataNaoAnterior, k2016_04},
                              {"NA", Op::GrupoVazio},
                              {"CEST_I05c", Op::Vazio},
                              {"vICMSST_N23", Op::Preenchido},
                              {"vICMSST_N23", Op::ValorDif, "0"},
                              {"UFST_N24", Op::Vazio},
                              {"CSOSN_N12a", Op::Igual, "201|202|203|500|900"}};

// ---- referenced documents -----------------------------------------------------------------------

constexpr TTermo rGB13[] = {{"refNFe_BA02@refNFe_B13", Op::Preenchido},
                            {"refNFe_BA02@refNFe_B13", Op::ChaveDVInvalida}};
constexpr TTermo rGB17[] = {{"CNPJ_BA06@CNPJ_B17", Op::Preenchido}, {"CNPJ_BA06@CNPJ_B17", Op::CNPJInvalido}};
constexpr TTermo rGB20d[] = {{"CNPJ_BA13@CNPJ_B20d", Op::Preenchido},
                             {"CNPJ_BA13@CNPJ_B20d", Op::CNPJInvalido}};
constexpr TTermo rGB20e[] = {{"CPF_BA14@CPF_B20e", Op::Preenchido}, {"CPF_BA14@CPF_B20e", Op::CPFInvalido}};
constexpr TTermo rGB20i[] = {{"refCTe_BA19@refCTE_B20i", Op::Preenchido},
                             {"refCTe_BA19@refCTE_B20i", Op::ChaveDVInvalida}};
constexpr TTermo rGB25_2[] = {{"finNFe_B25", Op::Igual, "2"},
                              {"refNFe_BA02@refNFe_B13", Op::Preenchido},
                              {"refNFe_BA02@refNFe_B13", Op::ChaveCNPJDifCampo, "CNPJ_C02"},
                              {"", Op::Ou},
                              {"finNFe_B25", Op::Igual, "2"},
                              {"CNPJ_BA06@CNPJ_B17", Op::Preenchido},
                              {"CNPJ_BA06@CNPJ_B17", Op::DiferenteCampo, "CNPJ_C02"}};
constexpr TTermo rGB13a[] = {{"refNFe_B13", Op::Preenchido}, {"refNFe_B13", Op::ChaveModeloDif, "55"}};
constexpr TTermo rGB20ia[] = {{"refCTe_B20i", Op::Preenchido}, {"refCTe_B20i", Op::ChaveModeloDif, "57"}};
constexpr TTermo rGB25_3[] = {{"finNFe_B25", Op::Igual, "2"},
                              {"refNFe_B13", Op::Preenchido},
                              {"refNFe_B13", Op::ChaveUFDifCampo, "cUF_B02"},
                              {"", Op::Ou},
                              {"finNFe_B25", Op::Igual, "2"},
                              {"refNFe_B13", Op::Vazio},
                              {"cUF_B15", Op::Preenchido},
                              {"cUF_B15", Op::DiferenteCampo, "cUF_B02"}};
constexpr TTermo rBA02_40[] = {{"refNFe_BA02", Op::ChavePropria}};

constexpr TReferencias pGB13{{rGB13}};
constexpr TReferencias pGB17{{rGB17}};
constexpr TReferencias pGB20d{{rGB20d}};
constexpr TReferencias pGB20e{{rGB20e}};
constexpr TReferencias pGB20i{{rGB20i}};
constexpr TReferencias pGB25_2{{rGB25_2}};
constexpr TReferencias pGB13a{{rGB13a}};
constexpr TReferencias pGB20ia{{rGB20ia}};
constexpr TReferencias pGB25_3{{rGB25_3}};
constexpr TReferencias pBA02_40{{rBA02_40}};
constexpr TReferencias pGB13b{{}, "refNFe_B13", "refNFe_B13"};
constexpr TReferencias pGB20{{}, "CNPJ_B17", "CNPJ_B17|mod_B18|serie_B19|nNF_B20"};
constexpr TReferencias pGB20ha{{}, "IE_B20f", "IE_B20f|mod_B20g|serie_B20h|nNF_B20ha"};
constexpr TReferencias pGB20m{{}, "mod_B20k", "mod_B20k|nECF_B20l|nCOO_B20m"};

// ---- totals -----------------------------------------------------------------------------------

constexpr TTermo fSemCST51[] = {{"CST_N12", Op::Diferente, "51"}};
constexpr TCondicao kSemCST51{fSemCST51};
constexpr TTermo fICMSProprio[] = {{"CST_N12", Op::Diferente, "40|41|50|51"}};
constexpr TCondicao kICMSProprio{fICMSProprio};
constexpr TTermo fDesonerado[] = {{"CST_N12", Op::NaLista, "20|30|40|70|90"}};
constexpr TCondicao kDesonerado{fDesonerado};
constexpr TTermo fNoTotal[] = {{"indTot_I17b", Op::Igual, "1"}, {"orig_N11", Op::Preenchido}};
constexpr TCondicao kNoTotal{fNoTotal};
constexpr TTermo fICMS[] = {{"orig_N11", Op::Preenchido}};
constexpr TCondicao kICMS{fICMS};
constexpr TTermo fISSQN[] = {{"vISSQN_U04", Op::Preenchido}};
constexpr TCondicao kISSQN{fISSQN};
constexpr TTermo fNA[] = {{"NA", Op::GrupoPreenchido}};
constexpr TCondicao kNA{fNA};

// The sums of group W: the manual-4.0 rule allows 1.00, its variant of
// technical note 2012/003 0.50.
#define KRO_SOMA(nome, valor, total, filtro)           \
  constexpr TSoma s##nome{valor, total, 1.0L, filtro}; \
  constexpr TSoma s##nome##_NT003_2012{valor, total, 0.5L, filtro};
KRO_SOMA(GW03, "vBC_N15", "vBC_W03", &kSemCST51)
KRO_SOMA(GW04, "vICMS_N17", "vICMS_W04", &kICMSProprio)
KRO_SOMA(GW05, "vBCST_N21", "vBCST_W05", nullptr)
KRO_SOMA(GW06, "vICMSST_N23", "vST_W06", nullptr)
KRO_SOMA(GW07, "vProd_I11", "vProd_W07", &kNoTotal)
KRO_SOMA(GW08, "vFrete_I15", "vFrete_W08", nullptr)
KRO_SOMA(GW09, "vSeg_I16", "vSeg_W09", nullptr)
KRO_SOMA(GW10, "vDesc_I17", "vDesc_W10", nullptr)
KRO_SOMA(GW11, "vII_P04", "vII_W11", nullptr)
KRO_SOMA(GW12, "vIPI_O14", "vIPI_W12", nullptr)
KRO_SOMA(GW13, "vPIS_Q09", "vPIS_W13", &kICMS)
KRO_SOMA(GW14, "vCOFINS_S11", "vCOFINS_W14", &kICMS)
KRO_SOMA(GW15, "vOutro_I17a", "vOutro_W15", nullptr)
KRO_SOMA(GW18, "vProd_I11", "vServ_W18", &kISSQN)
KRO_SOMA(GW19, "vBC_U02", "vBC_W19", nullptr)
KRO_SOMA(GW20, "vISSQN_U04", "vISS_W20", nullptr)
KRO_SOMA(GW21, "vPIS_Q09", "vPIS_W21", &kISSQN)
KRO_SOMA(GW22, "vCOFINS_S11", "vCOFINS_W22", &kISSQN)
#undef KRO_SOMA
constexpr TSoma sGW04a{"vICMSDeson_N27a", "vICMSDeson_W04a", 0.5L, &kDesonerado};
constexpr TSoma sGW16a{"vTotTrib_M02", "vTotTrib_W16a", 1.0L, nullptr, TModoSoma::SomaETotal};
constexpr TSoma sGW22b{"vDeducao_U07", "vDeducao_W22b", 1.0L, nullptr, TModoSoma::SomaETotal};
constexpr TSoma sGW22c{"vOutro_U08", "vOutro_W22c", 1.0L, nullptr, TModoSoma::SomaETotal};
constexpr TSoma sGW22d{"vDescIncond_U09", "vDescIncond_W22d", 1.0L, nullptr, TModoSoma::SomaETotal};
constexpr TSoma sGW22e{"vDescCond_U10", "vDescCond_W22e", 1.0L, nullptr, TModoSoma::SomaETotal};
constexpr TSoma sGW22f{"vISSRet_U11", "vISSRet_W22f", 1.0L, nullptr, TModoSoma::SomaETotal};
constexpr TSoma sGW16b{"vTotTrib_M02", "vTotTrib_W16a", 1.0L, nullptr, TModoSoma::TotalOpcional};
constexpr TSoma sW04c_10{"vFCPUFDest_NA13", "vFCPUFDest_W04c", 1.0L, &kNA, TModoSoma::Sempre, true};
constexpr TSoma sW04e_10{"vICMSUFDest_NA15", "vICMSUFDest_W04e", 1.0L, &kNA, TModoSoma::Sempre, true};
constexpr TSoma sW04g_10{"vICMSUFRemet_NA17", "vICMSUFRemet_W04g", 1.0L, &kNA, TModoSoma::Sempre, true};

// Item ICMS against its base and rate.
constexpr TTermo fCST51[] = {{"CST_N12", Op::Igual, "51"}};
constexpr TTermo fICMSNormal[] = {{"CST_N12", Op::Igual, "00|10|20|70|90"}, {"finNFe_B25", Op::Igual, "1"}};
constexpr TTermo fICMSNormal51[] = {{"CST_N12", Op::Igual, "00|10|20|51|70|90"},
                                    {"finNFe_B25", Op::Igual, "1"}};
constexpr TCalculo pGN16a{{fCST51}, "vICMSOp_N16a", "pICMS_N16", "vBC_N15", true};
constexpr TCalculo pGN16c{{fCST51}, "vICMSDif_N16c", "pDif_N16b", "vICMSOp_N16a", true};
constexpr TCalculo pGN17_NT005_2013{{fCST51}, "vICMS_N17", "vICMSOp_N16a", "vICMSDif_N16c", false};
constexpr TCalculo pGN17_2{{fICMSNormal}, "vICMS_N17", "pICMS_N16", "vBC_N15", true};
constexpr TCalculo pGN17{{fICMSNormal51}, "vICMS_N17", "pICMS_N16", "vBC_N15", true};

// ---- rules that fit no shape --------------------------------------------------------------------

long long DiasEntre(const TDateTime& a, const TDateTime& b) {
  return std::llabs((a.Utc() - b.Utc()).count()) / 86400000;
}

// Emission date too old or too far ahead: more than 30 whole days from the
// clock, the date taken at midnight of the clock's offset.
bool FalhaGB09(TLeitor& l, TkroNFeRule& r) {
  const TDateTime agora = Now();
  const TDateTime d = XmlDateToDateTime(l.Valor(r.FieldName()));
  const TDateTime meiaNoite = TDateTime::Encode(d.Year(), d.Month(), d.Day(), 0, 0, 0, 0, agora.Offset());
  return DiasEntre(agora, meiaNoite) > 30;
}

bool FalhaGB09_1_NT003_2012(TLeitor& l, TkroNFeRule& r) {
  return FalhaGB09(l, r) && EmLista(l.Valor("tpEmis_B22"), "1|3|6|7");
}

// Whole minutes from the clock to an instant of the note (its own offset
// applied), negative when it lies behind the clock.
long long MinutosAFrente(TLeitor& l, const std::string& aInstante) {
  return (l.Utils().XsdDateTimeToDateTime(aInstante).Utc() - Now().Utc()).count() / 60000;
}

bool FalhaGB09_2(TLeitor& l, TkroNFeRule& r) {
  const std::string emissao = l.Valor(r.FieldName());
  return !emissao.empty() && MinutosAFrente(l, emissao) > 5;
}

bool FalhaGB28(TLeitor& l, TkroNFeRule& r) {
  const std::string contingencia = l.Valor(r.FieldName());
  if (contingencia.empty()) return false;
  switch (l.Versao()) {
    case TVersaoManual::vm30:
    case TVersaoManual::vm40:
    case TVersaoManual::vm50:
      return XmlDateToDateTime(l.Valor("dEmi_B09")) < XmlDateToDateTime(contingencia);
    case TVersaoManual::vm50a:
      if (MinutosAFrente(l, contingencia) > 5) return true;
      return l.Utils().XsdDateTimeToDateTime(l.Valor("dhEmi_B09")) <
             l.Utils().XsdDateTimeToDateTime(contingencia);
    default:
      return false;
  }
}

// Year of the key (behind "NFe") after the clock's year or before 2006.
bool FalhaJ02c(TLeitor& l, TkroNFeRule&) {
  const int ano = StrToInt(Trecho(l.Valor("ID_A03"), 5, 2));
  return ano > Now().Year() % 100 || ano < 6;
}

// Total of the note against its parts; under technical note 2013/005 the
// relief is deducted, a total without the deduction is accepted as well,
// and a note with imported items is not tested.
bool FalhaTotalNota(TLeitor& l, long double aTolerancia, bool aDesoneracao) {
  if (l.Valor("tpNF_B11") != "1") return false;
  if (aDesoneracao && l.AlgumItem([&] { return Trecho(l.Valor("CFOP_I08"), 0, 1) == "3"; })) return false;
  auto m = [&](std::string_view campo) { return l.Montante(campo); };
  long double esperado = m("vProd_W07") + m("vFrete_W08") + m("vSeg_W09") + m("vOutro_W15") + m("vII_W11") +
                         m("vIPI_W12") + m("vServ_W18") - m("vDesc_W10");
  if (l.Valor("tpOp_J02") != "2") esperado += m("vST_W06");
  const long double vNF = m("vNF_W16");
  if (aDesoneracao) {
    const long double desonerado = m("vICMSDeson_W04a");
    if (DentroDaTolerancia(vNF, esperado, 0)) return false;
    esperado -= desonerado;
  }
  return !DentroDaTolerancia(esperado, vNF, aTolerancia);
}
bool FalhaGW16(TLeitor& l, TkroNFeRule&) { return FalhaTotalNota(l, 1.0L, false); }
bool FalhaGW16_NT003_2012(TLeitor& l, TkroNFeRule&) { return FalhaTotalNota(l, 0.5L, false); }
bool FalhaGW16_NT005_2013(TLeitor& l, TkroNFeRule&) { return FalhaTotalNota(l, 1.0L, true); }

// The 4 % rate on interstate sales of imported goods; the three variants
// differ in a few steps.
enum class TGN16 { NT005_2012, NT006_2013, N04 };

// The purposes whose references the item functions walk.
constexpr std::string_view kComplementar = "2";
constexpr std::string_view kDevolucao = "4";

bool PassaGN16(TLeitor& l, TGN16 v) {
  if (l.Valor("finNFe_B25") == kComplementar) {
    // A complementary note of a note issued before 2013.
    TXmlDataSetNFe* nref = l.DataSet().FindDataSet("NREF");
    for (nref->First(); !nref->Eof(); nref->Next()) {
      const std::string chave = l.Valor("refNFe_BA02@refNFe_B13");
      if (!chave.empty() && StrToInt(Trecho(chave, 2, 2)) < 13) return true;
      const std::string aamm = l.Valor("AAMM_BA05@AAMM_B16");
      if (!aamm.empty() && StrToInt(Trecho(aamm, 0, 2)) < 13) return true;
    }
  }
  const std::string cfop = l.Valor("CFOP_I08");
  if (EmLista(cfop, "6929|6107|6108") || EmLista(l.Valor("tpOp_J02"), "2|3")) return true;
  if (v == TGN16::NT005_2012 && EmLista(l.Valor("cProdANP_LA02@cProdANP_L102"), kProdutosGN16)) return true;
  if (EmLista(cfop, kCFOP29) || Trecho(cfop, 0, 1) != "6") return true;
  if (v == TGN16::N04 && l.Valor("indIEDest_E16a") == "9") return true;
  const std::string ie = l.Valor("IE_E17");
  if (ie.empty() || ie == "ISENTO") return true;
  if (!EmLista(l.Valor("orig_N11"), v == TGN16::NT006_2013 ? kOrigensImportadas : "1|2|3") ||
      !EmLista(l.Valor("CST_N12"), "00|10|20|70|90"))
    return true;
  if (l.Antes(l.Valor("dhEmi_B09@dEmi_B09"), "2013-01-01")) return true;
  return l.Montante("pICMS_N16") <= 4;
}
bool PassaGN16_NT005_2012(TLeitor& l) { return PassaGN16(l, TGN16::NT005_2012); }
bool PassaGN16_NT006_2013(TLeitor& l) { return PassaGN16(l, TGN16::NT006_2013); }
bool PassaGN16_04(TLeitor& l) { return PassaGN16(l, TGN16::N04); }

// Customs clearance after today or more than five whole years ago.
bool PassaGI23_10(TLeitor& l) {
  const std::string texto = l.Valor("dDesemb_I23");
  if (texto.empty()) return true;
  const TDateTime d = XmlDateToDateTime(texto);
  const TDateTime agora = Now();
  const TDateTime hoje = TDateTime::Encode(agora.Year(), agora.Month(), agora.Day());
  if (d > hoje) return false;
  int anos = hoje.Year() - d.Year();
  if (hoje.Month() < d.Month() || (hoje.Month() == d.Month() && hoje.Day() < d.Day())) --anos;
  return anos <= 5;
}

// The destination state's share by year of emission.
bool PassaNA11_10(TLeitor& l) {
  const std::string emissao = l.Valor("dhEmi_B09");
  if (l.Antes(emissao, k2016_01) || !l.GrupoPreenchido("NA") || l.Valor("pICMSInterPart_NA11").empty())
    return true;
  static constexpr std::pair<int, int> kPartilha[] = {{2016, 40}, {2017, 60}, {2018, 80}, {2019, 100}};
  const int ano = StrToInt(Trecho(emissao, 0, 4));
  for (auto [a, percentual] : kPartilha)
    if (a == ano) return DentroDaTolerancia(l.Montante("pICMSInterPart_NA11"), percentual, 0);
  return true;
}

// The poverty fund of the destination state against its base and rate.
bool PassaNA13_10(TLeitor& l) {
  if (l.Antes(l.Valor("dhEmi_B09"), k2016_01)) return true;
  const long double calculado = l.Montante("vBCUFDest_NA03") * l.Montante("pFCPUFDest_NA05") / 100;
  const long double informado = l.Montante("vFCPUFDest_NA13");
  if (informado + calculado <= 0) return true;
  return DentroDaTolerancia(informado, calculado, 0.01L);
}

// A return of goods whose every referenced note is an NF-e of before 2016.
bool DevolucaoDeAntes2016(TLeitor& l) {
  if (l.Valor("finNFe_B25") != kDevolucao) return false;
  TXmlDataSetNFe* nref = l.DataSet().FindDataSet("NREF");
  bool alguma = false;
  for (nref->First(); !nref->Eof(); nref->Next()) {
    const std::string chave = l.Valor("refNFe_BA02");
    // A reference that is no NF-e key (a paper note, a coupon) is no such note.
    if (chave.empty()) return false;
    if (StrToInt(Trecho(DecodeChave(chave, TVersaoManual::vm50a).AAMM, 0, 2)) >= 16) return false;
    alguma = true;
  }
  return alguma;
}

// An interstate sale to a final consumer without the destination-state group.
bool PassaNA01_20(TLeitor& l) {
  if (l.Valor("tpNF_B11") == "0" || l.Valor("idDest_B11a") != "2" || l.Valor("indFinal_B25a") != "1" ||
      l.Valor("indIEDest_E16a") != "9" || !l.Valor("vBC_U02").empty() || l.GrupoPreenchido("NA"))
    return true;
  return !l.Valor("UFST_N24").empty() || l.Antes(l.Valor("dhEmi_B09"), k2016_07) ||
         EmLista(l.Valor("CFOP_I08"), kConsumidor52, true) ||
         EmLista(l.Valor("cProdANP_LA02"), kCombIsento15, true) || DevolucaoDeAntes2016(l) ||
         l.Valor("UF_C12") == l.Valor("UF_G09");
}

// An exempt recipient in a state that accepts none, without ICMS-ST.
bool FalhaE16a_30(TLeitor& l, TkroNFeRule&) {
  if (l.Antes(l.Valor("dhEmi_B09"), k2016_07) || l.Valor("indIEDest_E16a") != "2" ||
      !EmLista(l.Valor("UF_E12"), "AM|BA|CE|GO|MG|MS|MT|PE|RN|SE|SP"))
    return false;
  long double st = 0, retido = 0;
  l.AlgumItem([&] {
    st += l.Montante("vICMSST_N23");
    retido += l.Montante("vICMSSTRet_N27");
    return false;
  });
  return st <= 0 && retido <= 0;
}

// A non-contributor's note: the first item of another CST decides.
bool FalhaN12_70(TLeitor& l, TkroNFeRule&) {
  if (l.Antes(l.Valor("dhEmi_B09"), k2016_07) || l.GrupoPreenchido("J") || l.Valor("tpNF_B11") == "0" ||
      l.Valor("indIEDest_E16a") != "9")
    return false;
  bool falha = false;
  l.AlgumItem([&] {
    if (EmLista(l.Valor("CST_N12"), "00|20|40|41|60")) return false;
    falha = !EmLista(l.Valor("tpOp_J02"), "3|2") && !EmLista(l.Valor("CFOP_I08"), kConsignacao, true);
    return true;
  });
  return falha;
}

// ---- fix-up rules -------------------------------------------------------------------------------

void Gravar(TLeitor& l, std::string_view aCampo, std::string_view aValor) {
  l.DataSet().Campo(aCampo)->SetAsString(aValor);
}

// A foreign recipient: an empty CNPJ and no CPF element.
bool Velmora1(TLeitor& l, TkroNFeRule&) {
  if (l.Valor("UF_E12") == "EX") {
    Gravar(l, "CNPJ_E02", "");
    Gravar(l, "CPF_E03", "NULL");
  }
  return false;
}

// A recipient with a CPF: no CNPJ element.
bool Velmora2(TLeitor& l, TkroNFeRule&) {
  const std::string cpf = l.Valor("CPF_E03");
  if (!cpf.empty() && UpperCase(cpf) != "NULL") Gravar(l, "CNPJ_E02", "NULL");
  return false;
}

// No numeric code: the note number's, at most its last 8 digits (cNF has 8
// digits, nNF 9; a longer code would break the key).
bool Velmora3(TLeitor& l, TkroNFeRule&) {
  const std::string cNF = l.Valor("cNF_B03");
  if (cNF.empty() || cNF == "0") {
    const std::string nNF = l.Valor("nNF_B08");
    Gravar(l, "cNF_B03", nNF.size() > 8 ? nNF.substr(nNF.size() - 8) : nNF);
  }
  return false;
}

bool Velmora4(TLeitor& l, TkroNFeRule&) {
  if (l.Valor("verProc_B27").empty()) Gravar(l, "verProc_B27", "1.0");
  return false;
}

// ---- the class table ----------------------------------------------------------------------------

using TFabrica = std::unique_ptr<TkroNFeRule> (*)(const TArgs&);

template <const auto& Termos>
std::unique_ptr<TkroNFeRule> Nota(const TArgs& a) {
  static constexpr TCondicao condicao{Termos};
  return std::make_unique<TRegraCondicao>(a, condicao);
}
template <const auto& Termos>
std::unique_ptr<TkroNFeRule> Item(const TArgs& a) {
  static constexpr TCondicao condicao{Termos};
  return std::make_unique<TRegraItem>(a, condicao);
}
template <const auto& P>
std::unique_ptr<TkroNFeRule> Refs(const TArgs& a) {
  return std::make_unique<TRegraReferencias>(a, P);
}
template <const auto& P>
std::unique_ptr<TkroNFeRule> Soma(const TArgs& a) {
  return std::make_unique<TRegraSoma>(a, P);
}
template <const auto& P>
std::unique_ptr<TkroNFeRule> Calculo(const TArgs& a) {
  return std::make_unique<TRegraCalculo>(a, P);
}
// A note-level function that reads the note; FuncaoQuePercorre: one that
// walks the items or writes.
template <TFuncaoNota F>
std::unique_ptr<TkroNFeRule> Funcao(const TArgs& a) {
  return std::make_unique<TRegraFuncao>(a, F, true);
}
template <TFuncaoNota F>
std::unique_ptr<TkroNFeRule> FuncaoQuePercorre(const TArgs& a) {
  return std::make_unique<TRegraFuncao>(a, F, false);
}
template <TFuncaoItem F>
std::unique_ptr<TkroNFeRule> FuncaoItem(const TArgs& a) {
  return std::make_unique<TRegraItemFuncao>(a, F, std::string_view());
}
// A per-item function that walks the referenced documents of notes of
// purpose Refs.
template <TFuncaoItem F, const std::string_view& Refs>
std::unique_ptr<TkroNFeRule> FuncaoItemRefs(const TArgs& a) {
  return std::make_unique<TRegraItemFuncao>(a, F, Refs);
}

struct TClasse {
  std::string_view Nome;
  TFabrica Fabrica;
};

// Every rule class, by its name after "TkroNFe".
constexpr TClasse kClasses[] = {
    // Access key, identification, referenced documents.
    {"GA03", Nota<cGA03>},
    {"GB06", Nota<cGB06>},
    {"GB06_1", Nota<cGB06_1>},
    {"GB07", Nota<cGB07>},
    {"GB09", Funcao<FalhaGB09>},
    {"GB09_1_NT003_2012", Funcao<FalhaGB09_1_NT003_2012>},
    {"GB09_2", Funcao<FalhaGB09_2>},
    {"GB10_2", Nota<cGB10_2>},
    {"GB10_3", Nota<cGB10_3>},
    {"GB10a", Nota<cGB10a>},
    {"GB12", Nota<cGB12>},
    {"GB12_1", Nota<cGB12_1>},
    {"GB13", Refs<pGB13>},
    {"GB13a_NT003_2013", Refs<pGB13a>},
    {"GB13b_NT003_2013", Refs<pGB13b>},
    {"GB17", Refs<pGB17>},
    {"GB20_NT003_2013", Refs<pGB20>},
    {"GB20d", Refs<pGB20d>},
    {"GB20e", Refs<pGB20e>},
    {"GB20ha_NT003_2013", Refs<pGB20ha>},
    {"GB20i", Refs<pGB20i>},
    {"GB20ia_NT003_2013", Refs<pGB20ia>},
    {"GB20m_NT003_2013", Refs<pGB20m>},
    {"GB21_2", Nota<cGB21_2>},
    {"GB22", Nota<cGB22>},
    {"GB22_1", Nota<cGB22_1>},
    {"GB22_3", Nota<cGB22_3>},
    {"GB23", Nota<cGB23>},
    {"GB25", Nota<cGB25>},
    {"GB25_1", Nota<cGB25_1>},
    {"GB25_2", Refs<pGB25_2>},
    {"GB25_3", Nota<cGB25>},
    {"GB25_3_NT003_2013", Refs<pGB25_3>},
    {"GB25_4", Nota<cGB25_1>},
    {"GB25_7", Nota<cGB25_7>},
    {"GB25b", Nota<cGB25b>},
    {"GB26", Nota<cGB26>},
    {"GB26_1", Nota<cGB26_1>},
    {"GB28", Funcao<FalhaGB28>},
    {"B09_30_NT015_002", Nota<cB09_30>},
    {"BA02_40_NT015_002", Refs<pBA02_40>},
    {"J02_c_NT003_2012", Funcao<FalhaJ02c>},
    // Issuer and avulsa group.
    {"GC02", Nota<cGC02>},
    {"GC02_a", Nota<cGC02_a>},
    {"GC02_a1", Nota<cGC02_a1>},
    {"GC10", Nota<cGC10>},
    {"GC10_1", Nota<cGC10_1>},
    {"GC17", Nota<cGC17>},
    {"GC18_14", Nota<cGC18_14>},
    {"GC18_40", Nota<cGC18_40>},
    {"GD01", Nota<cGD01>},
    {"GD01_2", Nota<cGD01_2>},
    // Recipient.
    {"GE01", Nota<cGE01>},
    {"GE02", Nota<cGE02>},
    {"GE02_1", Nota<cGE02_1>},
    {"GE02_2", Nota<cGE02_2>},
    {"GE03", Nota<cGE03>},
    {"GE03a", Nota<cGE03a>},
    {"GE03a_1", Nota<cGE03a_1>},
    {"GE03a_2", Nota<cGE03a_2>},
    {"GE03a_3", Nota<cGE03a_3>},
    {"GE04", Nota<cGE04>},
    {"GE05", Nota<cGE05>},
    {"GE10", Nota<cGE10>},
    {"GE10_1", Nota<cGE10_1>},
    {"GE10_2", Nota<cGE10_2>},
    {"GE10_2_NT005_2013", Nota<cGE10_2_NT005_2013>},
    {"GE12", Nota<cGE12>},
    {"GE12_1", Nota<cGE12_1>},
    {"GE12_2", Nota<cGE12_2>},
    {"GE12_3", Nota<cGE12_3>},
    {"GE14", Nota<cGE14>},
    {"GE14_1", Nota<cGE14_1>},
    {"GE14_NT005_2013", Nota<cGE14_NT005_2013>},
    {"GE14_1_NT005_2013", Nota<cGE14_1_NT005_2013>},
    {"GE16a", Nota<cGE16a>},
    {"GE17", Nota<cGE17>},
    {"GE17_1", Nota<cGE17_1>},
    {"GE17_2", Nota<cGE17_2>},
    {"GE17_3", Nota<cGE17_3>},
    {"E16a_30_NT003_2015", FuncaoQuePercorre<FalhaE16a_30>},
    // Places, transport, ISSQN, export and purchase.
    {"GF02", Nota<cGF02>},
    {"GF02_a", Nota<cGF02_a>},
    {"GF07", Nota<cGF07>},
    {"GF07_1", Nota<cGF07_1>},
    {"GF07_2", Nota<cGF07_2>},
    {"GG02", Nota<cGG02>},
    {"GG02_a", Nota<cGG02_a>},
    {"GG07", Nota<cGG07>},
    {"GG07_1", Nota<cGG07_1>},
    {"GG07_2", Nota<cGG07_2>},
    {"G07_20_NT015_002", Nota<cG07_20>},
    {"GX04", Nota<cGX04>},
    {"GX05", Nota<cGX05>},
    {"GX07", Nota<cGX07>},
    {"GX17", Nota<cGX17>},
    {"GU01", Nota<cGU01>},
    {"GU05", Nota<cGU05>},
    {"GU05_10", Nota<cGU05_10>},
    {"U14_10_NT015_002", Nota<cU14_10>},
    {"GZA01", Nota<cGZA01>},
    {"GZA01_1", Nota<cGZA01_1>},
    {"GZB02", Nota<cGZB02>},
    // Items.
    {"GI01", Item<iGI01>},
    {"GI18", Item<iGI18>},
    {"GY01", Item<iGY01>},
    {"GI03", Item<iGI03>},
    {"GI12", Item<iGI12>},
    {"GI05_2", Item<iGI05_2>},
    {"GI05_3", Item<iGI05_3>},
    {"GI05_10", Item<iGI05_10>},
    {"GI08", Item<iGI08>},
    {"GI08_1", Item<iGI08_1>},
    {"GI08_2", Item<iGI08_2>},
    {"GI08_3", Item<iGI08_3>},
    {"GI08_4", Item<iGI08_4>},
    {"GI08_5", Item<iGI08_5>},
    {"GI08_5_NT005_2013", Item<iGI08_5_NT005_2013>},
    {"GI08_7", Item<iGI08_7>},
    {"GI08_8", Item<iGI08_8>},
    {"GI08_8_NT005_2013", Item<iGI08_8_NT005_2013>},
    {"GI08_9", Item<iGI08_9>},
    {"GI08_10", Item<iGI08_10>},
    {"GI08_12", Item<iGI08_12>},
    {"GI08_13", Item<iGI08_13>},
    {"GI08_120_NT005_2013", Item<iGI08_120_NT005_2013>},
    {"GI08_130_NT005_2013", Item<iGI08_130_NT005_2013>},
    {"GI17_10", Item<iGI17_10>},
    {"GI23_10", FuncaoItem<PassaGI23_10>},
    {"GI23_b", Item<iGI23_b>},
    {"GI23_d", Item<iGI23_d>},
    {"GI23d_1", Item<iGI23d_1>},
    {"GI23_e", Item<iGI23_e>},
    {"GI29_a", Item<iGI29_a>},
    {"GI50", Item<iGI50>},
    {"GI51", Item<iGI51>},
    {"GI54", Item<iGI54>},
    {"GI54_1", Item<iGI54_1>},
    {"I08_190_NT015_002", Item<iI08_190>},
    {"GL101_NT003_2012", Item<iGL101_NT003_2012>},
    {"GL102a", Item<iGL102a>},
    {"GLA11_10", Item<iGLA11_10>},
    {"GLA16_10", Item<iGLA16_10>},
    {"GLB01_3", Item<iGLB01_3>},
    {"GX04_1", Item<iGX04_1>},
    {"GO09_10", Item<iGO09_10>},
    {"GQ01_2", Item<iGQ01_2>},
    {"GS01_2", Item<iGS01_2>},
    // ICMS of the items.
    {"GN12", Item<iGN12>},
    {"GN16_NT005_2012", FuncaoItemRefs<PassaGN16_NT005_2012, kComplementar>},
    {"GN16_NT006_2013", FuncaoItemRefs<PassaGN16_NT006_2013, kComplementar>},
    {"GN16_04", FuncaoItemRefs<PassaGN16_04, kComplementar>},
    {"GN16a", Calculo<pGN16a>},
    {"GN16c", Calculo<pGN16c>},
    {"GN17", Calculo<pGN17>},
    {"GN17_NT005_2013", Calculo<pGN17_NT005_2013>},
    {"GN17_2", Calculo<pGN17_2>},
    {"GN28", Item<iGN28>},
    {"GN28_1", Item<iGN28_1>},
    {"GN28_NT003_2012", Item<iGN28_NT003_2012>},
    {"GN28_1_NT003_2012", Item<iGN28_1_NT003_2012>},
    {"GN28_2", Item<cNunca>},
    {"GN28_2_NT005_2013", Item<iGN28_2_NT005_2013>},
    {"N12_70_NT003_2015", FuncaoQuePercorre<FalhaN12_70>},
    {"N12_80_NT003_2015", Item<iN12_80>},
    {"N12a_70_NT003_2015", Item<iN12a_70>},
    {"N16_20_NT003_2015", Nota<cN16_20>},
    {"N23_10_NT003_2015", Item<iN23_10>},
    {"NA01_20_NT003_2015", FuncaoItemRefs<PassaNA01_20, kDevolucao>},
    {"NA01_30_NT003_2015", Item<iNA01_30>},
    {"NA09_10_NT003_2015", Item<iNA09_10>},
    {"NA09_20_NT003_2015", Item<iNA09_20>},
    {"NA09_30_NT003_2015", Item<iNA09_30>},
    {"NA11_10_NT003_2015", FuncaoItem<PassaNA11_10>},
    {"NA13_10_NT003_2015", FuncaoItem<PassaNA13_10>},
    // Totals.
    {"GW03", Soma<sGW03>},
    {"GW04", Soma<sGW04>},
    {"GW05", Soma<sGW05>},
    {"GW06", Soma<sGW06>},
    {"GW07", Soma<sGW07>},
    {"GW08", Soma<sGW08>},
    {"GW09", Soma<sGW09>},
    {"GW10", Soma<sGW10>},
    {"GW11", Soma<sGW11>},
    {"GW12", Soma<sGW12>},
    {"GW13", Soma<sGW13>},
    {"GW14", Soma<sGW14>},
    {"GW15", Soma<sGW15>},
    {"GW18", Soma<sGW18>},
    {"GW19", Soma<sGW19>},
    {"GW20", Soma<sGW20>},
    {"GW21", Soma<sGW21>},
    {"GW22", Soma<sGW22>},
    {"GW03_NT003_2012", Soma<sGW03_NT003_2012>},
    {"GW04_NT003_2012", Soma<sGW04_NT003_2012>},
    {"GW05_NT003_2012", Soma<sGW05_NT003_2012>},
    {"GW06_NT003_2012", Soma<sGW06_NT003_2012>},
    {"GW07_NT003_2012", Soma<sGW07_NT003_2012>},
    {"GW08_NT003_2012", Soma<sGW08_NT003_2012>},
    {"GW09_NT003_2012", Soma<sGW09_NT003_2012>},
    {"GW10_NT003_2012", Soma<sGW10_NT003_2012>},
    {"GW11_NT003_2012", Soma<sGW11_NT003_2012>},
    {"GW12_NT003_2012", Soma<sGW12_NT003_2012>},
    {"GW13_NT003_2012", Soma<sGW13_NT003_2012>},
    {"GW14_NT003_2012", Soma<sGW14_NT003_2012>},
    {"GW15_NT003_2012", Soma<sGW15_NT003_2012>},
    {"GW18_NT003_2012", Soma<sGW18_NT003_2012>},
    {"GW19_NT003_2012", Soma<sGW19_NT003_2012>},
    {"GW20_NT003_2012", Soma<sGW20_NT003_2012>},
    {"GW21_NT003_2012", Soma<sGW21_NT003_2012>},
    {"GW22_NT003_2012", Soma<sGW22_NT003_2012>},
    {"GW04a", Soma<sGW04a>},
    {"GW16a", Soma<sGW16a>},
    {"GW16b_NT003_2013", Soma<sGW16b>},
    {"GW22b", Soma<sGW22b>},
    {"GW22c", Soma<sGW22c>},
    {"GW22d", Soma<sGW22d>},
    {"GW22e", Soma<sGW22e>},
    {"GW22f", Soma<sGW22f>},
    {"W04c_10_NT003_2015", Soma<sW04c_10>},
    {"W04e_10_NT003_2015", Soma<sW04e_10>},
    {"W04g_10_NT003_2015", Soma<sW04g_10>},
    {"GW16", Funcao<FalhaGW16>},
    {"GW16_NT003_2012", Funcao<FalhaGW16_NT003_2012>},
    {"GW16_NT005_2013", FuncaoQuePercorre<FalhaGW16_NT005_2013>},
    // Fix-up rules.
    {"Velmora1", FuncaoQuePercorre<Velmora1>},
    {"Velmora2", FuncaoQuePercorre<Velmora2>},
    {"Velmora3", FuncaoQuePercorre<Velmora3>},
    {"Velmora4", FuncaoQuePercorre<Velmora4>},
};

// The tests of aMembros (in list order) run ahead of their rules' turns in
// one walk of "H": the position in aMembros of the first that does not pass,
// aMembros.size() when all pass. A test that raises does not pass; what it
// raised is raised again when its rule runs in its turn.
std::size_t PrimeiraQueNaoPassa(std::span<TAntecipavel* const> aMembros, TkroXMLDataSetNFe& aDataSet) {
  for (TAntecipavel* teste : aMembros) teste->Iniciar();
  auto passa = [](auto&& teste) {
    TkroFalhasAntecipadas antecipadas;
    try {
      return teste();
    } catch (...) {
      return false;
    }
  };
  // The tests before limite pass every item so far; the one at limite failed.
  std::size_t limite = aMembros.size();
  // The cursor moves as the first rule's own walk moves it, so whatever
  // moving it raises is what that rule raises.
  TXmlDataSetNFe* h = aDataSet.FindDataSet("H");
  for (h->First(); !h->Eof(); h->Next()) {
    for (std::size_t k = 0; k < limite; ++k)
      if (aMembros[k]->LeItens() && !passa([&] { return aMembros[k]->Item(); })) limite = k;
    if (limite == 0) return 0;
  }
  for (std::size_t k = 0; k < limite; ++k)
    if (!passa([&] { return !aMembros[k]->FalhaNoFim(); })) return k;
  return limite;
}

}  // namespace

void ExecutarRegrasNFe(std::span<const std::unique_ptr<TkroNFeRule>> aRegras, TkroXMLDataSetNFe* aDataSet,
                       const std::function<bool(const TkroNFeRule&)>& aPula) {
  const std::size_t n = aRegras.size();
  auto naVez = [&](std::size_t i) {
    TkroNFeRule& regra = *aRegras[i];
    regra.SetDataSet(aDataSet);
    if (!aPula(regra)) regra.execute();
  };
  if (!aDataSet || !aDataSet->TryFindDataSet("H") || !aDataSet->TryFindDataSet("I")) {
    for (std::size_t i = 0; i < n; ++i) naVez(i);
    return;
  }
  // Per rule: skipped, or its test where the rule's class lets it go ahead.
  std::vector<bool> pula(n);
  std::vector<TAntecipavel*> testes(n);
  for (std::size_t i = 0; i < n; ++i) {
    pula[i] = aPula(*aRegras[i]);
    testes[i] = pula[i] ? nullptr : dynamic_cast<TAntecipavel*>(aRegras[i].get());
  }
  std::vector<std::size_t> indices;
  std::vector<TAntecipavel*> membros;
  std::vector<TkroXMLDataSetNFe*> antes;
  std::size_t i = 0;
  while (i < n) {
    // The run of rules from i whose tests may go ahead, skipped ones among them.
    indices.clear();
    membros.clear();
    // It starts with a rule that reads the items: "H" then stands where the
    // note-level tests after it see it in their turns, past the last item.
    // Whether a test may go ahead is asked when the rules before it have
    // run: a rule of the host's may have written the note.
    std::size_t fim = i;
    for (; fim < n && (pula[fim] || (testes[fim] && testes[fim]->Antecipavel(*aDataSet))); ++fim) {
      if (pula[fim]) continue;
      if (membros.empty() && !testes[fim]->LeItens()) break;
      indices.push_back(fim);
      membros.push_back(testes[fim]);
    }
    if (membros.size() < 2) {
      for (const std::size_t ate = std::max(fim, i + 1); i < ate; ++i) naVez(i);
      continue;
    }
    // Each rule is given the document in its turn: the ones after the first
    // that does not pass get back what they had.
    antes.clear();
    for (std::size_t j = i; j < fim; ++j) {
      antes.push_back(aRegras[j]->DataSet());
      aRegras[j]->SetDataSet(aDataSet);
    }
    std::size_t primeira;
    try {
      const std::size_t k = PrimeiraQueNaoPassa(membros, *aDataSet);
      primeira = k < indices.size() ? indices[k] : fim;
    } catch (...) {
      for (std::size_t j = indices.front() + 1; j < fim; ++j) aRegras[j]->SetDataSet(antes[j - i]);
      throw;
    }
    for (std::size_t j = primeira; j < fim; ++j) aRegras[j]->SetDataSet(antes[j - i]);
    for (i = primeira; i < fim; ++i) naVez(i);
  }
}

std::unique_ptr<TkroNFeRule> CriarRegraNFe(std::string_view aClasse, std::string aName,
                                           std::string aFieldName, std::string aCodMensagem,
                                           std::string aMensagem, TVersaoManual aVersaoManual) {
  static const std::unordered_map<std::string_view, TFabrica> kPorNome = [] {
    std::unordered_map<std::string_view, TFabrica> mapa;
    for (const TClasse& c : kClasses) mapa.emplace(c.Nome, c.Fabrica);
    return mapa;
  }();
  auto it = kPorNome.find(aClasse);
  if (it == kPorNome.end()) return nullptr;
  std::unique_ptr<TkroNFeRule> regra =
      it->second(TArgs{aName, aFieldName, aCodMensagem, aMensagem, aVersaoManual});
  std::string classe;
  classe.reserve(7 + aClasse.size());
  classe.append("TkroNFe").append(aClasse);
  regra->SetClassName(std::move(classe));
  return regra;
}

}  // namespace kro
