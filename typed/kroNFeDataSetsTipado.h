// The typed object model of layout 4.00: a tree of plain objects whose
// setters write the formatted value at once into the datasets of a note.
//
// A host creates a TkroNFeDataSetsTipado, sets XmlDicionario, adds a note
// (NotasFiscais().Add()), fills its NFe() right away, item after item, and
// calls GerarXML. Getters return the value last set on the object; nothing
// is read back from the datasets.
//
// Settings and the current note belong to the calling thread: on one thread
// the last assignment on any root is in force and every setter writes into
// the note created last; roots on different threads never meet. A thread's
// settings start as those of the first root used on it.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datasets/kroNFeDataSets.h"
#include "foundation/kroNFeType.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro {

// An index outside 0..Count-1 of a list of the model.
class EListError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EListError"; }
};

// Fixed-point value with four decimal places: a count of ten-thousandths.
class Currency {
 public:
  constexpr Currency() = default;
  constexpr Currency(int v) : fDezMil(static_cast<std::int64_t>(v) * 10000) {}
  constexpr Currency(long long v) : fDezMil(static_cast<std::int64_t>(v) * 10000) {}
  // Rounded to four places, halves away from zero.
  Currency(double v);
  static constexpr Currency FromDezMil(std::int64_t v) {
    Currency c;
    c.fDezMil = v;
    return c;
  }
  // "123", "-1.5", "0.0001"; EConvertError for other text or a fifth place.
  static Currency FromString(std::string_view aTexto);
  constexpr std::int64_t DezMil() const { return fDezMil; }
  double ToDouble() const { return static_cast<double>(fDezMil) / 10000.0; }
  friend constexpr bool operator==(Currency, Currency) = default;

 private:
  std::int64_t fDezMil = 0;
};

// ---- value families --------------------------------------------------------------

// Decimal places counted after the ".", 0 without one.
int ContarCasasDecimais(std::string_view aTexto);
// At least a and at most b decimals: the shortest text of the value (15
// significant digits) widened with zeros or rounded.
std::string FormatarDecimal(double aValor, int a, int b);
// The same from the exact decimal value; halves round away from zero.
std::string FormatarDecimal(Currency aValor, int a, int b);
// Decimal digits, zero-filled to aDigitos when given.
std::string FormatarInteiro(int aValor, int aDigitos = 0);
// "YYYY-MM-DD" of the wall-clock date the value shows.
std::string FormatarData(const TDateTime& aValor);
// "YYYY-MM-DDThh:mm:ss" of the wall clock followed by the thread's FusoHorario;
// EkroNFeEventosFusoHorarioInvalidException when the offset is not "-HH:MM".
std::string FormatarDataHora(const TDateTime& aValor);
// Sign, two digits, ":", two digits.
bool FusoHorarioValido(std::string_view aFuso);

// One row of a code table. A code that layout 4.00 does not know is kept for
// the record and refused when written.
template <class E>
struct TCodigo {
  E Membro;
  std::string_view Codigo;
  bool Recusado = false;
};

// ---- the settings and the current note ---------------------------------------------

// Settings of the calling thread, set by every root on it.
struct TConfiguracaoTipado {
  bool Definida = false;  // by a root on this thread
  TVersaoEsquema VersaoEsquema = TVersaoEsquema::pl_005a;
  std::string XmlDicionario;
  std::string FusoHorario;
  std::string DiretorioLogErro;
};
TConfiguracaoTipado& ConfiguracaoTipado();

TVersaoEsquema GetVersaoEsquema();  // raises below pl_009
std::string GetXmlDicionario();     // raises when empty or no file
std::string GetFusoHorario();       // raises when FusoHorarioValido refuses it

// The datasets of one note as objects see them; emptied when the note goes.
struct TDestinoNota {
  TkroNFeDataSets* DataSets = nullptr;
  bool Avulso = false;  // the tree of a TNFe made outside a note: writes nothing
};

// Which note a write goes to: setters and New go to the thread's current
// note; constructors and Assign only to the object's own.
enum class TAlvo { Atual, Proprio };

// Base of every object of the model: remembers the note it was made for. An
// object made by the host outside any note has none, so its constructor and
// Assign write nothing (its setters still reach the current note); the tree
// of a TNFe made outside a note writes nothing at all.
class TObjetoNFe {
 public:
  TObjetoNFe(const TObjetoNFe&) = delete;
  TObjetoNFe& operator=(const TObjetoNFe&) = delete;
  virtual ~TObjetoNFe() = default;

 protected:
  TObjetoNFe();

