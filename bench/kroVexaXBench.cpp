// Signing the sample notes, as a ratio to the bare RSA-2048 SHA-1 signature
// that each note needs: "ratio" is notes signed per second over OpenSSL
// signatures per second, both measured in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "bench/kroBenchSupport.h"
#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaX.h"

namespace {

using kro::bench::SharedDir;

struct TSetup {
  EVP_PKEY* Key = nullptr;
  std::string P12;
  std::vector<std::pair<std::string, std::string>> Notes;  // xml, id
};

// A key and a self-signed certificate made in memory, kept as PKCS#12.
const TSetup& Setup() {
  static TSetup setup = [] {
    TSetup s;
    s.P12 = kro::bench::Issuer().P12;
    s.Key = kro::bench::Issuer().Key;
    for (const auto& entry : std::filesystem::directory_iterator(SharedDir() + "fixtures/nfe")) {
      std::string xml = kro::ReadFileBytes(entry.path().string());
      size_t a = xml.find("<NFe"), b = xml.find("</NFe>") + 6;
      std::string nfe = xml.substr(a, b - a);
      size_t sa = nfe.find("<Signature"), sb = nfe.find("</Signature>");
      if (sa != std::string::npos) nfe.erase(sa, sb + 12 - sa);
      size_t id = nfe.find("Id=\"") + 4;
      s.Notes.emplace_back(nfe, nfe.substr(id, nfe.find('"', id) - id));
    }
    return s;
  }();
  return setup;
}

using kro::bench::RsaSignaturesPerSecond;

void BM_SignNotes(benchmark::State& state) {
  const TSetup& s = Setup();
  auto vexa = kro::CreateVexaX();
  auto& signer = vexa->SignerSettings();
  signer.SetCertificateType(kro::TCertificadoKind::ckFile);
  signer.SetCertificatePath(s.P12);
  signer.SetCertificatePassword("bench");
  signer.SetXmlElement("infNFe");
  vexa->SignXmlById(s.Notes[0].first, s.Notes[0].second);  // opens the certificate once

  const double rsaPerSecond = RsaSignaturesPerSecond(s.Key);
  size_t i = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto& note = s.Notes[i++ % s.Notes.size()];
    benchmark::DoNotOptimize(vexa->SignXmlById(note.first, note.second));
  }
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double notesPerSecond = static_cast<double>(state.iterations()) / elapsed.count();
  state.counters["notes_per_s"] = notesPerSecond;
  state.counters["rsa_per_s"] = rsaPerSecond;
  state.counters["ratio"] = notesPerSecond / rsaPerSecond;
}
BENCHMARK(BM_SignNotes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return kro::bench::RunBenchmarks(argc, argv); }
