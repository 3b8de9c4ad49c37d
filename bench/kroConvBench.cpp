// The converters against writing the same note. RecToXml: a published REC
// note of layout 3.10 and one of 4.00, grown to 41 and 990 items, converted
// to XML through the converter facade, against Salvar of the converted
// datasets; "conv_over_salvar" is the ratio of their times and
// "per_item_over_41" the cost per item over that of the 41-item note of the
// same layout, both measured in one run. XmlToDatasets: a published note
// grown to 41 items read into the datasets and written again (XML to datasets
// to XML), against libxml2 parsing the same text.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "datasets/kroNFeConvRecDataSet.h"
#include "datasets/kroNFeConvXmlToDataset.h"
#include "datasets/kroNFeConverter.h"
#include "datasets/kroNFeDataSets.h"
#include "platform/vcl/kroVclClasses.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

constexpr int kItens = 41;

std::string Amostra(const std::string& aNome) {
  return ReadFileBytes(std::string(KRO_SHARED_DIR_DEFAULT) + "/fixtures/" + aNome);
}

// The sample with its first item repeated up to kItens, each numbered.
std::string Nota41() {
  std::string xml = Amostra("nfe/26180875335849000115550010000016871192213331-nfe.xml");
  const std::size_t inicio = xml.find("<det ");
  const std::size_t fimPrimeiro = xml.find("</det>", inicio) + 6;
  const std::size_t fim = xml.rfind("</det>") + 6;
  const std::string det = xml.substr(inicio, fimPrimeiro - inicio);
  const std::string numero = "nItem=\"1\"";
  std::string itens;
  for (int i = 1; i <= kItens; ++i) {
    std::string d = det;
    d.replace(d.find(numero), numero.size(), "nItem=\"" + std::to_string(i) + "\"");
    itens += d;
  }
  return xml.replace(inicio, fim - inicio, itens);
}

// Seconds of this thread's processor time: on a shared machine the ratios
// do not take in the time other programs hold the processor.
double Processador() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double PorSegundo(F&& f, double aSegundos = 0.3) {
  int n = 0;
  const double inicio = Processador();
  double passou = 0;
  while (passou < aSegundos) {
    f();
    ++n;
    passou = Processador() - inicio;
  }
  return n / passou;
}

double Mediana(std::vector<double> aValores) {
  std::sort(aValores.begin(), aValores.end());
  return aValores.empty() ? 0 : aValores[aValores.size() / 2];
}

// Rates of two sides measured in alternating rounds, and their medians: a
// moment in which the shared machine slows one side moves the ratio little.
struct TRodadas {
  double A = 0, B = 0, BSobreA = 0;  // medians of A's rate, B's rate, B's rate over A's
};

template <class FA, class FB>
TRodadas Rodadas(FA&& aA, FB&& aB) {
  constexpr int kRodadas = 7;
  std::vector<double> a, b, razoes;
  for (int r = 0; r < kRodadas; ++r) {
    a.push_back(PorSegundo(aA, 0.1));
    b.push_back(PorSegundo(aB, 0.1));
    razoes.push_back(b.back() / a.back());
  }
  return {Mediana(a), Mediana(b), Mediana(razoes)};
}