  std::shared_ptr<TDestinoNota> Nota(TAlvo aAlvo) const;
  TkroNFeDataSets* DataSets(TAlvo aAlvo) const;
  // Writes the text into the field of the target note, if there is one.
  void Gravar(TAlvo aAlvo, std::string_view aCampo, const std::string& aTexto) const;
  void GravarTexto(TAlvo aAlvo, std::string_view aCampo, const std::string& aValor) const;
  // An 11-character value goes to the CPF field, any other to the CNPJ
  // field; the other of the two is cleared.
  void GravarDocumento(TAlvo aAlvo, std::string_view aCNPJ, std::string_view aCPF,
                       const std::string& aValor) const;
  template <class E, std::size_t N>
  void GravarCodigo(TAlvo aAlvo, std::string_view aCampo, const TCodigo<E> (&aTabela)[N], E aValor,
                    std::string_view aTabelaNome) const;

 private:
  std::shared_ptr<TDestinoNota> fNota;
  void RecusarCodigo(std::string_view aCodigo, std::string_view aTabela, std::string_view aCampo) const;
};

// The row of a member: the last row naming it wins.
template <class E>
const TCodigo<E>* LinhaDoMembro(std::span<const TCodigo<E>> aTabela, E aValor) {
  const TCodigo<E>* linha = nullptr;
  for (const auto& l : aTabela)
    if (l.Membro == aValor) linha = &l;
  return linha;
}

// The code a member writes; "" for a member without a row. The tables
// (CodigosDe) are generated.
template <class E>
std::string EnumeradoParaCodigo(E aValor) {
  const TCodigo<E>* linha = LinhaDoMembro<E>(CodigosDe(aValor), aValor);
  return linha ? std::string(linha->Codigo) : std::string();
}

template <class E, std::size_t N>
void TObjetoNFe::GravarCodigo(TAlvo aAlvo, std::string_view aCampo, const TCodigo<E> (&aTabela)[N], E aValor,
                              std::string_view aTabelaNome) const {
  const TCodigo<E>* linha = LinhaDoMembro<E>(aTabela, aValor);
  if (linha && linha->Recusado) RecusarCodigo(linha->Codigo, aTabelaNome, aCampo);
  Gravar(aAlvo, aCampo, linha ? std::string(linha->Codigo) : std::string());
}

// While alive, objects made on this thread belong to aNota.
class TEscopoNota {
 public:
  explicit TEscopoNota(std::shared_ptr<TDestinoNota> aNota);
  ~TEscopoNota();
  TEscopoNota(const TEscopoNota&) = delete;
  TEscopoNota& operator=(const TEscopoNota&) = delete;

 private:
  std::shared_ptr<TDestinoNota> fAnterior;
};

// Opened by a document's constructor: made outside a note, its tree writes
// nowhere.
class TEscopoDocumento {
 public:
  TEscopoDocumento();

 private:
  std::optional<TEscopoNota> fEscopo;
};

// The next occurrence of a master group and of its detail. An occurrence
// whose detail holds data is kept, even with no value of its own.
void AbrirMestreEDetalhe(TkroNFeDataSets& aDataSets, std::string_view aMestre, std::string_view aDetalhe);

// What a list's New opens in the note before the item is made.
enum class TAbertura { Nada, Item, Cobranca, Parte, DuasPartes };

// A list of the model: shared items, 0-based, and New.
template <class Item>
class TListaNFe : public TObjetoNFe {
 public:
  int Count() const { return static_cast<int>(fItens.size()); }
  Item& Items(int aIndex) const { return *fItens.at(Checar(aIndex)); }
  Item& operator[](int aIndex) const { return Items(aIndex); }
  std::shared_ptr<Item> ItemPtr(int aIndex) const { return fItens.at(Checar(aIndex)); }
  // Replaces the item at that position; no dataset is touched.
  void SetItems(int aIndex, std::shared_ptr<Item> aItem) { fItens.at(Checar(aIndex)) = std::move(aItem); }
  void Add(std::shared_ptr<Item> aItem) { fItens.push_back(std::move(aItem)); }
  void Insert(int aIndex, std::shared_ptr<Item> aItem) {
    if (aIndex != Count()) Checar(aIndex);
    fItens.insert(fItens.begin() + aIndex, std::move(aItem));
  }
  void Delete(int aIndex) { fItens.erase(fItens.begin() + Checar(aIndex)); }
  int Remove(const Item* aItem) {
    for (int i = 0; i < Count(); ++i)
      if (fItens[i].get() == aItem) {
        Delete(i);
        return i;
      }
    return -1;
  }
  void Clear() { fItens.clear(); }
  // Holds the source's items, the same objects in the same order.
  void AssignLista(const TListaNFe& aSource) { fItens = aSource.fItens; }

  // Opens the next occurrence in the current note, then makes the item.
  Item& New() {
    std::shared_ptr<TDestinoNota> nota = Nota(TAlvo::Atual);
    if (nota && nota->DataSets) Abrir(*nota->DataSets);
    TEscopoNota escopo(nota);
    fItens.push_back(std::make_shared<Item>());
    return *fItens.back();
  }

