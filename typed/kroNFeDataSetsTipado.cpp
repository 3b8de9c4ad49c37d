// The hand-written core of the typed model: values, settings, the current
// note, the note and the root. The classes of the document are generated.
#include "typed/kroNFeDataSetsTipado.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "foundation/kroNFeException.h"
#include "foundation/kroNFeUtils.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// Per thread: what the model keeps process-wide for a single-threaded host.
thread_local TConfiguracaoTipado tConfiguracao;
// Target of setters and New. NotaFiscal's constructor replaces it, so an older note that still
// exists stops receiving writes.
thread_local std::shared_ptr<TDestinoNota> tNotaAtual;
// Note that a newly constructed object remembers as its own; null outside a TEscopoNota, except
// where a scope itself was opened with null.
thread_local std::shared_ptr<TDestinoNota> tEscopo;

// "-12.5" from ten-thousandths, trailing zeros dropped.
std::string TextoExato(std::int64_t aDezMil) {
  const bool negativo = aDezMil < 0;
  // Negating as unsigned keeps the most negative int64 valid, whose magnitude has no signed
  // counterpart.
  const std::uint64_t v =
      negativo ? 0 - static_cast<std::uint64_t>(aDezMil) : static_cast<std::uint64_t>(aDezMil);
  std::string texto = (negativo ? "-" : "") + std::to_string(v / 10000);
  // The fill keeps zeros that follow the point: 10005 splits into 1 and 5, and gives "1.0005", not
  // "1.5".
  std::string frac = PadLeft(std::to_string(v % 10000), 4);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) texto += "." + frac;
  return texto;
}

// Widens a decimal text with zeros to a places.
std::string Alargar(std::string aTexto, int aCasas, int a) {
  // "12" has no point yet, so widening to 2 places gives "12." and then "12.00". Callers must
  // ensure aCasas <= a, since the difference below becomes an unsigned count.
  if (aCasas == 0 && a > 0) aTexto += '.';
  aTexto.append(static_cast<std::size_t>(a - aCasas), '0');
  return aTexto;
}

std::string Fixo(double aValor, int aCasas) {
  // Holds the 309 integer digits of the largest double plus sign and point, which leaves room for
  // 89 decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, aValor, std::chars_format::fixed, aCasas);
  return std::string(buf, r.ptr);
}

std::string DoisDigitos(int v) { return PadLeft(std::to_string(v), 2); }

}  // namespace

// ---- Currency ----------------------------------------------------------------------

Currency::Currency(double v) : fDezMil(static_cast<std::int64_t>(std::llround(v * 10000.0))) {}

Currency Currency::FromString(std::string_view aTexto) {
  std::string_view s = aTexto;
  const bool negativo = !s.empty() && s[0] == '-';
  if (negativo) s.remove_prefix(1);
  const std::size_t ponto = s.find('.');
  std::string_view inteiro = s.substr(0, ponto);
  std::string_view frac = ponto == std::string_view::npos ? std::string_view() : s.substr(ponto + 1);
  if (!IsDigits(inteiro) || (ponto != std::string_view::npos && !IsDigits(frac)) || frac.size() > 4)
    throw EConvertError("'" + std::string(aTexto) + "' is not a valid currency value");
  std::int64_t v = StrToInt64(inteiro) * 10000;
  // Zeros on the right turn the fraction into ten-thousandths: "1.5" gives 10000 + 5000.
  if (!frac.empty()) v += StrToInt64(std::string(frac) + std::string(4 - frac.size(), '0'));
  // The sign comes last so that it also covers the fraction: "-0.5" has integer part 0 and still
  // becomes -5000.
  return FromDezMil(negativo ? -v : v);
}

// ---- value families --------------------------------------------------------------

int ContarCasasDecimais(std::string_view aTexto) {
  const std::size_t ponto = aTexto.find('.');
  return ponto == std::string_view::npos ? 0 : static_cast<int>(aTexto.size() - ponto - 1);
}

