// How the cost of a note grows with its items. FillAndWrite: the example's
// sale with 1, 41, 500 and 990 items (the most a note may have) entered into
// TkroNFeDataSets and written (Salvar); "us_per_item" is its time over the
// items, "over_1_item" that figure over the 1-item one of the same run, which
// stays near 1 while the cost is linear. SignWritten: AssinarNota of TkroNFe
// on such a note; "ratio" is notes per second over OpenSSL RSA-2048 SHA-1
// signatures per second, both measured in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/kroBenchSupport.h"
#include "datasets/kroNFeDataSets.h"
#include "examples/kroNFeEmissorVenda.h"
#include "nfe/kroNFe.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace {

kro::exemplo::TVenda Venda(int aItens) {
  kro::exemplo::TVenda venda;
  venda.CNPJEmitente = kro::bench::TIssuer::CNPJ;
  venda.Emissao = kro::Now().AtOffset(std::chrono::minutes(-180));
  venda.Itens = aItens;
  return venda;
}

void FillAndWrite(kro::TkroNFeDataSets& ds, const kro::exemplo::TVenda& aVenda) {
  ds.LoteNFe().Clear();
  kro::exemplo::PreencherVenda(ds, aVenda);
  ds.Salvar();
}

void BM_FillAndWrite(benchmark::State& state) {
  static double perItemAtOne = 0;
  const int itens = static_cast<int>(state.range(0));
  kro::TkroNFeDataSets ds;
  ds.SetXMLDicionario(kro::bench::Dicionario());
  const kro::exemplo::TVenda venda = Venda(itens);
  FillAndWrite(ds, venda);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) FillAndWrite(ds, venda);
  std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  const double perItem = elapsed.count() / static_cast<double>(state.iterations()) / itens;
  if (itens == 1) perItemAtOne = perItem;
  state.counters["us_per_item"] = perItem;
  if (perItemAtOne > 0) state.counters["over_1_item"] = perItem / perItemAtOne;
}
BENCHMARK(BM_FillAndWrite)->Arg(1)->Arg(41)->Arg(500)->Arg(990)->Unit(benchmark::kMillisecond);

void BM_SignWritten(benchmark::State& state) {
  const kro::bench::TIssuer& s = kro::bench::Issuer();
  kro::TkroNFe nfe;
  kro::bench::SetUpIssuer(nfe, s.Dir + "n" + std::to_string(state.range(0)) + "/");
  kro::TkroNFeDataSets ds;
  ds.SetXMLDicionario(kro::bench::Dicionario());
  FillAndWrite(ds, Venda(static_cast<int>(state.range(0))));
  const std::string nota = ds.LoteNFe().Text();
  benchmark::DoNotOptimize(nfe.AssinarNota(nota));  // opens the certificate once

  const double rsaPerSecond = kro::bench::RsaSignaturesPerSecond(s.Key);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(nfe.AssinarNota(nota));
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double notesPerSecond = static_cast<double>(state.iterations()) / elapsed.count();
  state.counters["notes_per_s"] = notesPerSecond;
  state.counters["rsa_per_s"] = rsaPerSecond;
  state.counters["ratio"] = notesPerSecond / rsaPerSecond;
}
BENCHMARK(BM_SignWritten)->Arg(1)->Arg(41)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return kro::bench::RunBenchmarks(argc, argv); }
