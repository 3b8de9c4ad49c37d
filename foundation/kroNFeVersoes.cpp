/*
 * Holds one constant row for each manual version, with the choices that depend on it, and gives
 * access to the rows by enumeration value, by text or as a whole. Access by value is plain
 * indexing, so the rows must follow the order of TVersaoManual, which is checked at compile time.
 * The table is never modified, so the references and pointers handed out stay valid and can be
 * read from several threads.
 */
#include "foundation/kroNFeVersoes.h"

#include "foundation/kroNFeException.h"

namespace kro {

namespace {

using V = TVersaoManual;
using E = TVersaoEsquema;
using S = TNFeIntfKind;
using R = TCatalogoRegras;
using D = TDanfeDados;

// The event reception of layout 3.10 (also the address the older manuals
// fall back on) and of layout 4.00, which names its action after the
// operation as its service description does.
constexpr TEventosVersao kEventos310 = {"nfeRecepcaoEvento3", false, "RecepcaoEvento", "nfeRecepcaoEvento",
                                        true};
// The two flags are positional and have the same type, ChaveUnica second and Cabecalho last, so
// exchanging them would still compile.
constexpr TEventosVersao kEventos400 = {"nfeRecepcaoEvento4", true, "NFeRecepcaoEvento4", "nfeRecepcaoEvento",
                                        false};

// The vm50 refusal names neither pl_006t nor pl_006u, though both are taken.
constexpr std::array<TVersaoManualInfo, 6> kVersoes = {{
    {V::vm202a, "2.0.2a", "vm30", S::NFe30, "1.10", false, false, E::pl_005a, E::pl_005f, nullptr, nullptr,
     R::Nenhum, kEventos310, D::Dados202},
    {V::vm30, "3.0", "vm30", S::NFe30, "1.10", false, false, E::pl_005a, E::pl_005f,
     "pl_005a,pl_005b,pl_005c,pl_005d,pl_005f", "pl_005a, pl_005b, pl_005c, pl_005d, pl_005f", R::VM30,
     kEventos310, D::Dados30},
    {V::vm40, "4.0", "vm40", S::NFe40, "2.00", false, true, E::pl_006e, E::pl_006j,
     "pl_006e,pl_006f,pl_006g,pl_006i,pl_006j", "pl_006e, pl_006f, pl_006g, pl_006i, pl_006j", R::VM40,
     kEventos310, D::Dados40},
    {V::vm50, "5.0", "vm50", S::NFe50, "2.00", false, true, E::pl_006m, E::pl_006v,
     "pl_006m,pl_006n,pl_006p,pl_006q,pl_006r,pl_006s,pl_006t,pl_006u,pl_006v",
     "pl_006m, pl_006n, pl_006p, pl_006q, pl_006r, pl_006s, pl_006v", R::VM50, kEventos310, D::Dados50},
    {V::vm50a, "5.0a", "vm50a", S::NFe50a, "3.10", true, true, E::pl_008a, E::pl_008i2,
     "pl_008a,pl_008b,pl_008c,pl_008d,pl_008e,pl_008f,pl_008g,pl_008h,pl_008i,pl_008i1,pl_008i2",
     "pl_008a,pl_008b,pl_008c,pl_008d,pl_008e,pl_008f,pl_008g,pl_008h,pl_008i,pl_008i1,pl_008i2", R::VM50a,
     kEventos310, D::Dados50a},
    {V::vm60, "6.0", "vm60", S::NFe60, "4.00", true, true, E::pl_009, E::pl_009, "pl_009", "pl_009",
     R::Nenhum, kEventos400, D::Dados60},
}};

// Compares each row's Versao with its index during compilation. A row left out of the initialiser
// is filled with zeros, so its Versao of 0 differs from its index and is caught as well, unless it
// is the first.
constexpr bool EmOrdem() {
  for (std::size_t i = 0; i < kVersoes.size(); ++i)
    if (static_cast<std::size_t>(kVersoes[i].Versao) != i) return false;
  return true;
}
static_assert(EmOrdem(), "one row per TVersaoManual, in its order");

}  // namespace

const std::array<TVersaoManualInfo, 6>& VersoesManual() { return kVersoes; }

const TVersaoManualInfo& InfoVersaoManual(TVersaoManual aVersao, const std::string& aDiretorioLogErro) {
  const auto i = static_cast<std::size_t>(aVersao);
  // The unsigned cast makes a negative value fail this test too. The check has to come before the
  // indexing, since operator[] of std::array does not check its range.
  if (i >= kVersoes.size())
    throw EkroNFeVersaoManualException(
        "Não foi possível completar o processo. A versão do manual não é válida.", aDiretorioLogErro);
  return kVersoes[i];
}

const TVersaoManualInfo* InfoVersaoManual(std::string_view aTexto) {
  // The whole text is compared, so "5.0" does not match the row of "5.0a". The loop variable must
  // be a reference: the returned address then points into the table and not to a local copy that
  // ends with the loop.
  for (const auto& v : kVersoes)
    if (aTexto == v.Texto) return &v;
  return nullptr;
}

}  // namespace kro