std::string FormatarDecimal(double aValor, int a, int b) {
  char buf[64];
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads "0.3". This format switches to
  // an exponent below 0.0001 and from 1e15 up.
  auto r = std::to_chars(buf, buf + sizeof buf, aValor, std::chars_format::general, 15);
  std::string texto(buf, r.ptr);
  // A text with an exponent is written in fixed notation instead.
  if (texto.find_first_of("eE") != std::string::npos) {
    // With a = 2 and b = 4, 0.00001 arrives as "1e-05", becomes "0.0000" and is trimmed to "0.00".
    // With a = 0 the trimming can leave a bare point, which is removed afterwards.
    texto = Fixo(aValor, b);
    while (ContarCasasDecimais(texto) > a && texto.back() == '0') texto.pop_back();
    if (!texto.empty() && texto.back() == '.') texto.pop_back();
  }
  const int casas = ContarCasasDecimais(texto);
  if (casas < a) return Alargar(texto, casas, a);
  // Rounds the stored binary value, not the text above: 1.005 to two places gives "1.00", because
  // the double lies just below it. The Currency overload gives "1.01".
  if (casas > b) return Fixo(aValor, b);
  return texto;
}

std::string FormatarDecimal(Currency aValor, int a, int b) {
  std::int64_t v = aValor.DezMil();
  // A Currency has four places, so rounding is needed only for a smaller b. For b = 2 the step is
  // 100 ten-thousandths.
  if (b < 4) {
    std::int64_t passo = 1;
    for (int i = b; i < 4; ++i) passo *= 10;
    const std::int64_t resto = v % passo;
    v -= resto;
    // The remainder carries the sign of the value, so halves move away from zero on both sides:
    // -12350 leaves -50, is cut to -12300 and then goes to -12400, "-1.24".
    if (2 * (resto < 0 ? -resto : resto) >= passo) v += resto < 0 ? -passo : passo;
  }
  std::string texto = TextoExato(v);
  const int casas = ContarCasasDecimais(texto);
  return casas < a ? Alargar(texto, casas, a) : texto;
}

std::string FormatarInteiro(int aValor, int aDigitos) {
  std::string texto = std::to_string(aValor);
  // Negative numbers stay unfilled, as the zeros would land in front of the minus sign.
  if (aValor >= 0 && static_cast<int>(texto.size()) < aDigitos) texto = PadLeft(texto, aDigitos);
  return texto;
}

std::string FormatarData(const TDateTime& aValor) {
  return PadLeft(std::to_string(aValor.Year()), 4) + "-" + DoisDigitos(aValor.Month()) + "-" +
         DoisDigitos(aValor.Day());
}

std::string FormatarDataHora(const TDateTime& aValor) {
  std::string texto = FormatarData(aValor) + "T" + DoisDigitos(aValor.Hour()) + ":" +
                      DoisDigitos(aValor.Minute()) + ":" + DoisDigitos(aValor.Second());
  // The offset is appended as configured; the clock time is not converted to it.
  return texto + GetFusoHorario();
}

bool FusoHorarioValido(std::string_view aFuso) {
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  // The length test comes first and guards the indexing. Only the form is checked, not the range
  // of hours or minutes, and "+" is accepted as well as "-".
  return aFuso.size() == 6 && (aFuso[0] == '+' || aFuso[0] == '-') && digito(aFuso[1]) && digito(aFuso[2]) &&
         aFuso[3] == ':' && digito(aFuso[4]) && digito(aFuso[5]);
}

// ---- settings --------------------------------------------------------------------

TConfiguracaoTipado& ConfiguracaoTipado() { return tConfiguracao; }

TVersaoEsquema GetVersaoEsquema() {
  // Relies on the numeric order of the enumerators. The value checked is the thread's, which
  // another root may have set last.
  if (tConfiguracao.VersaoEsquema < TVersaoEsquema::pl_009)
    throw EkroNFeVersaoEsquemaException(
        "Versão Esquema inválido. Configure a versão na propriedade VersaoEsquema com valor pl_009 ou "
        "superior.",
        tConfiguracao.DiretorioLogErro);
  return tConfiguracao.VersaoEsquema;
}

std::string GetXmlDicionario() {
  const std::string& caminho = tConfiguracao.XmlDicionario;
  std::error_code ec;
  // With the error_code overload a failing file query returns false instead of throwing, so it
  // ends in the same exception as a missing file.
  if (caminho.empty() || !std::filesystem::is_regular_file(caminho, ec))
    throw EkroDataSetFileNotFoundException(
        "Xml Dicionário inválido. Configure o caminho do dicionário na propriedade XmlDicionario.",
        tConfiguracao.DiretorioLogErro);
  return caminho;
}