void BM_XmlToDatasetsToXmlAgainstLibxml2Parse(benchmark::State& state) {
  const std::string xml = Nota41();
  const std::string dicionario = std::string(KRO_SOURCE_DIR) + "/Templates/vm60/Conversor/NFeDataSets.xml";
  auto ida = [&] {
    TkroNFeConvXmlToDataset c;
    c.SetVersaoEsquema(TVersaoEsquema::pl_009);
    c.SetXmlDicionario(dicionario);
    c.SetXml(xml);
    auto ds = c.ConvertDataset();
    benchmark::DoNotOptimize(ds->LoteNFe()[0].size());
  };
  auto parse = [&] {
    xmlDocPtr doc =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nota.xml", nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  };
  TRodadas r;
  for (auto _ : state) r = Rodadas(ida, parse);
  state.counters["roundtrip_notes_per_s"] = r.A;
  state.counters["libxml2_parses_per_s"] = r.B;
  state.counters["libxml2_parse_over_roundtrip"] = r.BSobreA;
}
BENCHMARK(BM_XmlToDatasetsToXmlAgainstLibxml2Parse)->Iterations(1)->Unit(benchmark::kMillisecond);

struct TLayoutRec {
  const char* Amostra;
  TVersaoEsquema Esquema;
  const char* Templates;
};

// 3.10: the one-item sample; 4.00: the four-item sample, its payment line
// given a card brand and integration type the dictionary allows.
TLayoutRec LayoutRec(int aLayout) {
  return aLayout == 310 ? TLayoutRec{"txt/NFe.txt", TVersaoEsquema::pl_008i2, "/Templates/vm50a/"}
                        : TLayoutRec{"txt/nfe_4.00_local_01.txt", TVersaoEsquema::pl_009, "/Templates/vm60/"};
}

// The sample's first item (from its "H" line to the next "H" or "W" line)
// repeated aItens times in place of its items, each numbered.
std::string NotaRec(int aLayout, int aItens) {
  TStringList linhas;
  linhas.SetText(Amostra(LayoutRec(aLayout).Amostra));
  std::string antes, item, depois;
  int parte = 0;  // 0 before the items, 1 the first item, 2 its other items, 3 after them
  for (const std::string& linha : linhas) {
    const bool h = linha.rfind("H|", 0) == 0, w = linha.rfind("W|", 0) == 0;
    if (h) parte = parte == 0 ? 1 : 2;
    if (w) parte = 3;
    const std::string l = (linha.rfind("YA|", 0) == 0 ? "YA|0|01|116.39|" : linha) + "\r\n";
    if (parte == 0) antes += l;
    if (parte == 1) item += l;
    if (parte == 3) depois += l;
  }
  std::string itens;
  for (int i = 1; i <= aItens; ++i) itens += "H|" + std::to_string(i) + item.substr(item.find('|', 2));
  return antes + itens + depois;
}

void BM_RecToXmlAgainstSalvar(benchmark::State& state) {
  static std::map<int, double> porItemEm41;
  const int layout = static_cast<int>(state.range(0));
  const int itens = static_cast<int>(state.range(1));
  const TLayoutRec l = LayoutRec(layout);
  const std::string texto = NotaRec(layout, itens);
  const std::string templates = std::string(KRO_SOURCE_DIR) + l.Templates;

  TkroNFeConverter conversor;
  conversor.SetDiretorioTemplates(templates);
  auto converter = [&] {
    benchmark::DoNotOptimize(
        conversor.ConvertTextToXml(texto, "", TLayoutConvKind::lkTXTRec, l.Esquema, false));
  };
  TkroNFeDataSets ds;
  ds.SetVersaoEsquema(l.Esquema);
  ds.SetXMLDicionario(templates + "Conversor/NFeDataSets.xml");
  TkroNFeRecToDs rec;
  rec.SetTXT(texto);
  rec.Converter(ds);
  auto salvar = [&] {
    ds.LoteNFe().Clear();
    ds.Salvar();
    benchmark::DoNotOptimize(ds.LoteNFe()[0].size());
  };

  TRodadas r;
  for (auto _ : state) r = Rodadas(converter, salvar);
  const double conversoes = r.A, salvamentos = r.B;
  const double porItem = 1e6 / conversoes / itens;
  if (itens == kItens) porItemEm41[layout] = porItem;
  state.counters["conv_us"] = 1e6 / conversoes;
  state.counters["salvar_us"] = 1e6 / salvamentos;
  state.counters["conv_over_salvar"] = r.BSobreA;
  state.counters["us_per_item"] = porItem;
  if (porItemEm41.count(layout)) state.counters["per_item_over_41"] = porItem / porItemEm41[layout];
}
BENCHMARK(BM_RecToXmlAgainstSalvar)
    ->ArgNames({"layout", "itens"})
    ->Args({310, kItens})
    ->Args({310, 990})
    ->Args({400, kItens})
    ->Args({400, 990})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
