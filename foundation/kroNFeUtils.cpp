// Readers of NF-e XML text, escaping, splitting, the UF table and amounts.
#include "foundation/kroNFeUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>

#include "foundation/kroNFeConsts.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// Up to count characters (code points) from the byte offset start.
std::string CopyChars(const std::string& s, std::size_t start, std::size_t count) {
  // Each turn steps over one lead byte, and the unnumbered inner loop then takes the continuation
  // bytes (10xxxxxx), so a character is never cut in half. For "é12" with count 2 the end moves 0,
  // 2, 3 and three bytes come back. A text that ends early gives what is left.
  std::size_t end = start;
  for (std::size_t n = 0; end < s.size() && n < count; ++n) {
    ++end;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  }
  return s.substr(start, end - start);
}

// Uses the first occurrence of the marker and takes the width blindly, without stopping at the
// next "<". It therefore fits only values of a fixed length.
std::string AfterMarker(const std::string& aXml, const std::string& aMarker, std::size_t aCount) {
  std::size_t p = aXml.find(aMarker);
  return p == std::string::npos ? std::string() : CopyChars(aXml, p + aMarker.size(), aCount);
}

}  // namespace

// ---- tag readers -------------------------------------------------------------

namespace {

// Built once, on first use. The searcher in TemDeclaracaoNFe keeps iterators into this string, so
// it must stay static and unchanged for the life of the program.
const std::string& DeclaracaoNFe() {
  static const std::string xmlns = std::string(" xmlns=\"") + NFeNamespace + "\">";
  return xmlns;
}

// A start tag whose only attribute is the default namespace reads as bare.
bool TemDeclaracaoNFe(const std::string& aXml) {
  // A skipping search for the long declaration instead of stopping at every
  // blank of the text.
  static const std::boyer_moore_horspool_searcher procura(DeclaracaoNFe().begin(), DeclaracaoNFe().end());
  return std::search(aXml.begin(), aXml.end(), procura) != aXml.end();
}

}  // namespace

// For cStat in "<cStat>100</cStat>" the start mark lies at 0, the value starts at 7, the end mark
// lies at 10, and the three characters between are returned. TkroIndiceTags must give the same
// answers, so a change of rule here belongs there too.
std::string GetValueTag(const std::string& aTag, const std::string& aXml) {
  const std::string& xmlns = DeclaracaoNFe();
  // Copied only when a declaration has to go.
  std::string semDeclaracao;
  if (TemDeclaracaoNFe(aXml)) semDeclaracao = StringReplace(aXml, xmlns, ">");
  // Empty can only mean that nothing was replaced: a text that held the declaration keeps at least
  // its ">".
  const std::string& xml = semDeclaracao.empty() ? aXml : semDeclaracao;
  // memmem, not find: find stops at every "<" of the text.
  auto primeiro = [&xml](const std::string& aMarca) -> std::size_t {
    const void* p = ::memmem(xml.data(), xml.size(), aMarca.data(), aMarca.size());
    // Turns the pointer into an offset, with npos standing for the null pointer of a failed
    // search.
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - xml.data()) : std::string::npos;
  };
  const std::string abre = "<" + aTag + ">";
  std::size_t p1 = primeiro(abre);
  if (p1 == std::string::npos) return {};
  std::size_t inicio = p1 + abre.size();
  // The end tag is sought from the start of the text, not from the start tag on. In "</a><a>1</a>"
  // the first end tag lies at 0, before the value, and the result is empty.
  std::size_t p2 = primeiro("</" + aTag + ">");
  if (p2 == std::string::npos || p2 < inicio) return {};
  return xml.substr(inicio, p2 - inicio);
}

std::string LerCStat(const std::string& aXml) {
  return Trim(CreateVexaUtils()->GetValueTag("cStat", aXml, "", 0));
}

