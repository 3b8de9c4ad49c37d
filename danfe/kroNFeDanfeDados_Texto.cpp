// The notes of a batch read from its text, where the text is provably what
// the batch's tree would give: no parse and no writing out of each note.
#include <array>
#include <cstring>
#include <string_view>

#include "danfe/kroNFeDanfeDados.h"
#include "foundation/kroNFeConsts.h"

namespace kro {

namespace {

constexpr std::size_t kMaiorTexto = 8u << 20;    // the parser's limits on a text node lie beyond
constexpr std::size_t kMaiorProfundidade = 200;  // the parser refuses deeper documents
constexpr std::size_t kMaisAtributos = 16;
constexpr std::size_t kMaiorNome = 200;

// Per byte: 1 starts a name, 2 goes on in one, 4 asks for a look in a text
// (markup, a reference, a control or non-ASCII byte).
constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool comeco = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (comeco) t[static_cast<std::size_t>(c)] |= 1;
    if (comeco || (c >= '0' && c <= '9') || c == '.' || c == '-') t[static_cast<std::size_t>(c)] |= 2;
    if (c == '<' || c == '&' || c == '>' || c < 0x20 || c >= 0x7F) t[static_cast<std::size_t>(c)] |= 4;
  }
  return t;
}();

bool ComecoDeNome(char c) { return kClasses[static_cast<unsigned char>(c)] & 1; }
bool LetraDeNome(char c) { return kClasses[static_cast<unsigned char>(c)] & 2; }
bool Branco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of the UTF-8 character at aAt when it is one the XML text may hold;
// 0 otherwise.
std::size_t CaractereUtf8(std::string_view aTexto, std::size_t aAt) {
  const auto u = [&](std::size_t i) { return static_cast<unsigned char>(aTexto[i]); };
  const std::size_t resta = aTexto.size() - aAt;
  const unsigned char c = u(aAt);
  auto seguintes = [&](std::size_t aN, unsigned char aMin, unsigned char aMax) {
    if (resta <= aN || u(aAt + 1) < aMin || u(aAt + 1) > aMax) return false;
    for (std::size_t k = 2; k <= aN; ++k)
      if ((u(aAt + k) & 0xC0) != 0x80) return false;
    return true;
  };
  if (c >= 0xC2 && c <= 0xDF) return seguintes(1, 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return seguintes(2, 0xA0, 0xBF) ? 3 : 0;
  if (c == 0xED) return seguintes(2, 0x80, 0x9F) ? 3 : 0;  // no surrogates
  if (c >= 0xE1 && c <= 0xEF) {
    if (!seguintes(2, 0x80, 0xBF)) return 0;
    // U+FFFE and U+FFFF are no characters.
    return c == 0xEF && u(aAt + 1) == 0xBF && u(aAt + 2) >= 0xBE ? 0 : 3;
  }
  if (c == 0xF0) return seguintes(3, 0x90, 0xBF) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return seguintes(3, 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return seguintes(3, 0x80, 0x8F) ? 4 : 0;
  return 0;
}

// A reference at aAt ("&"): its length, 0 when it is not one the parser takes
// without a document type. aComoEscrito: the tree writes it back as it stands.
std::size_t Referencia(std::string_view aTexto, std::size_t aAt, bool aEmTexto, bool& aComoEscrito) {
  aComoEscrito = false;
  const std::size_t fim = aTexto.find(';', aAt);
  if (fim == std::string_view::npos || fim - aAt > 10) return 0;
  const std::string_view ref = aTexto.substr(aAt, fim + 1 - aAt);
  if (ref == "&amp;" || ref == "&lt;" || ref == "&gt;") {
    aComoEscrito = aEmTexto;
    return ref.size();
  }
  if (ref == "&quot;" || ref == "&apos;") return ref.size();
  if (ref.size() < 4 || ref[1] != '#') return 0;
  const bool hexa = ref[2] == 'x';
  const std::string_view digitos = ref.substr(hexa ? 3 : 2, ref.size() - (hexa ? 4 : 3));
  if (digitos.empty() || digitos.size() > 7) return 0;
  unsigned long valor = 0;
  for (const char c : digitos) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hexa && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hexa && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return 0;
    valor = valor * (hexa ? 16 : 10) + static_cast<unsigned long>(d);
  }
  const bool caractere = valor == 0x9 || valor == 0xA || valor == 0xD || (valor >= 0x20 && valor <= 0xD7FF) ||
                         (valor >= 0xE000 && valor <= 0xFFFD) || (valor >= 0x10000 && valor <= 0x10FFFF);
  if (!caractere) return 0;
  // A carriage return is the one character the tree writes as this reference.
  aComoEscrito = aEmTexto && ref == "&#13;";
  return ref.size();
}

struct TAberto {
  std::string_view Nome;
  std::size_t Inicio = 0;    // its "<"
  std::string_view Herdado;  // the default namespace around it
  std::string_view Espaco;   // its own
  bool Declara = false;      // its start tag declares the default namespace
  int Nota = -1;             // its place among the notes
  bool Protocolo = false;    // an nfeProc of the NF-e namespace
  std::size_t FimMarca = 0;  // the ">" of its start tag
};

}  // namespace