std::string GetFusoHorario() {
  if (!FusoHorarioValido(tConfiguracao.FusoHorario))
    throw EkroNFeEventosFusoHorarioInvalidException(
        "Fuso Horário inválido. Configure o fuso na propriedade FusoHorario com o formato -HH:MM",
        tConfiguracao.DiretorioLogErro);
  return tConfiguracao.FusoHorario;
}

// ---- objects and their notes -----------------------------------------------------------

TObjetoNFe::TObjetoNFe() : fNota(tEscopo) {}

std::shared_ptr<TDestinoNota> TObjetoNFe::Nota(TAlvo aAlvo) const {
  // A detached tree keeps its own target even for setters, otherwise filling it would alter the
  // current note. The result may be null for an object made outside any scope.
  if (aAlvo == TAlvo::Proprio || (fNota && fNota->Avulso)) return fNota;
  return tNotaAtual;
}

TkroNFeDataSets* TObjetoNFe::DataSets(TAlvo aAlvo) const {
  std::shared_ptr<TDestinoNota> nota = Nota(aAlvo);
  // Null also after the note was destroyed: objects share the TDestinoNota, whose pointer is
  // emptied then, so a surviving object writes nothing.
  return nota ? nota->DataSets : nullptr;
}

void TObjetoNFe::Gravar(TAlvo aAlvo, std::string_view aCampo, const std::string& aTexto) const {
  if (TkroNFeDataSets* ds = DataSets(aAlvo)) ds->Campo(aCampo)->SetAsString(aTexto);
}

void TObjetoNFe::GravarTexto(TAlvo aAlvo, std::string_view aCampo, const std::string& aValor) const {
  // Free text is escaped here; Gravar itself stores what it gets, which GravarCodigo uses for
  // codes from the tables.
  Gravar(aAlvo, aCampo, EscapeCaracteres(aValor));
}

void TObjetoNFe::GravarDocumento(TAlvo aAlvo, std::string_view aCNPJ, std::string_view aCPF,
                                 const std::string& aValor) const {
  // Length is the only criterion, the digits are not validated. An empty value takes the CNPJ path
  // and leaves both fields empty.
  const bool cpf = Utf8Length(aValor) == 11;
  GravarTexto(aAlvo, cpf ? aCPF : aCNPJ, aValor);
  Gravar(aAlvo, cpf ? aCNPJ : aCPF, {});
}

void TObjetoNFe::RecusarCodigo(std::string_view aCodigo, std::string_view aTabela,
                               std::string_view aCampo) const {
  // GravarCodigo calls this before Gravar, so the field keeps its former content when a code is
  // refused.
  throw EkroNFeCheckParams("Código " + std::string(aCodigo) + " de " + std::string(aTabela) +
                               " não existe no leiaute 4.00 (campo " + std::string(aCampo) + ").",
                           tConfiguracao.DiretorioLogErro);
}

// The previous scope is kept for the destructor, which lets scopes nest; they must end in reverse
// order of opening. A null aNota is allowed and yields objects without a note.
TEscopoNota::TEscopoNota(std::shared_ptr<TDestinoNota> aNota) : fAnterior(std::move(tEscopo)) {
  tEscopo = std::move(aNota);
}

TEscopoNota::~TEscopoNota() { tEscopo = std::move(fAnterior); }

TEscopoDocumento::TEscopoDocumento() {
  // Inside NotaFiscal's constructor a scope is already open and the tree joins that note. Only
  // without one does the document get a target of its own, with no datasets.
  if (!tEscopo) fEscopo.emplace(std::make_shared<TDestinoNota>(TDestinoNota{nullptr, true}));
}