// Limpar has to come first: it opens a new generation, so entries of the previous text read as
// free before any new tag is recorded.
void TkroIndiceTags::Ler(const std::string& aXml, bool aSoPrimeiras) {
  Limpar();
  fOrigem = &aXml;
  fSoPrimeiras = aSoPrimeiras;
  if (TemDeclaracaoNFe(aXml)) {
    // The stripped copy is a member because fTexto and the names in the table are views into it.
    // All offsets then count in the stripped text, not in aXml, so a TTrecho is to be read through
    // Texto.
    fSemDeclaracao = StringReplace(aXml, DeclaracaoNFe(), ">");
    fTexto = fSemDeclaracao;
  } else {
    fTexto = aXml;
  }
  // The size must be a power of two, since slots are picked with size - 1 as a mask. The table is
  // kept between readings, at whatever size it has grown to.
  if (fEntradas.empty()) fEntradas.resize(256);
  // Every "<" starts a candidate: the name is what lies before the next ">",
  // unless another "<" comes first. This finds every place where a search for
  // "<tag>" or "</tag>" would stop.
  const char* const texto = fTexto.data();
  const std::size_t n = fTexto.size();
  auto proximoMenor = [&](std::size_t aDe) -> std::size_t {
    // The search resumes one past a ">", which may be the end of the text.
    if (aDe >= n) return std::string_view::npos;
    const auto* q = static_cast<const char*>(std::memchr(texto + aDe, '<', n - aDe));
    return q ? static_cast<std::size_t>(q - texto) : std::string_view::npos;
  };
  std::size_t p = proximoMenor(0);
  while (p != std::string_view::npos) {
    std::size_t j = p + 1;
    while (j < n && texto[j] != '<' && texto[j] != '>') ++j;
    // Neither "<" nor ">" follows, so no further tag can be complete.
    if (j >= n) break;
    if (texto[j] == '>') {
      // For "</a>" at p the name starts at p + 2, for "<a>" at p + 1. A tag with attributes or a
      // closing slash is stored with them as part of its name ("a/" for "<a/>"), so a question for
      // "a" does not meet it.
      const bool fim = j > p + 1 && texto[p + 1] == '/';
      const std::size_t inicio = p + 1 + (fim ? 1 : 0);
      Marcar(fTexto.substr(inicio, j - inicio), fim, p, aSoPrimeiras);
      p = proximoMenor(j + 1);
    } else {
      // The "<" that cut the candidate short is the next candidate: in "<a<b>" the scan goes from
      // 0 to 2 and records only "b".
      p = j;
    }
  }
}

void TkroIndiceTags::Indexar(const std::string& aXml) { Ler(aXml, false); }

void TkroIndiceTags::IndexarPrimeiras(const std::string& aXml) { Ler(aXml, true); }

// From the length and the first and last four bytes (numbered tags differ
// at the end): a few loads for any name; names alike there only share a
// chain, the names are compared.
inline std::uint32_t TkroIndiceTags::HashDe(std::string_view aNome, bool aFim) {
  const std::size_t n = aNome.size();
  std::uint32_t inicio = 0, fim = 0;
  // Names of four to seven bytes are read twice in part, which does no harm. Shorter ones must not
  // take this path, because copying four bytes would read beyond the name.
  if (n >= 4) {
    std::memcpy(&inicio, aNome.data(), 4);
    std::memcpy(&fim, aNome.data() + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) inicio = inicio << 8 | static_cast<unsigned char>(aNome[i]);
  }
  // Length and kind share one number, so "<a>" starts from 3 * ... no less distinct than "</a>": 2
  // for the start tag, 3 for the end tag.
  std::uint32_t h = (static_cast<std::uint32_t>(n) * 2 + (aFim ? 1 : 0)) * 0x9E3779B1u;
  h ^= inicio * 0x85EBCA77u;
  h = (h ^ (h >> 13)) ^ fim * 0xC2B2AE3Du;
  // The table mask looks only at the low bits, so the high ones are folded into them.
  return h ^ (h >> 16);
}

