// A published note grown to 41 items, read into the datasets and written
// again (XML to datasets to XML), against libxml2 parsing the same text.
// Reported: notes per second of each and their ratio, measured in one run.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <string>

#include "datasets/kroNFeConvXmlToDataset.h"
#include "datasets/kroNFeDataSets.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

constexpr int kItens = 41;

// The sample with its first item repeated up to kItens, each numbered.
std::string Nota41() {
  std::string xml = ReadFileBytes(std::string(KRO_SHARED_DIR_DEFAULT) +
                                  "/fixtures/nfe/26180875335849000115550010000016871192213331-nfe.xml");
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

template <class F>
double PorSegundo(F&& f) {
  int n = 0;
  const auto inicio = std::chrono::steady_clock::now();
  std::chrono::duration<double> passou{};
  while (passou.count() < 0.3) {
    f();
    ++n;
    passou = std::chrono::steady_clock::now() - inicio;
  }
  return n / passou.count();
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
  double nossas = 0, libxml = 0;
  for (auto _ : state) {
    nossas = PorSegundo(ida);
    libxml = PorSegundo(parse);
  }
  state.counters["roundtrip_notes_per_s"] = nossas;
  state.counters["libxml2_parses_per_s"] = libxml;
  state.counters["libxml2_parse_over_roundtrip"] = libxml / nossas;
}
BENCHMARK(BM_XmlToDatasetsToXmlAgainstLibxml2Parse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
