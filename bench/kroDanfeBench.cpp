// DANFE PDFs of a note of 1, 21 and 41 items, printed through the shipped
// portrait model, against writing the same note's XML from its datasets.
// Reported: PDFs and pages per second, notes written per second and the ratio
// of the two rates, measured in one run on one thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "danfe/kroNFeDanfeComponente.h"
#include "kroBenchNota.h"

namespace kro {
namespace {

void BM_DanfePdfAgainstWritingTheNote(benchmark::State& state) {
  const int itens = static_cast<int>(state.range(0));
  TkroNFeDataSets ds;
  bench::PreencherNota(ds, itens);
  TkroNFeCustomDataSet& doc = ds.ActiveDSVersao();
  std::string infNFe = doc.ConverterAuto();
  const std::string xml = infNFe.rfind("<NFe", 0) == 0
                              ? infNFe
                              : "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + infNFe + "</NFe>";
  const std::string pdf = (std::filesystem::temp_directory_path() / "kro-danfe-bench.pdf").string();
  TkroNFeDanfeVexa danfe;
  danfe.SetVersao(TVersaoManual::vm60);
  // A note never sent: printed as a preview, without the protocol checks.
  const std::string params =
      "ModeloRetrato=" + std::string(KRO_SOURCE_DIR) +
      "/Templates/vm50a/Danfe/retrato.rtm\r\nValidarRegrasNegocio=0\r\nSalvarComo=" + pdf + "\r\n";
  danfe.SetXML(xml);
  danfe.SetParams(params);
  try {
    danfe.Exportar();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }

  using Clock = std::chrono::steady_clock;
  Clock::duration danfeTime{}, xmlTime{};
  std::int64_t notas = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    danfe.SetParams(params);  // the target is used once per verb
    danfe.Exportar();
    auto t1 = Clock::now();
    std::string a = doc.ConverterAuto();
    auto t2 = Clock::now();
    danfeTime += t1 - t0;
    xmlTime += t2 - t1;
    benchmark::DoNotOptimize(a.data());
    ++notas;
  }
  const double paginas = itens <= 27 ? 1 : 2;  // rows of the portrait model: 27, then 73
  const double danfeSeconds = std::chrono::duration<double>(danfeTime).count();
  const double xmlSeconds = std::chrono::duration<double>(xmlTime).count();
  state.counters["danfe_pdfs_per_s"] = static_cast<double>(notas) / danfeSeconds;
  state.counters["danfe_pages_per_s"] = paginas * static_cast<double>(notas) / danfeSeconds;
  state.counters["xml_notes_per_s"] = static_cast<double>(notas) / xmlSeconds;
  state.counters["danfe_over_xml_rate"] = xmlSeconds / danfeSeconds;
  std::filesystem::remove(pdf);
}
BENCHMARK(BM_DanfePdfAgainstWritingTheNote)->Arg(1)->Arg(21)->Arg(41)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