const TkroIndiceTags::TEntrada* TkroIndiceTags::Achar(std::string_view aNome, bool aFim) const {
  // Before the first reading there is no table, and size - 1 would wrap round to a useless mask.
  if (fEntradas.empty()) return nullptr;
  const std::uint32_t h = HashDe(aNome, aFim);
  const std::size_t mascara = fEntradas.size() - 1;
  for (std::size_t i = h & mascara;; i = (i + 1) & mascara) {
    const TEntrada& e = fEntradas[i];
    // A free entry ends the probe: entries are not removed singly within a generation, so the name
    // would have been placed here. The loop ends because Marcar leaves at least half of the table
    // free.
    if (e.Geracao != fGeracao) return nullptr;
    // The hash is compared first so that names are rarely compared in vain; equal hashes alone
    // decide nothing.
    if (e.Hash == h && e.Fim == aFim && e.Nome == aNome) return &e;
  }
}

void TkroIndiceTags::Marcar(std::string_view aNome, bool aFim, std::size_t aPos, bool aSoPrimeira) {
  const std::uint32_t h = HashDe(aNome, aFim);
  const std::size_t mascara = fEntradas.size() - 1;
  std::size_t i = h & mascara;
  for (;; i = (i + 1) & mascara) {
    TEntrada& e = fEntradas[i];
    if (e.Geracao != fGeracao) break;
    if (e.Hash == h && e.Fim == aFim && e.Nome == aNome) {
      if (aSoPrimeira) return;
      // fLugares and fProximo grow together, and k is the index of the new place in both. Indexes,
      // unlike pointers, stay good when the vectors reallocate.
      const auto k = static_cast<std::uint32_t>(fLugares.size());
      fLugares.push_back(aPos);
      fProximo.push_back(kSemProximo);
      // Appending behind the last place keeps the chain in text order, which Primeira relies on to
      // stop early.
      fProximo[e.Ultima] = k;
      e.Ultima = k;
      return;
    }
  }
  const auto k = static_cast<std::uint32_t>(fLugares.size());
  fLugares.push_back(aPos);
  fProximo.push_back(kSemProximo);
  // Slot i is the free one where the probe stopped. A single place is both first and last of its
  // chain.
  fEntradas[i] = {fGeracao, h, aNome, aFim, k, k};
  // Growing comes after the insertion, since it moves the entries and i would no longer hold. With
  // 256 entries the 129th distinct tag (258 > 256) doubles the table to 512.
  if (++fUsadas * 2 > fEntradas.size()) Crescer();
}

void TkroIndiceTags::Crescer() {
  std::vector<TEntrada> antigas(fEntradas.size() * 2);
  // After the swap fEntradas is the blank, larger table and antigas holds the old entries. Blank
  // entries carry generation 0, which is not the current one during a reading, so they count as
  // free.
  antigas.swap(fEntradas);
  const std::size_t mascara = fEntradas.size() - 1;
  for (const TEntrada& e : antigas) {
    if (e.Geracao != fGeracao) continue;
    // The stored hash is enough to find the new slot. Names are not compared, as each name and
    // kind occurs once in the old table; the chains are indexes and move along unchanged.
    std::size_t i = e.Hash & mascara;
    while (fEntradas[i].Geracao == fGeracao) i = (i + 1) & mascara;
    fEntradas[i] = e;
  }
}

void TkroIndiceTags::Limpar() {
  // From here on Indexado answers false for every text until the next reading.
  fOrigem = nullptr;
  fSemDeclaracao.clear();
  fTexto = {};
  fSoPrimeiras = false;
  fUsadas = 0;
  fLugares.clear();
  fProximo.clear();
  // Entries of an older generation read as free; a wrapped counter clears them.
  if (++fGeracao == 0) {
    // Without this, entries left from the first generations would look current again after the
    // wrap. Zero stays reserved for blank entries, hence the restart at 1.
    for (TEntrada& e : fEntradas) e.Geracao = 0;
    fGeracao = 1;
  }
}