 protected:
  TListaNFe(TAbertura aAbertura, std::string_view aParte = {}, std::string_view aSegunda = {})
      : fAbertura(aAbertura), fParte(aParte), fSegunda(aSegunda) {}

 private:
  std::size_t Checar(int aIndex) const {
    if (aIndex < 0 || aIndex >= Count())
      throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
    return static_cast<std::size_t>(aIndex);
  }
  void Abrir(TkroNFeDataSets& aDataSets) const {
    switch (fAbertura) {
      case TAbertura::Nada:
        break;
      case TAbertura::Item:
        aDataSets.IncluirItem();
        break;
      case TAbertura::Cobranca:
        aDataSets.IncluirCobranca();
        break;
      case TAbertura::Parte:
        aDataSets.IncluirPart(fParte);
        break;
      case TAbertura::DuasPartes:
        AbrirMestreEDetalhe(aDataSets, fParte, fSegunda);
        break;
    }
  }

  std::vector<std::shared_ptr<Item>> fItens;
  TAbertura fAbertura;
  std::string_view fParte, fSegunda;
};

}  // namespace kro

#include "typed/kroNFeDataSetsTipado_Gerado.h"

namespace kro {

class TkroNFeDataSetsTipado;

// One note: its own datasets and its document.
class NotaFiscal {
 public:
  // Builds the datasets from the thread's settings, starts the note, makes
  // it the current note and writes its defaults. Raises when a step fails.
  NotaFiscal();
  ~NotaFiscal();
  NotaFiscal(const NotaFiscal&) = delete;
  NotaFiscal& operator=(const NotaFiscal&) = delete;

  TNFe& NFe() const { return *fNFe; }
  TkroNFeDataSets& DataSets() const { return *fDataSets; }
  // Saves the note and returns its infNFe followed by CR LF; a second call
  // gives the note again, once.
  std::string GerarXML();

 private:
  std::unique_ptr<TkroNFeDataSets> fDataSets;
  std::shared_ptr<TDestinoNota> fDestino;
  std::shared_ptr<TNFe> fNFe;
};

// The notes of a root.
class TNotasFiscais {
 public:
  explicit TNotasFiscais(TkroNFeDataSetsTipado* aOwner) : fOwner(aOwner) {}
  TNotasFiscais(const TNotasFiscais&) = delete;
  TNotasFiscais& operator=(const TNotasFiscais&) = delete;

  TkroNFeDataSetsTipado* Owner() const { return fOwner; }
  int Count() const { return static_cast<int>(fNotas.size()); }
  NotaFiscal& Add();
  NotaFiscal& Insert(int aIndex);
  NotaFiscal& Items(int aIndex) const;
  NotaFiscal& operator[](int aIndex) const { return Items(aIndex); }
  // Notes cannot take over another note: always EConvertError.
  [[noreturn]] void SetItems(int aIndex, const NotaFiscal& aNota);
  void Delete(int aIndex);
  void Clear() { fNotas.clear(); }
  // The XML of every note in index order.
  std::string GerarXml();

 private:
  std::size_t Checar(int aIndex) const;

  TkroNFeDataSetsTipado* fOwner;
  std::vector<std::unique_ptr<NotaFiscal>> fNotas;
};

// The root: the settings and the notes.
class TkroNFeDataSetsTipado {
 public:
  TkroNFeDataSetsTipado();
  virtual ~TkroNFeDataSetsTipado() = default;
  TkroNFeDataSetsTipado(const TkroNFeDataSetsTipado&) = delete;
  TkroNFeDataSetsTipado& operator=(const TkroNFeDataSetsTipado&) = delete;

  // Each setter also sets the thread's settings; none checks its value.
  TVersaoEsquema VersaoEsquema() const { return fVersaoEsquema; }
  void SetVersaoEsquema(TVersaoEsquema aValor);
  const std::string& XmlDicionario() const { return fXmlDicionario; }
  void SetXmlDicionario(const std::string& aValor);
  const std::string& FusoHorario() const { return fFusoHorario; }
  void SetFusoHorario(const std::string& aValor);
  const std::string& DiretorioLogErro() const { return fDiretorioLogErro; }
  void SetDiretorioLogErro(const std::string& aValor);

  TNotasFiscais& NotasFiscais() { return fNotasFiscais; }
  // The thread's settings become this root's.
  void AplicarConfiguracao();
  // Writes aValor, escaped, into the field named aCampo of the current note.
  void SetCampo(const std::string& aCampo, const std::string& aValor);

 private:
  TVersaoEsquema fVersaoEsquema = TVersaoEsquema::pl_009;
  std::string fXmlDicionario;
  std::string fFusoHorario;
  std::string fDiretorioLogErro;
  TNotasFiscais fNotasFiscais{this};
};

}  // namespace kro
