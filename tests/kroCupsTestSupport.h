// The private CUPS daemon of tests/peers/cups for the print road: one per
// test, on a free loopback port, named to libcups through CUPS_SERVER as a
// host would; its jobs and the PDFs of its queues are read back.
#pragma once

#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kroTestSupport.h"
#include "vexax/kroVexaXTestSupport.h"

namespace kro::test {

struct TCupsJob {
  int Id = 0;
  std::string Printer;  // the queue
  std::string Name;     // job-name
  int Copies = 0;
  std::string Sides;
  int State = 0;  // ipp_jstate_t
};

// Sets a variable of the environment for the life of the object.
class TEnvVar {
 public:
  TEnvVar(const char* aName, const std::optional<std::string>& aValue) : FName(aName) {
    if (const char* old = std::getenv(aName)) FOld = old;
    if (aValue)
      setenv(aName, aValue->c_str(), 1);
    else
      unsetenv(aName);
  }
  ~TEnvVar() {
    if (FOld)
      setenv(FName.c_str(), FOld->c_str(), 1);
    else
      unsetenv(FName.c_str());
  }
  TEnvVar(const TEnvVar&) = delete;
  TEnvVar& operator=(const TEnvVar&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// The peer of one test, under aTestDir/cups, and the environment a print
// there runs in: CUPS_SERVER names the peer, the machine's PRINTER and LPDEST
// are unset, and TMPDIR is aTestDir/tmp, so that a test sees what a print
// leaves behind. Everything is restored with the object.
class TCupsPeer {
 public:
  // aPrinters: "NAME", "NAME:stopped:REASON" or "NAME:rejecting:REASON"; each
  // a PDF queue, the first the server's default.
  TCupsPeer(const std::string& aTestDir, const std::vector<std::string>& aPrinters)
      : FDir(aTestDir + "cups"), FTmp(aTestDir + "tmp") {
    std::vector<std::string> args = {"--dir", FDir};
    for (const auto& p : aPrinters) args.insert(args.end(), {"--printer", p});
    FPeer = std::make_unique<TPeer>("cups/cups_peer.py", args, 20000);
    std::filesystem::create_directories(FTmp);
    FEnv.emplace_back("CUPS_SERVER", Server());
    FEnv.emplace_back("PRINTER", std::nullopt);
    FEnv.emplace_back("LPDEST", std::nullopt);
    FEnv.emplace_back("TMPDIR", FTmp);
  }

  bool TemporaryFilesLeft() const { return !std::filesystem::is_empty(FTmp); }

  std::string Server() const { return "127.0.0.1:" + std::to_string(FPeer->Port()); }

  // Every job of the server, in the order they came.
  std::vector<TCupsJob> Jobs() const {
    std::vector<TCupsJob> jobs;
    http_t* http = httpConnect2("127.0.0.1", FPeer->Port(), nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                10000, nullptr);
    if (!http) return jobs;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const kWanted[] = {"job-id", "job-name",  "copies",
                                          "sides",  "job-state", "job-printer-uri"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr, kWanted);
    ipp_t* answer = cupsDoRequest(http, request, "/");
    TCupsJob job;
    auto flush = [&] {
      if (job.Id) jobs.push_back(job);
      job = {};
    };
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
      const char* name = ippGetName(a);
      if (!name) {
        flush();
        continue;
      }
      const std::string n = name;
      if (n == "job-id") job.Id = ippGetInteger(a, 0);
      if (n == "job-state") job.State = ippGetInteger(a, 0);
      if (n == "copies") job.Copies = ippGetInteger(a, 0);
      if (n == "job-name") job.Name = ippGetString(a, 0, nullptr);
      if (n == "sides") job.Sides = ippGetString(a, 0, nullptr);
      if (n == "job-printer-uri") {
        const std::string uri = ippGetString(a, 0, nullptr);
        job.Printer = uri.substr(uri.rfind('/') + 1);
      }
    }
    flush();
    ippDelete(answer);
    httpClose(http);
    std::sort(jobs.begin(), jobs.end(), [](const auto& x, const auto& y) { return x.Id < y.Id; });
    return jobs;
  }

  // The PDF the queue made of the job, once the job is done; empty when it
  // ended otherwise or not in time.
  std::string WaitPdf(const TCupsJob& aJob, double aSeconds = 120) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(aSeconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& j : Jobs()) {
        if (j.Id != aJob.Id) continue;
        if (j.State == IPP_JSTATE_COMPLETED) return PdfOf(aJob);
        if (j.State > IPP_JSTATE_COMPLETED || j.State == IPP_JSTATE_STOPPED) return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  // cups-pdf names its file after the title and "job_<id>".
  std::string PdfOf(const TCupsJob& aJob) const {
    namespace fs = std::filesystem;
    const std::string mark = "job_" + std::to_string(aJob.Id) + ".pdf";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(FDir + "/out/" + aJob.Printer, ec)) {
      const std::string f = e.path().filename().string();
      if (f.size() > mark.size() && f.compare(f.size() - mark.size(), mark.size(), mark) == 0 &&
          !std::isdigit(static_cast<unsigned char>(f[f.size() - mark.size() - 1])))
        return e.path().string();
    }
    return {};
  }

 private:
  std::string FDir, FTmp;
  std::unique_ptr<TPeer> FPeer;
  std::list<TEnvVar> FEnv;
};

// The text of a PDF without blanks: a key reads the same grouped or not.
inline std::string PdfTextWithoutBlanks(const std::string& aPdf) {
  std::string r;
  for (char c : RunCommand("pdftotext " + Quote(aPdf) + " - 2>/dev/null").Output)
    if (!std::isspace(static_cast<unsigned char>(c))) r += c;
  return r;
}

// A server that takes the connection and never answers.
class TSilentServer {
 public:
  TSilentServer() {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(FFd, 8) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("silent server");
    FPort = ntohs(a.sin_port);
  }
  ~TSilentServer() { ::close(FFd); }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;
  int Port() const { return FPort; }

 private:
  int FFd = -1;
  int FPort = 0;
};

// A loopback port nothing listens on.
inline int ClosedPort() {
  TSilentServer s;
  return s.Port();
}

}  // namespace kro::test
