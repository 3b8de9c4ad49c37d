// The local part of the road, per note: the example's sale entered into
// TkroNFeDataSets and written (Salvar), signed (AssinarNota of TkroNFe) and
// validated against the official schema. "ratio" is notes per second over
// OpenSSL RSA-2048 SHA-1 signatures per second, both measured in this run.
// With more than one thread every thread has its own instances and measures
// its own signatures at the same time; the notes and signatures per second are
// the sums over the threads, the ratio their mean.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <openssl/evp.h>

#include "bench/kroBenchSupport.h"
#include "datasets/kroNFeDataSets.h"
#include "examples/kroNFeEmissorVenda.h"
#include "foundation/kroNFeConsts.h"
#include "nfe/kroNFe.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaUtils.h"

namespace {

using kro::bench::RsaSignaturesPerSecond;
using kro::bench::SharedDir;

void BM_LocalRoad(benchmark::State& state) {
  const kro::bench::TIssuer& s = kro::bench::Issuer();
  const std::string esquema = SharedDir() + "schemas/PL_009_V4/nfe_v4.00.xsd";
  kro::TkroNFe nfe;
  kro::bench::SetUpIssuer(nfe, s.Dir + "t" + std::to_string(state.thread_index()) + "/");
  kro::IkroVexaUtils& utils = *nfe.GetVexaUtils();
  kro::TkroNFeDataSets ds;
  ds.SetXMLDicionario(kro::bench::Dicionario());
  kro::exemplo::TVenda venda;
  venda.CNPJEmitente = kro::bench::TIssuer::CNPJ;
  venda.Emissao = kro::Now().AtOffset(std::chrono::minutes(-180));

  auto road = [&](int aNumero) {
    venda.Numero = std::to_string(aNumero);
    ds.LoteNFe().Clear();
    kro::exemplo::PreencherVenda(ds, venda);
    ds.Salvar();
    std::string assinada = nfe.AssinarNota(ds.LoteNFe().Text());
    if (!utils.ValidateSchema(assinada, kro::NFeNamespace, esquema)) {
      state.SkipWithError(("invalid note: " + utils.ValidatorErrors()).c_str());
      return false;
    }
    return true;
  };
  if (!road(1)) return;  // opens the certificate and compiles the schema once

  const double rsaPerSecond = RsaSignaturesPerSecond(s.Key);
  int numero = 2;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!road(numero++)) break;
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double notesPerSecond = static_cast<double>(state.iterations()) / elapsed.count();
  state.counters["notes_per_s"] = notesPerSecond;
  state.counters["rsa_per_s"] = rsaPerSecond;
  state.counters["ratio"] =
      benchmark::Counter(notesPerSecond / rsaPerSecond, benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_LocalRoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalRoad)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));

}  // namespace

int main(int argc, char** argv) { return kro::bench::RunBenchmarks(argc, argv); }
