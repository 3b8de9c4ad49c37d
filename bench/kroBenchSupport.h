// What the benchmarks share: the yardstick every signing figure is a ratio to.
#pragma once

#include <chrono>
#include <string>

#include <openssl/evp.h>

namespace kro::bench {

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

}  // namespace kro::bench