void AbrirMestreEDetalhe(TkroNFeDataSets& aDataSets, std::string_view aMestre, std::string_view aDetalhe) {
  TXmlDataSetNFe& detalhe = *aDataSets.FindDataSet(aDetalhe);
  const bool pendente =
      detalhe.State() == TDataSetState::dsEdit || detalhe.State() == TDataSetState::dsInsert;
  // Else the next IncluirPart of the master drops a record without values of
  // its own and, with it, the detail's.
  if (pendente && aDataSets.ActiveDSVersao().PossuiDadosCampo(detalhe)) {
    // The detail is saved before its master, and both before new occurrences open. Without pending
    // data in the detail nothing is saved here.
    aDataSets.SalvarPart(aDetalhe);
    aDataSets.SalvarPart(aMestre);
  }
  aDataSets.IncluirPart(aMestre);
  aDataSets.IncluirPart(aDetalhe);
}

// ---- the note --------------------------------------------------------------------------

NotaFiscal::NotaFiscal() : fDataSets(std::make_unique<TkroNFeDataSets>()) {
  // Both settings getters may raise. They run before tNotaAtual changes, so an invalid setting
  // leaves the previous note current.
  fDataSets->SetVersaoEsquema(GetVersaoEsquema());
  fDataSets->SetXMLDicionario(GetXmlDicionario());
  fDataSets->Incluir();
  fDestino = std::make_shared<TDestinoNota>(TDestinoNota{fDataSets.get(), false});
  // Must precede the making of TNFe: setters called during its construction write to the current
  // note, while constructors use the scope opened below.
  tNotaAtual = fDestino;
  try {
    TEscopoNota escopo(fDestino);
    fNFe = std::make_shared<TNFe>();
  } catch (...) {
    // A note that failed is no note: there is none current afterwards.
    tNotaAtual.reset();
    // The datasets are destroyed when this constructor throws, so any object still sharing the
    // target must lose the pointer.
    fDestino->DataSets = nullptr;
    throw;
  }
}

NotaFiscal::~NotaFiscal() {
  // Items handed out as shared pointers can outlive the note; they have to see null before the
  // datasets are freed.
  fDestino->DataSets = nullptr;
  // Destroying an older note leaves the newer one current. Destroying the current one does not
  // bring an earlier note back.
  if (tNotaAtual == fDestino) tNotaAtual.reset();
  fDataSets.reset();
  fNFe.reset();
}

std::string NotaFiscal::GerarXML() {
  // Only this save's text: the note once, however often it is saved.
  fDataSets->LoteNFe().Clear();
  fDataSets->Salvar();
  std::string texto;
  for (int i = 0; i < fDataSets->LoteNFe().Count(); ++i) texto += fDataSets->LoteNFe()[i] + "\r\n";
  return texto;
}

// ---- the hand-written members of the document ------------------------------------------

void TNFe::EscreverPadroes() {
  // These defaults pass through setters, so they reach the current note's datasets as well as the
  // getters; in a detached tree only the getters show them.
  infNFe().SetVersao(4.00);
  Emit().EnderEmit().SetxPais("BRASIL");
  Emit().EnderEmit().SetcPais(1058);
  Dest().EnderDest().SetxPais("BRASIL");
  Dest().EnderDest().SetcPais(1058);
}

std::string TveicProd::CombDescricao() const {
  static constexpr std::string_view kDescricoes[] = {"01 - ALCOOL",
                                                     "02 - GASOLINA",
                                                     "03 - DIESEL",
                                                     "04 - GASOGENIO",
                                                     "05 - GAS METANO",
                                                     "06 - ELETRICO/FONTE INTERNA",
                                                     "07 - ELETRICO/FONTE EXTERNA",
                                                     "08 - GASOL/GAS NATURAL COMBUSTIVEL",
                                                     "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
                                                     "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
                                                     "11 - VIDE/CAMPO/OBSERVACAO",
                                                     "12 - ALCOOL/GAS NATURAL VEICULAR",
                                                     "13 - GASOLINA/GAS NATURAL VEICULAR",
                                                     "14 - DIESEL/GAS NATURAL VEICULAR",
                                                     "15 - GAS NATURAL VEICULAR",
                                                     "16 - ALCOOL/GASOLINA",
                                                     "17 - GASOLINA/ALCOOL/GAS NATURAL",
                                                     "18 - GASOLINA/ELETRICO"};
  // Text that is no number becomes 0 and falls outside the table, so the code itself is returned,
  // as for "19". "16" picks index 15, "16 - ALCOOL/GASOLINA".
  const int numero = StrToIntDef(tpComb(), 0);
  return numero >= 1 && numero <= 18 ? std::string(kDescricoes[numero - 1]) : tpComb();
}