// Where the first aTag mark lying wholly inside aDentro starts, or npos.
std::size_t TkroIndiceTags::Primeira(std::string_view aTag, bool aFim, TTrecho aDentro,
                                     std::size_t aTamanho) const {
  // With only first places recorded, the table can answer for the whole text alone: the first tag
  // of a part may be a later one that was not kept. Such a question searches the part itself.
  if (fSoPrimeiras && !(aDentro.Inicio == 0 && aDentro.Fim == fTexto.size())) {
    std::string marca = aFim ? "</" : "<";
    marca.append(aTag).push_back('>');
    const void* p =
        ::memmem(fTexto.data() + aDentro.Inicio, aDentro.Fim - aDentro.Inicio, marca.data(), marca.size());
    // The offset counts from the start of fTexto, not of the part, as in the table lookup below.
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - fTexto.data()) : std::string_view::npos;
  }
  const TEntrada* e = Achar(aTag, aFim);
  if (!e) return std::string_view::npos;
  // The range is the whole text here, so the first place needs no check against it.
  if (fSoPrimeiras) return fLugares[e->Primeira];
  // Places ascend, so the first one at or after the start of the range decides. If its tag runs
  // past the end of the range, every later one does too.
  for (std::uint32_t k = e->Primeira; k != kSemProximo; k = fProximo[k]) {
    const std::size_t pos = fLugares[k];
    if (pos >= aDentro.Inicio) return pos + aTamanho <= aDentro.Fim ? pos : std::string_view::npos;
  }
  return std::string_view::npos;
}

TkroIndiceTags::TTrecho TkroIndiceTags::Trecho(std::string_view aTag, TTrecho aDentro) const {
  // The mark is the name plus 2 for "<" and ">", and plus 3 for the end tag: 7 and 8 characters
  // for cStat.
  const std::size_t p1 = Primeira(aTag, false, aDentro, aTag.size() + 2);
  if (p1 == std::string_view::npos) return {};
  const std::size_t inicio = p1 + aTag.size() + 2;
  const std::size_t p2 = Primeira(aTag, true, aDentro, aTag.size() + 3);
  // The same rule as in GetValueTag. The range returned is {0, 0}, and as no tag fits into it,
  // asking for a tag inside a group that was not found again finds nothing.
  if (p2 == std::string_view::npos || p2 < inicio) return {};
  return {inicio, p2};
}

std::string GetValueTagFilho(const std::string& aTagPai, const std::string& aTagFilho,
                             const std::string& aXml) {
  // A missing parent gives an empty text, in which the child is not found either.
  return GetValueTag(aTagFilho, GetValueTag(aTagPai, aXml));
}

std::string ObterNotaID(const std::string& aXml) { return AfterMarker(aXml, "<infNFe Id=\"NFe", 44); }
std::string ObterChaveNota(const std::string& aXml) { return AfterMarker(aXml, "<chNFe>", 44); }
std::string ObterNumProt(const std::string& aXml) { return AfterMarker(aXml, "<nProt>", 15); }
std::string ObterTpAmb(const std::string& aXml) { return AfterMarker(aXml, "<tpAmb>", 1); }
std::string ObtercStat(const std::string& aXml) { return AfterMarker(aXml, "<cStat>", 3); }
std::string ObterNumRecibo(const std::string& aXml) { return GetValueTag("nRec", aXml); }

bool CompareDigValLogsNFe(const std::string& aXmlNota, const std::string& aXmlProtocolo) {
  return GetValueTag("DigestValue", aXmlNota) == GetValueTag("digVal", aXmlProtocolo);
}

std::string GetTagCnpjCpf(bool aComoTag, const std::string& aDocumento) {
  if (!aComoTag) return aDocumento;
  // Eleven characters make a CPF; any other length, also zero, is written as a CNPJ.
  if (Utf8Length(aDocumento) == 11) return "<CPF>" + aDocumento + "</CPF>";
  return "<CNPJ>" + aDocumento + "</CNPJ>";
}

bool ValidaAssinatura(const std::string& aXml) {
  // Tests only that the exact start tag is present. The signature is not verified, and a prefixed
  // element or one with further attributes does not count.
  return aXml.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">") != std::string::npos;
}

