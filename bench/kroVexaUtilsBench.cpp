// XPath reading and schema validation of the utilities object on the largest
// sample note, each as a ratio to a plain libxml2 parse of the same text
// measured in the same loop (counter "x_parse": 1.0 = one parse).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/kroNFeConsts.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string gNote;
std::string gSchemas;
// Filled by Measure and printed by main. The library may call a benchmark several times while it
// settles the iteration count; each call overwrites the entry, so the last one stands.
std::map<std::string, double> gRatio;  // benchmark -> time / parse

std::string LargestNote() {
  const std::string dir = std::string(KRO_SHARED_DIR_DEFAULT) + "/fixtures/nfe";
  std::string best;
  std::uintmax_t size = 0;
  // The strict comparison keeps the first file found among equals, and files with another
  // extension are passed over.
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".xml" && e.file_size() > size)
      size = e.file_size(), best = e.path().string();
  return kro::ReadFileBytes(best);
}

// The yardstick for every ratio: it builds the whole tree and frees it again, so both costs count.
// XML_PARSE_NONET keeps network access out of the timing.
void PlainParse() {
  xmlDocPtr doc =
      xmlReadMemory(gNote.data(), static_cast<int>(gNote.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  benchmark::DoNotOptimize(doc);
  xmlFreeDoc(doc);
}

// Each iteration runs the body and then one plain parse, timed apart, so that
// both are measured under the same load; the reported time is the body's.
template <typename Body>
void Measure(benchmark::State& state, const char* name, Body body) {
  double bodyNs = 0, parseNs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    body();
    auto t1 = Clock::now();
    PlainParse();
    auto t2 = Clock::now();
    double b = std::chrono::duration<double, std::nano>(t1 - t0).count();
    bodyNs += b;
    parseNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    // The library expects seconds here, while the sums are in nanoseconds.
    state.SetIterationTime(b / 1e9);
  }
  // This is a ratio of sums, not a mean of ratios: bodies totalling 30 ms against parses totalling
  // 10 ms give 3.0, and one odd iteration weighs only by its own length.
  gRatio[name] = bodyNs / parseNs;
  state.counters["x_parse"] = bodyNs / parseNs;
}

// The parse measured against itself should come out close to 1; its distance from 1 shows the
// noise in the other ratios.
void BM_PlainLibxml2Parse(benchmark::State& state) { Measure(state, "plain libxml2 parse", PlainParse); }

void BM_XPathWithoutCache(benchmark::State& state) {
  Measure(state, "XPath, fresh object (no cache)", [] {
    // Constructed inside the body, so no iteration can reuse a document kept by an earlier one,
    // and the object's own construction is timed as well.
    kro::TkroVexaUtils u;
    std::string v;
    u.XPathSelectSingleNode(gNote, ".//vlx:ide/vlx:nNF", v, kro::NFeXPathNamespace, true);
    benchmark::DoNotOptimize(v);
  });
}

void BM_XPathWithCache(benchmark::State& state) {
  // Lives outside the body and is captured by reference, so whatever it keeps from one call serves
  // the next. The first lookup is not run beforehand and counts in the average.
  kro::TkroVexaUtils u;
  Measure(state, "XPath, cached document", [&] {
    std::string v;
    u.XPathSelectSingleNode(gNote, ".//vlx:ide/vlx:nNF", v, kro::NFeXPathNamespace, true);
    benchmark::DoNotOptimize(v);
  });
}

void BM_XPathItemsWithCache(benchmark::State& state) {
  kro::TkroVexaUtils u;
  Measure(state, "XPath items (node XML), cached", [&] {
    std::string v;
    u.XPathSelectNodes(gNote, ".//vlx:det", v, kro::NFeXPathNamespace, false);
    benchmark::DoNotOptimize(v);
  });
}

void BM_SchemaValidation(benchmark::State& state) {
  kro::TkroVexaUtils u;
  u.ValidateSchema(gNote, kro::NFeNamespace, gSchemas + "procNFe_v4.00.xsd");  // compiles once
  Measure(state, "schema validation (compiled schema)", [&] {
    benchmark::DoNotOptimize(u.ValidateSchema(gNote, kro::NFeNamespace, gSchemas + "procNFe_v4.00.xsd"));
  });
}

// Manual time is required for all of these: Measure reports only the body through
// SetIterationTime, and otherwise the printed time would include the parse.
BENCHMARK(BM_PlainLibxml2Parse)->UseManualTime();
BENCHMARK(BM_XPathWithoutCache)->UseManualTime();
BENCHMARK(BM_XPathWithCache)->UseManualTime();
BENCHMARK(BM_XPathItemsWithCache)->UseManualTime();
BENCHMARK(BM_SchemaValidation)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  // The note and the schema folder must be set before the benchmarks run, since their bodies read
  // these globals directly.
  gNote = LargestNote();
  gSchemas = std::string(KRO_SHARED_DIR_DEFAULT) + "/schemas/PL_009_V4/";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nnote of %zu bytes; times against one plain libxml2 parse of it:\n", gNote.size());
  // Lists only the benchmarks that ran, sorted by name because the map is ordered.
  for (const auto& [name, ratio] : gRatio) std::printf("  %-40s %8.3f x parse\n", name.c_str(), ratio);
  return 0;
}