namespace {

bool Ler(const std::string& aXml, std::vector<std::string>& aNotas,
         std::vector<std::optional<std::string>>& aAprovadas) {
  aNotas.clear();
  aAprovadas.clear();
  const std::string_view s = aXml;
  const std::size_t n = s.size();
  if (n == 0 || n > kMaiorTexto || s[0] != '<') return false;
  const std::string_view nfe = NFeNamespace;
  std::vector<TAberto> pilha;
  pilha.reserve(32);
  // The last place where the text differs from what the tree writes: an
  // element is written as it stands when none lies inside it.
  std::size_t diferente = 0;
  bool algumDiferente = false;
  auto difere = [&](std::size_t aAt) {
    diferente = aAt;
    algumDiferente = true;
  };
  auto escrito = [&](const TAberto& aE, std::size_t aFim) -> std::optional<std::string> {
    if (algumDiferente && diferente >= aE.Inicio) return std::nullopt;
    const std::string_view texto = s.substr(aE.Inicio, aFim - aE.Inicio);
    // An element that takes its namespace from around it is written with
    // that declaration, before its attributes.
    if (aE.Declara || aE.Herdado.empty()) return std::string(texto);
    std::string r;
    r.reserve(texto.size() + aE.Herdado.size() + 10);
    r.append(texto.substr(0, 1 + aE.Nome.size())).append(" xmlns=\"").append(aE.Herdado).append("\"");
    r.append(texto.substr(1 + aE.Nome.size()));
    return r;
  };
  std::vector<std::optional<std::string>> protocolos;  // per nfeProc, in the order they open
  std::vector<std::size_t> protocoloAberto;            // index into protocolos per open nfeProc
  std::vector<int> protocoloPorNota;
  std::array<std::string_view, kMaisAtributos> atributos;
  // An element ends at aFim: a note is kept, or refused when it cannot be
  // cut; an nfeProc is kept where it can be.
  auto fechar = [&](const TAberto& aE, std::size_t aFim) {
    if (aE.Nota >= 0) {
      auto nota = escrito(aE, aFim);
      if (!nota) return false;
      aNotas[static_cast<std::size_t>(aE.Nota)] = std::move(*nota);
    }
    if (aE.Protocolo) {
      protocolos[protocoloAberto.back()] = escrito(aE, aFim);
      protocoloAberto.pop_back();
    }
    return true;
  };

  std::size_t i = 0;
  while (i < n) {
    const char c = s[i];
    if (c == '<') {
      if (i + 1 >= n) return false;
      const char c1 = s[i + 1];
      if (c1 == '/') {
        std::size_t j = i + 2;
        if (j >= n || !ComecoDeNome(s[j])) return false;
        while (j < n && LetraDeNome(s[j])) ++j;
        const std::string_view nome = s.substr(i + 2, j - i - 2);
        std::size_t k = j;
        while (k < n && Branco(s[k])) ++k;
        if (k >= n || s[k] != '>') return false;
        if (k != j) difere(k);
        if (pilha.empty() || pilha.back().Nome != nome) return false;
        // Written with no end tag when it holds nothing.
        if (pilha.back().FimMarca + 1 == i) difere(i);
        if (!fechar(pilha.back(), k + 1)) return false;
        pilha.pop_back();
        i = k + 1;
        if (pilha.empty() && i != n) return false;
        continue;
      }
      if (!ComecoDeNome(c1) || pilha.size() >= kMaiorProfundidade) return false;
      std::size_t j = i + 1;
      while (j < n && LetraDeNome(s[j])) ++j;
      if (j >= n || s[j] == ':' || j - i - 1 > kMaiorNome) return false;
      TAberto e;
      e.Nome = s.substr(i + 1, j - i - 1);
      e.Inicio = i;
      e.Herdado = pilha.empty() ? std::string_view() : pilha.back().Espaco;
      e.Espaco = e.Herdado;
      std::size_t nAtributos = 0;
      bool vazio = false;
      for (;;) {
        std::size_t k = j;
        while (k < n && Branco(s[k])) ++k;
        if (k >= n) return false;
        if (s[k] == '>' || s[k] == '/') {
          if (s[k] == '/') {
            if (k + 1 >= n || s[k + 1] != '>') return false;
            vazio = true;
            ++k;
          }
          if (k != j + (vazio ? 1 : 0)) difere(k);
          j = k;
          break;
        }
        if (k == j || !ComecoDeNome(s[k])) return false;
        if (k != j + 1 || s[j] != ' ') difere(k);
        std::size_t a = k;
        while (a < n && LetraDeNome(s[a])) ++a;
        if (a >= n || s[a] == ':' || a - k > kMaiorNome) return false;
        const std::string_view nome = s.substr(k, a - k);
        for (std::size_t t = 0; t < nAtributos; ++t)
          if (atributos[t] == nome) return false;
        if (nAtributos == kMaisAtributos) return false;
        atributos[nAtributos++] = nome;
        std::size_t b = a;
        while (b < n && Branco(s[b])) ++b;
        if (b >= n || s[b] != '=') return false;
        std::size_t q = b + 1;
        while (q < n && Branco(s[q])) ++q;
        if (q >= n || (s[q] != '"' && s[q] != '\'')) return false;
        if (b != a || q != b + 1 || s[q] != '"') difere(q);
        const char aspa = s[q];
        std::size_t v = q + 1;
        bool comReferencia = false;
        while (v < n && s[v] != aspa) {
          const auto u = static_cast<unsigned char>(s[v]);
          if (u == '<') return false;
          if (u == '&') {
            bool comoEscrito;
            const std::size_t r = Referencia(s, v, false, comoEscrito);
            if (r == 0) return false;
            comReferencia = true;
            difere(v);
            v += r;
          } else if (u >= 0x80) {
            const std::size_t r = CaractereUtf8(s, v);
            if (r == 0) return false;
            difere(v);
            v += r;
          } else if (u < 0x20 || u == 0x7F) {
            if (u != '\t' && u != '\n' && u != '\r') return false;
            difere(v);
            ++v;
          } else {
            if (u == '>' || u == '\'' || u == '"') difere(v);
            ++v;
          }
        }
        if (v >= n) return false;
        if (nome == "xmlns") {
          const std::string_view uri = s.substr(q + 1, v - q - 1);
          if (uri.empty() || comReferencia || uri == "http://www.w3.org/XML/1998/namespace" ||
              uri == "http://www.w3.org/2000/xmlns/")
            return false;
          // The tree writes declarations before the attributes.
          if (nAtributos != 1) difere(k);
          e.Declara = true;
          e.Espaco = uri;
        }
        j = v + 1;
      }
      e.FimMarca = j;
      if (e.Nome == "infNFe" && e.Espaco == nfe) {
        e.Nota = static_cast<int>(aNotas.size());
        aNotas.emplace_back();
        protocoloPorNota.push_back(protocoloAberto.empty() ? -1 : static_cast<int>(protocoloAberto.back()));
      }
      if (e.Nome == "nfeProc" && e.Espaco == nfe) {
        e.Protocolo = true;
        protocoloAberto.push_back(protocolos.size());
        protocolos.emplace_back();
      }
      i = j + 1;
      if (vazio) {
        // The batch's root always holds something.
        if (pilha.empty() || !fechar(e, i)) return false;
      } else {
        pilha.push_back(e);
      }
      continue;
    }
    if (pilha.empty()) return false;
    // Plain text goes by at a glance.
    if (!(kClasses[static_cast<unsigned char>(c)] & 4)) {
      ++i;
      while (i < n && !(kClasses[static_cast<unsigned char>(s[i])] & 4)) ++i;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u == '&') {
      bool comoEscrito;
      const std::size_t r = Referencia(s, i, true, comoEscrito);
      if (r == 0) return false;
      if (!comoEscrito) difere(i);
      i += r;
    } else if (u >= 0x80) {
      const std::size_t r = CaractereUtf8(s, i);
      if (r == 0) return false;
      i += r;
    } else if (u == '>') {
      if (i >= 2 && s[i - 1] == ']' && s[i - 2] == ']') return false;
      difere(i);
      ++i;
    } else if (u < 0x20 || u == 0x7F) {
      if (u != '\t' && u != '\n' && u != '\r') return false;
      if (u == '\r') difere(i);
      ++i;
    } else {
      ++i;
    }
  }
  if (!pilha.empty()) return false;
  aAprovadas.reserve(aNotas.size());
  for (const int p : protocoloPorNota)
    aAprovadas.push_back(p < 0 ? std::optional<std::string>(std::string())
                               : protocolos[static_cast<std::size_t>(p)]);
  return true;
}

}  // namespace

bool LerNotasDoTexto(const std::string& aXml, std::vector<std::string>& aNotas,
                     std::vector<std::optional<std::string>>& aAprovadas) {
  if (Ler(aXml, aNotas, aAprovadas)) return true;
  aNotas.clear();
  aAprovadas.clear();
  return false;
}

}  // namespace kro