std::string RemoveEspacosAssinatura(std::string aXml) {
  for (const char* nome : {"KeyInfo", "SignatureValue"}) {
    std::string valor = GetValueTag(nome, aXml);
    // A missing or empty element leaves nothing to look for in the replacement below.
    if (valor.empty()) continue;
    std::string limpo = valor;
    while (limpo.find("  ") != std::string::npos) limpo = StringReplace(limpo, "  ", "");
    aXml = StringReplace(aXml, valor, limpo, TReplaceFlag::ReplaceAll | TReplaceFlag::IgnoreCase);
  }
  return aXml;
}

std::string LimparEnvelopeAssinado(std::string aXml) {
  // Mostly there is nothing to take out: look before copying.
  if (FindText(aXml, "<?xml version=\"1.0\"?>") != std::string::npos)
    aXml = StringReplace(aXml, "<?xml version=\"1.0\"?>", "", TReplaceFlag::None);
  if (FindText(aXml, "\r\n") != std::string::npos) aXml = StringReplace(aXml, "\r\n", "");
  return aXml;
}

std::string LimparXMLAssinado(std::string aXml) {
  return LimparEnvelopeAssinado(RemoveEspacosAssinatura(std::move(aXml)));
}

std::string RemoverDeclaracoesXml(const std::string& aXml) {
  static const std::string bom = "\xEF\xBB\xBF";
  auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string r;
  r.reserve(aXml.size());
  std::size_t i = 0;
  while (i < aXml.size()) {
    // Only "<" and the first byte of the mark can begin something to remove; the stretch before
    // them is copied in one piece.
    const std::size_t p = aXml.find_first_of("<\xEF", i);
    if (p == std::string::npos) break;
    r.append(aXml, i, p - i);
    i = p;
    if (aXml.compare(i, bom.size(), bom) == 0) {
      i += bom.size();
    } else if (aXml.compare(i, 2, "<?") == 0 && i + 5 < aXml.size() &&
               SameText(aXml.substr(i + 2, 3), "xml") && branco(aXml[i + 5]) &&
               aXml.find("?>", i + 5) != std::string::npos) {
      // The condition above has made sure that "?>" exists. It also wants a blank right after
      // "xml", so "<?xml-stylesheet" fails on its "-" and stays.
      i = aXml.find("?>", i + 5) + 2;
    } else {
      // An ordinary "<", or a character that merely shares the first byte of the mark. Copying
      // this one byte moves the scan on.
      r += aXml[i++];
    }
  }
  // After the break this copies the rest of the text from i; after a full scan i is at the end and
  // nothing is added.
  r.append(aXml, std::min(i, aXml.size()), std::string::npos);
  return r;
}

// ---- escaping and splitting --------------------------------------------------

std::string EscapeCaracteres(const std::string& aTexto) {
  std::string r = StringReplace(aTexto, "'", "&apos;");
  r = StringReplace(r, "\"", "&quot;");
  r = StringReplace(r, "<", "&lt;");
  r = StringReplace(r, ">", "&gt;");
  // For "a<b" the text goes "a&lt;b", then "a&amp;lt;b" here, and back to "a&lt;b" below.
  r = StringReplace(r, "&", "&amp;");
  // The ampersand step doubled the entities above and those of the input.
  r = StringReplace(r, "&amp;apos;", "&apos;");
  r = StringReplace(r, "&amp;quot;", "&quot;");
  r = StringReplace(r, "&amp;lt;", "&lt;");
  r = StringReplace(r, "&amp;gt;", "&gt;");
  // This must be the last step. An input "&amp;lt;" stands as "&amp;amp;lt;" by now and returns to
  // "&amp;lt;"; undone earlier, the step for "&lt;" would shorten it once more and change its
  // meaning.
  r = StringReplace(r, "&amp;amp;", "&amp;");
  return r;
}

