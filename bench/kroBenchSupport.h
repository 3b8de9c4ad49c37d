// What the benchmarks share: the yardstick every signing figure is a ratio to.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "nfe/kroNFe.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro::bench {

// The official schemas and samples: $KRO_SHARED, or the folder beside the clone.
inline std::string SharedDir() {
  if (const char* env = std::getenv("KRO_SHARED"); env && *env) return IncludeTrailingPathDelimiter(env);
  return IncludeTrailingPathDelimiter(KRO_SHARED_DIR_DEFAULT);
}

// Bare RSA-SHA1 signatures per second over a text the size of a SignedInfo.
inline double RsaSignaturesPerSecond(EVP_PKEY* aKey) {
  const std::string data(700, 'x');
  unsigned char sig[512];
  int count = 0;
  auto start = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed{};
  while (elapsed.count() < 0.3) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = sizeof sig;
    EVP_DigestSignInit(md, nullptr, EVP_sha1(), nullptr, aKey);
    EVP_DigestSign(md, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(md);
    ++count;
    elapsed = std::chrono::steady_clock::now() - start;
  }
  return count / elapsed.count();
}

// A fresh RSA-2048 key and a self-signed certificate named aCN, written to
// aP12File as PKCS#12 under aPassword; the key stays with the caller.
inline EVP_PKEY* MakeCertificate(const std::string& aP12File, const std::string& aCN, const char* aPassword) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(aCN.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  PKCS12* p12 = PKCS12_create(aPassword, nullptr, key, cert, nullptr, 0, 0, 0, 0, 0);
  FILE* f = std::fopen(aP12File.c_str(), "wb");
  i2d_PKCS12_fp(f, p12);
  std::fclose(f);
  PKCS12_free(p12);
  X509_free(cert);
  return key;
}

// The issuer the benchmarks sign as: a scratch folder (removed by the caller)
// with its key and a self-signed certificate naming its CNPJ, as PKCS#12.
struct TIssuer {
  static constexpr const char* CNPJ = "58716523000119";
  EVP_PKEY* Key = nullptr;
  std::string Dir;
  std::string P12;
};

inline const TIssuer& Issuer() {
  static const TIssuer issuer = [] {
    TIssuer s;
    s.Dir =
        (std::filesystem::temp_directory_path() / ("kro-bench-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(s.Dir);
    s.P12 = s.Dir + "emitente.p12";
    s.Key = MakeCertificate(s.P12, std::string("EMISSOR DE BANCADA:") + TIssuer::CNPJ, "bench");
    return s;
  }();
  return issuer;
}

// A component that signs as the issuer and logs under aPasta.
inline void SetUpIssuer(TkroNFe& aNFe, const std::string& aPasta) {
  ForceDirectories(aPasta);
  aNFe.SetCNPJ(TIssuer::CNPJ);
  aNFe.SetTipoCertificado(TCertificadoKind::ckFile);
  aNFe.SetCaminhoCertificado(Issuer().P12);
  aNFe.SetSenhaCertificado("bench");
  aNFe.SetDiagnosticMode(false);
  aNFe.SetDiretorioLog(aPasta + "Log/");
  aNFe.SetDiretorioLogErro(aPasta + "LogErro/");
}

inline std::string Dicionario() {
  return IncludeTrailingPathDelimiter(KRO_SOURCE_DIR) + "Templates/vm60/Conversor/NFeDataSets.xml";
}

// main() of a benchmark program that signs as the issuer: runs what is
// registered, then removes the issuer's scratch folder.
inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Issuer().Dir);
  return 0;
}

}  // namespace kro::bench
