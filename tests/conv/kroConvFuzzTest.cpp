// Each text reader over mutated copies of a good input: it may refuse, never
// crash (run under the sanitizer build as well), and what it gives is XML
// holding a note.
#include <gtest/gtest.h>

#include <random>

#include "datasets/kroNFeConvRecDataSet.h"
#include "datasets/kroNFeConvRecLegado.h"
#include "datasets/kroNFeConvTXTDataSet.h"
#include "kroConvTestSupport.h"

namespace kro {
namespace {

// Rounds for each call of Rodar, unless the call gives its own number.
constexpr int kRodadas = 300;

// Byte flips, cuts, repeated pieces and markup the readers care about.
std::string Mutar(std::string s, std::mt19937& rng) {
  static const char* const pedacos[] = {"|",
                                        "||",
                                        "<",
                                        "&",
                                        "=",
                                        "\r\n",
                                        "</det>",
                                        "<det nItem=\"9\">",
                                        "INCLUIRPARTE=VOL\r\n",
                                        "end_of_line",
                                        "H|",
                                        "A|4.00|",
                                        "\xC3",
                                        "]]>"};
  // Reads the size at each call, so a position stays valid while s grows and shrinks. The test for
  // empty keeps size() - 1 from wrapping round to a huge number.
  auto pos = [&] { return std::uniform_int_distribution<std::size_t>(0, s.empty() ? 0 : s.size() - 1)(rng); };
  const int n = std::uniform_int_distribution<int>(1, 4)(rng);
  // Applies one to four changes, but stops once a cut has left nothing, since an empty text has no
  // character to change.
  for (int i = 0; i < n && !s.empty(); ++i) {
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0:
        s[pos()] = static_cast<char>(rng());
        break;
      case 1: {
        const std::size_t p = pos();
        // A cut that would run past the end stops at the end; erase limits the length itself.
        s.erase(p, std::uniform_int_distribution<std::size_t>(1, 64)(rng));
        break;
      }
      case 2: {
        const std::size_t p = pos();
        // substr makes a copy before the insertion, so the piece may go back into the middle of
        // itself. It is shortened when fewer characters are left than were drawn.
        s.insert(pos(), s.substr(p, std::uniform_int_distribution<std::size_t>(1, 200)(rng)));
        break;
      }
      default:
        s.insert(pos(), pedacos[rng() % std::size(pedacos)]);
    }
  }
  return s;
}

// ler gives the notes read, one after the other.
template <class F>
void Rodar(const std::string& base, unsigned semente, F&& ler, int aRodadas = kRodadas) {
  // The seed is fixed, so with the same standard library the rounds repeat, and the round number
  // in a failure leads back to its text.
  std::mt19937 rng(semente);
  for (int i = 0; i < aRodadas; ++i) {
    // Each round starts again from the good text. Changes don't pile up, so the input stays close
    // enough to a real one to get past the first checks.
    const std::string texto = Mutar(base, rng);
    std::string lote;
    try {
      lote = ler(texto);
    } catch (const std::exception&) {
      continue;  // refusing is fine
    }
    // The notes come one after the other without a common root, so they are wrapped in one to be
    // parsed. An empty result parses as well, but holds no infNFe and so fails the expectation
    // below: a reader has to refuse or give a note.
    test::DocPtr doc = test::ParseXml("<lote>" + lote + "</lote>");
    EXPECT_TRUE(doc && test::AcharInfNFe(xmlDocGetRootElement(doc.get())))
        << "round " << i << " gave: " << lote.substr(0, 300);
  }
}

TEST(Fuzz, XmlReader) {
  // The two inputs are in different layouts, so each is read with its own schema version: pl_008i2
  // for the first and pl_009 for the second.
  Rodar(ReadFileBytes(test::SharedFile("fixtures/answers/2017protocoled.xml")), 1,
        [](const std::string& t) { return test::Ler(t, TVersaoEsquema::pl_008i2)->LoteNFe().Text(); });
  Rodar(ReadFileBytes(test::SharedFile("fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml")),
        2, [](const std::string& t) { return test::Ler(t, TVersaoEsquema::pl_009)->LoteNFe().Text(); });
}

TEST(Fuzz, RecReader) {
  const std::string dic = test::DicionarioDe(TVersaoEsquema::pl_009);
  Rodar(
      ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt")), 3,
      [&](const std::string& t) {
        // A new reader in each round: a refusal halfway through a text can't influence the next
        // one, and a failure depends on that round's text alone.
        TkroNFeRecToDs rec;
        rec.SetVersaoEsquema(TVersaoEsquema::pl_009);
        rec.SetXMLDicionario(dic);
        rec.SetTXT(t);
        return rec.ConverterXML();
      },
      kRodadas / 3);  // a REC note is slow to look up under the sanitizer
}

TEST(Fuzz, LegacyRecReader) {
  const std::string dic = test::SourceDir() + "Templates/vm30/Conversor/NFeDataSets.xml";
  // The same base text as in RecReader, but with seed 5 in place of 3, so the changes are
  // different ones.
  Rodar(ReadFileBytes(test::SharedFile("fixtures/txt/nfe_4.00_local_01.txt")), 5, [&](const std::string& t) {
    TkroNFeConvRecDataSet rec;
    rec.SetVersaoEsquema(TVersaoEsquema::pl_005f);
    rec.SetXMLDicionario(dic);
    rec.SetTexto(t);
    return rec.ConverterXML();
  });
}

TEST(Fuzz, Tx2Reader) {
  // Built from the fields of a good note, so that the commands and the values are both there to be
  // damaged.
  std::string base = "INCLUIR\r\n";
  for (const auto& [nome, valor] : test::NotaBase(TVersaoEsquema::pl_009))
    base += nome + "=" + valor + "\r\n";
  base += "INCLUIRITEM\r\n";
  for (const auto& [nome, valor] : test::ItemBase(TVersaoEsquema::pl_009))
    base += nome + "=" + valor + "\r\n";
  // The item is saved before the VOL part is opened, and the part is closed before the note is.
  // "INCLUIRPARTE=VOL" is also one of the pieces Mutar inserts, so a part can turn up twice or in
  // the wrong place.
  base += "SALVARITEM\r\nINCLUIRPARTE=VOL\r\nqVol_X27=1\r\nSALVARPARTE=VOL\r\nSALVAR\r\n";
  const std::string dic = test::DicionarioDe(TVersaoEsquema::pl_009);
  Rodar(base, 4, [&](const std::string& t) {
    TkroNFeConvTXTDataSet tx2;
    tx2.SetVersaoEsquema(TVersaoEsquema::pl_009);
    tx2.SetXMLDicionario(dic);
    tx2.SetTexto(t);
    return tx2.Converter();
  });
}

}  // namespace
}  // namespace kro
