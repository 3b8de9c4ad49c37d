// DANFE PDFs of a note of 1, 41 and 990 items (the most a note may have),
// exported through the shipped portrait model, against writing the same note
// (Salvar of TkroNFeDataSets), each PDF of a note of another number,
// measured in one run on one thread, on the
// thread's processor time so that a busy machine moves the figures less.
// Reported: PDFs and pages per second, the slowest PDF's processor and wall
// time, the median PDF's processor time, notes written per second, the ratio
// of the two rates (the figure that does not move with the machine's speed)
// and the process's peak resident memory so far.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "danfe/kroNFeDanfeComponente.h"
#include "kroBenchNota.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

// Pages of a PDF as cairo writes it: one "/Type /Page" object per page.
int Paginas(const std::string& aPdf) {
  const std::string bytes = ReadFileBytes(aPdf);
  int count = 0;
  for (auto at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
    count += bytes.compare(at, 12, "/Type /Pages") != 0;
  return count;
}

double TempoCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double PicoMemoriaMb() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return static_cast<double>(uso.ru_maxrss) / 1024.0;
}

// The note with another number.
std::string OutroNumero(const std::string& aXml, std::int64_t aVez) {
  std::string xml = aXml;
  const std::string tag = "<nNF>";
  const auto at = xml.find(tag);
  const auto end = xml.find('<', at + tag.size());
  if (at != std::string::npos && end != std::string::npos)
    xml.replace(at + tag.size(), end - at - tag.size(), std::to_string(100000 + aVez));
  return xml;
}

void BM_DanfePdfAgainstWritingTheNote(benchmark::State& state) {
  const int itens = static_cast<int>(state.range(0));
  TkroNFeDataSets ds;
  bench::PreencherNota(ds, itens);
  const std::string infNFe = ds.LoteNFe().Strings(ds.LoteNFe().Count() - 1);
  const std::string xml = infNFe.rfind("<NFe", 0) == 0
                              ? infNFe
                              : "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + infNFe + "</NFe>";
  const std::string pdf =
      (std::filesystem::temp_directory_path() / ("kro-danfe-bench-" + std::to_string(::getpid()) + ".pdf"))
          .string();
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
  const int paginas = Paginas(pdf);

  using Clock = std::chrono::steady_clock;
  double danfeSeconds = 0, xmlSeconds = 0, slowestCpu = 0;
  std::vector<double> cpuPorPdf;
  Clock::duration slowestWall{};
  std::int64_t notas = 0;
  for (auto _ : state) {
    // Every PDF is of another note, as a host prints them: nothing learnt
    // from one text is found again for the next.
    state.PauseTiming();
    danfe.SetXML(OutroNumero(xml, notas));
    state.ResumeTiming();
    const auto w0 = Clock::now();
    const double t0 = TempoCpu();
    danfe.SetParams(params);  // the target is used once per verb
    danfe.Exportar();
    const double t1 = TempoCpu();
    const auto w1 = Clock::now();
    ds.LoteNFe().Clear();
    ds.Salvar();
    const double t2 = TempoCpu();
    danfeSeconds += t1 - t0;
    xmlSeconds += t2 - t1;
    slowestCpu = std::max(slowestCpu, t1 - t0);
    cpuPorPdf.push_back(t1 - t0);
    slowestWall = std::max(slowestWall, w1 - w0);
    ++notas;
  }
  state.counters["pages"] = paginas;
  state.counters["danfe_pdfs_per_s"] = static_cast<double>(notas) / danfeSeconds;
  state.counters["danfe_pages_per_s"] = paginas * static_cast<double>(notas) / danfeSeconds;
  state.counters["danfe_cpu_ms_slowest"] = slowestCpu * 1000;
  // The median PDF: a moment in which the shared machine slows one PDF moves it little.
  std::sort(cpuPorPdf.begin(), cpuPorPdf.end());
  if (!cpuPorPdf.empty()) state.counters["danfe_cpu_ms_median"] = cpuPorPdf[cpuPorPdf.size() / 2] * 1000;
  state.counters["danfe_wall_ms_slowest"] = std::chrono::duration<double, std::milli>(slowestWall).count();
  state.counters["salvar_notes_per_s"] = static_cast<double>(notas) / xmlSeconds;
  state.counters["danfe_over_salvar_rate"] = xmlSeconds / danfeSeconds;
  state.counters["peak_rss_mb"] = PicoMemoriaMb();
  std::filesystem::remove(pdf);
}
// At least a few seconds of each: the 990-item note then prints about ten PDFs.
BENCHMARK(BM_DanfePdfAgainstWritingTheNote)
    ->Arg(1)
    ->Arg(41)
    ->Arg(990)
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kro

BENCHMARK_MAIN();