std::string ProblemaTextoXml(std::string_view aTexto) {
  std::size_t posicao = 0;
  for (std::size_t i = 0; i < aTexto.size();) {
    // Counts characters while i counts bytes: in "é" followed by a control character, the latter
    // is at position 2 though it is the third byte.
    ++posicao;
    const auto c = static_cast<unsigned char>(aTexto[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        return Format("caractere de controle 0x%.2x na posição %d", {static_cast<int>(c), posicao});
      ++i;
      continue;
    }
    // The lead byte gives the length of the sequence. A continuation byte (0x80 to 0xBF) cannot
    // lead one and gives 0, which is reported as invalid.
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // The length is checked before the sequence is read, and the test for U+FFFE below relies on
    // its three bytes being there.
    if (n == 0 || i + n > aTexto.size() || !IsValidUtf8(aTexto.substr(i, n)))
      return Format("sequência UTF-8 inválida na posição %d", {posicao});
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (n == 3 && c == 0xEF && static_cast<unsigned char>(aTexto[i + 1]) == 0xBF &&
        static_cast<unsigned char>(aTexto[i + 2]) >= 0xBE)
      return Format("caractere não permitido em XML na posição %d", {posicao});
    i += n;
  }
  return {};
}

std::string TextoParaMensagem(std::string_view aTexto, std::size_t aMax) {
  // Only the start is looked at: a huge value costs no more than a short one.
  std::string texto = ToUtf8(aTexto.substr(0, aMax * 4));
  // Line breaks are replaced too, so the excerpt stays on one line. Bytes of multi-byte characters
  // are 0x80 or above and are left alone.
  for (char& c : texto)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  std::string out = Utf8Copy(texto, 0, aMax);
  if (out.size() < aTexto.size()) out += " [...]";
  return out;
}

bool ExisteCaracteresEscapados(const std::string& aTexto) {
  for (const char* e : {"&apos;", "&quot;", "&lt;", "&gt;", "&amp;"})
    if (ContainsText(aTexto, e)) return true;
  return false;
}

std::vector<std::string> SplitString(const std::string& aTexto, const std::string& aDelimitadores) {
  return SplitAny(aTexto, aDelimitadores);
}

void TkroAdicionaPedidoProrrogacao::AdicionarItens(const std::string& aPedido,
                                                   const std::string& aQuantidade) {
  Fitens.Add(aPedido);
  Fquantidade.Add(aQuantidade);
}

void TkroAdicionaPedidoProrrogacao::LimparLista() {
  Fquantidade.Clear();
  Fitens.Clear();
}

// ---- UF table and amounts ----------------------------------------------------

namespace {

constexpr std::array<std::pair<const char*, const char*>, 28> kUFs = {{
    {"AC", "12"}, {"AL", "27"}, {"AP", "16"}, {"AM", "13"}, {"BA", "29"}, {"CE", "23"}, {"DF", "53"},
    {"ES", "32"}, {"GO", "52"}, {"MA", "21"}, {"MT", "51"}, {"MS", "50"}, {"MG", "31"}, {"PA", "15"},
    {"PB", "25"}, {"PR", "41"}, {"PE", "26"}, {"PI", "22"}, {"RJ", "33"}, {"RN", "24"}, {"RS", "43"},
    {"RO", "11"}, {"RR", "14"}, {"SC", "42"}, {"SP", "35"}, {"SE", "28"}, {"TO", "17"}, {"AN", "91"},
}};

}  // namespace

// The span points at a constant table of static storage, so callers may keep it.
std::span<const std::pair<const char*, const char*>> TabelaUF() { return kUFs; }

std::string GetCodeUF(const std::string& aUF) {
  for (const auto& [uf, codigo] : kUFs)
    if (SameText(uf, aUF)) return codigo;
  return {};
}

std::string GetUF(const std::string& aCodigo) {
  for (const auto& [uf, codigo] : kUFs)
    if (SameText(codigo, aCodigo)) return uf;
  return {};
}

bool CompareComTolerancia(long double aValor1, long double aValor2, long double aTolerancia) {
  // Both ends are included: with 2 and a tolerance of 0.5, values from 1.5 to 2.5 pass. A negative
  // tolerance leaves no value that passes.
  return aValor2 - aTolerancia <= aValor1 && aValor1 <= aValor2 + aTolerancia;
}

}  // namespace kro