// ---- the notes -------------------------------------------------------------------------

NotaFiscal& TNotasFiscais::Add() { return Insert(Count()); }

NotaFiscal& TNotasFiscais::Insert(int aIndex) {
  // An index equal to Count is valid here and appends, unlike in Checar.
  if (aIndex < 0 || aIndex > Count())
    throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  // A root made on another thread brings its settings along.
  if (!tConfiguracao.Definida && fOwner) fOwner->AplicarConfiguracao();
  // Built before the list is touched, so a failure leaves the list as it was. The new note becomes
  // current whatever its position, even when inserted at 0.
  auto nota = std::make_unique<NotaFiscal>();
  return **fNotas.insert(fNotas.begin() + aIndex, std::move(nota));
}

std::size_t TNotasFiscais::Checar(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count())
    throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  return static_cast<std::size_t>(aIndex);
}

NotaFiscal& TNotasFiscais::Items(int aIndex) const { return *fNotas[Checar(aIndex)]; }

void TNotasFiscais::SetItems(int aIndex, const NotaFiscal&) {
  // A bad index raises EListError before the refusal below is reached.
  Checar(aIndex);
  throw EConvertError("Cannot assign a NotaFiscal to a NotaFiscal");
}

// If the deleted note was the current one, setters write nothing until another note is made.
void TNotasFiscais::Delete(int aIndex) { fNotas.erase(fNotas.begin() + Checar(aIndex)); }

std::string TNotasFiscais::GerarXml() {
  std::string texto;
  for (auto& nota : fNotas) texto += nota->GerarXML();
  return texto;
}

// ---- the root --------------------------------------------------------------------------

TkroNFeDataSetsTipado::TkroNFeDataSetsTipado() {
  // On a thread already configured by another root, these two calls override its version and
  // offset but leave its dictionary and log directory in force.
  SetVersaoEsquema(TVersaoEsquema::pl_009);
  SetFusoHorario("-03:00");
}

void TkroNFeDataSetsTipado::SetVersaoEsquema(TVersaoEsquema aValor) {
  fVersaoEsquema = aValor;
  // The first root used on a thread hands over all its settings; later calls change just the one
  // field. The thread can therefore hold a mix of values from several roots.
  if (!tConfiguracao.Definida) AplicarConfiguracao();
  tConfiguracao.VersaoEsquema = aValor;
}

void TkroNFeDataSetsTipado::SetXmlDicionario(const std::string& aValor) {
  fXmlDicionario = aValor;
  if (!tConfiguracao.Definida) AplicarConfiguracao();
  // Read when a note is created, so existing notes keep the dictionary they were built with.
  tConfiguracao.XmlDicionario = aValor;
}

void TkroNFeDataSetsTipado::SetFusoHorario(const std::string& aValor) {
  fFusoHorario = aValor;
  if (!tConfiguracao.Definida) AplicarConfiguracao();
  // Read each time a date and time is formatted, so a change also affects later writes to existing
  // notes.
  tConfiguracao.FusoHorario = aValor;
}

void TkroNFeDataSetsTipado::SetDiretorioLogErro(const std::string& aValor) {
  fDiretorioLogErro = aValor;
  if (!tConfiguracao.Definida) AplicarConfiguracao();
  tConfiguracao.DiretorioLogErro = aValor;
}

void TkroNFeDataSetsTipado::AplicarConfiguracao() {
  // Replaces all fields at once, which is how a root regains control after another root on the
  // same thread has changed settings.
  tConfiguracao = TConfiguracaoTipado{true, fVersaoEsquema, fXmlDicionario, fFusoHorario, fDiretorioLogErro};
}

void TkroNFeDataSetsTipado::SetCampo(const std::string& aCampo, const std::string& aValor) {
  // The current note may belong to another root on this thread. Without one the call does nothing,
  // and the typed objects' getters do not see the value.
  if (TkroNFeDataSets* ds = tNotaAtual ? tNotaAtual->DataSets : nullptr)
    ds->Campo(aCampo)->SetAsString(EscapeCaracteres(aValor));
}

}  // namespace kro
