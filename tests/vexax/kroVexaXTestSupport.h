// Test PKI made with the openssl command, and the loopback peers of
// tests/peers started on a free port.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kroTestSupport.h"
#include "platform/vcl/kroVclSysUtils.h"

extern char** environ;

namespace kro::test {

// Certificates shared by the tests of one build: made once, under a lock,
// since each test runs in its own process.
//   ca.pem            the test CA that the peers and the signature checks trust
//   server.pem/.key   localhost and 127.0.0.1, signed by the CA
//   client.pem/.key   "EMPRESA TESTE LTDA:12345678000195", signed by the CA
//   client.p12        client key and certificate, password "senha123"
//   legacy.p12        as client.p12, with the RC2/3DES encryption older systems write
//   nokey.p12         the client certificate alone, password "senha123"
//   other-ca.pem      a CA nobody trusts, and other-server.pem/.key signed by it
//   second.pem        "SEGUNDA EMPRESA LTDA:98765432000198", certificate and key in one PEM
class TTestPki {
 public:
  static const TTestPki& Get() {
    static TTestPki pki;
    return pki;
  }
  std::string File(const std::string& aName) const { return FDir + aName; }
  const std::string& Dir() const { return FDir; }
  static constexpr const char* kClientCN = "EMPRESA TESTE LTDA:12345678000195";
  static constexpr const char* kSecondCN = "SEGUNDA EMPRESA LTDA:98765432000198";
  static constexpr const char* kPassword = "senha123";

 private:
  TTestPki() {
    FDir = std::string(KRO_BUILD_DIR) + "/vexax-test-pki-v2/";
    std::filesystem::create_directories(FDir);
    int lock = ::open((FDir + ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    ::flock(lock, LOCK_EX);
    if (!FileExists(FDir + ".done")) Make();
    ::flock(lock, LOCK_UN);
    ::close(lock);
  }

  void Sh(const std::string& cmd) {
    auto r = RunCommand("cd " + Quote(FDir) + " && " + cmd);
    if (r.Exit != 0) throw std::runtime_error("openssl failed: " + cmd + "\n" + r.Output);
  }

  void Make() {
    WriteFileBytes(
        FDir + "ca.cnf",
        "[server]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
        "[client]\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation,keyEncipherment\n"
        "extendedKeyUsage=clientAuth,emailProtection\n");
    for (std::string ca : {"ca", "other-ca"})
      Sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + ca + ".key -out " + ca +
         ".pem -days 3650 -subj '/C=BR/O=kroNFe Teste/CN=" + ca + " kroNFe'");
    auto issue = [&](const std::string& name, const std::string& subject, const std::string& ca,
                     const std::string& ext) {
      Sh("openssl req -newkey rsa:2048 -nodes -keyout " + name + ".key -out " + name + ".csr -subj " +
         Quote(subject));
      Sh("openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
         ".key -CAcreateserial -out " + name + ".pem -days 3650 -extfile ca.cnf -extensions " + ext);
    };
    issue("server", "/C=BR/O=kroNFe Teste/CN=localhost", "ca", "server");
    issue("other-server", "/C=BR/O=kroNFe Teste/CN=localhost", "other-ca", "server");
    issue("client", std::string("/C=BR/O=ICP-Brasil/OU=Teste/CN=") + kClientCN, "ca", "client");
    issue("second", std::string("/C=BR/O=ICP-Brasil/CN=") + kSecondCN, "ca", "client");
    Sh("cat second.key >> second.pem");
    Sh(std::string("openssl pkcs12 -export -in client.pem -inkey client.key -out client.p12 -passout pass:") +
       kPassword);
    Sh(std::string(
           "openssl pkcs12 -export -legacy -in client.pem -inkey client.key -out legacy.p12 -passout pass:") +
       kPassword);
    Sh(std::string("openssl pkcs12 -export -nokeys -in client.pem -out nokey.p12 -passout pass:") +
       kPassword);
    Sh("openssl pkcs8 -topk8 -nocrypt -in client.key -out client.pk8");
    WriteFileBytes(FDir + ".done", "");
  }

  std::string FDir;
};

// A peer of tests/peers, run by /usr/bin/python3; it prints its port first and
// ends when its stdin closes, within aStopMillis (then it is killed).
class TPeer {
 public:
  TPeer(const std::string& aScript, const std::vector<std::string>& aArgs, int aStopMillis = 1000)
      : FStopMillis(aStopMillis) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> argv = {"/usr/bin/python3", SourceDir() + "tests/peers/" + aScript};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    if (posix_spawn(&FPid, cargv[0], &fa, nullptr, cargv.data(), environ) != 0)
      throw std::runtime_error("spawn " + aScript);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    FStdin = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    FPort = std::atoi(line.c_str());
    if (FPort <= 0) {
      Stop();
      throw std::runtime_error("peer " + aScript + " did not start");
    }
  }
  ~TPeer() { Stop(); }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  int Port() const { return FPort; }

  void Stop() {
    if (FStdin >= 0) ::close(FStdin);
    FStdin = -1;
    if (FPid > 0) {
      for (int i = 0; i < FStopMillis / 20; ++i) {
        if (::waitpid(FPid, nullptr, WNOHANG) == FPid) {
          FPid = -1;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
      FPid = -1;
    }
  }

 private:
  pid_t FPid = -1;
  int FStdin = -1;
  int FPort = 0;
  int FStopMillis;
};

// A record of a peer: "key=value" lines, a key may repeat.
class TPeerRecord {
 public:
  explicit TPeerRecord(const std::string& aFile) {
    for (const auto& line : SplitAny(ReadFileBytes(aFile), "\n")) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) FValues.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
  }
  std::string Get(const std::string& aKey) const {
    auto it = FValues.find(aKey);
    return it == FValues.end() ? std::string() : it->second;
  }
  std::vector<std::string> All(const std::string& aKey) const {
    std::vector<std::string> out;
    for (auto [it, end] = FValues.equal_range(aKey); it != end; ++it) out.push_back(it->second);
    return out;
  }

 private:
  std::multimap<std::string, std::string> FValues;
};

// Waits up to aSeconds for a file that a peer writes last.
inline bool WaitForFile(const std::string& aFile, double aSeconds = 10) {
  auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(aSeconds * 1000));
  while (!FileExists(aFile)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The NFe element of a fixture note without its Signature, bytes unchanged.
inline std::string UnsignedNFe(const std::string& aFixture) {
  std::string xml = ReadFileBytes(SharedFile("fixtures/nfe/" + aFixture));
  size_t start = xml.find("<NFe");
  size_t end = xml.find("</NFe>");
  std::string nfe = xml.substr(start, end + 6 - start);
  size_t s = nfe.find("<Signature");
  size_t e = nfe.find("</Signature>");
  if (s != std::string::npos) nfe.erase(s, e + 12 - s);
  return nfe;
}

}  // namespace kro::test
