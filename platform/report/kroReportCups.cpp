// The spooler of the print verbs: CUPS, through libcups, on the server the
// environment names (CUPS_SERVER, IPP_PORT, client.conf).
#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/report/kroReport.h"
#include "platform/vcl/kroVclFormat.h"

namespace kro::report {

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds, for a job whose Timeout is zero or negative.
constexpr int kDefaultTimeoutMs = 60000;

// Owns the option array of one print call. It must not be copied, since each copy would free the
// same array.
struct TCupsOptions {
  int Count = 0;
  cups_option_t* Options = nullptr;
  ~TCupsOptions() { cupsFreeOptions(Count, Options); }
  void Add(const char* name, const std::string& value) {
    // cupsAddOption may move the array and returns the new count, so both members are updated
    // together.
    Count = cupsAddOption(name, value.c_str(), Count, &Options);
  }
};

struct THttpClose {
  void operator()(http_t* h) const { httpClose(h); }
};
struct TIppDelete {
  void operator()(ipp_t* i) const { ippDelete(i); }
};
using THttp = std::unique_ptr<http_t, THttpClose>;
using TIpp = std::unique_ptr<ipp_t, TIppDelete>;

// Waits are cut in short slices so that the whole job, however many
// exchanges it takes, ends by its deadline.
int KeepWaiting(http_t*, void* aDeadline) {
  // Called by libcups each time a 0.2 s slice passes without data: nonzero waits on, zero gives
  // up. With a Timeout of 1500 ms and a silent server, the check at about 1.4 s goes on and the
  // one at about 1.6 s stops.
  return TClock::now() < *static_cast<TClock::time_point*>(aDeadline);
}

// Reads the error of this thread's last libcups call, so it has to run before another call
// replaces it.
std::string LastCupsError() {
  const char* s = cupsLastErrorString();
  return s && *s ? s : ippErrorString(cupsLastError());
}

// Joins the values of an attribute with commas; an absent one gives an empty text. IPP writes
// "none" where there is nothing to tell, so "media-empty" and "none" together give just
// "media-empty".
std::string Attribute(ipp_t* aIpp, const char* aName) {
  ipp_attribute_t* a = ippFindAttribute(aIpp, aName, IPP_TAG_ZERO);
  if (!a) return {};
  std::string all;
  for (int i = 0; i < ippGetCount(a); ++i) {
    const char* v = ippGetString(a, i, nullptr);
    if (v && *v && std::strcmp(v, "none") != 0) all += (all.empty() ? "" : ", ") + std::string(v);
  }
  return all;
}

// One hand-over: the connection to the server and the deadline of the job.
class TCupsHandOver {
 public:
  // A failed connection throws nothing here: FHttp stays null and Print reports it, where the
  // printer's name is known.
  explicit TCupsHandOver(const TPrintJob& aJob)
      : FTimeout(aJob.Timeout > 0 ? aJob.Timeout : kDefaultTimeoutMs),
        FDeadline(TClock::now() + std::chrono::milliseconds(FTimeout)) {
    // libcups keeps the server it found first on each thread: read the
    // environment again, so that every job goes where the host points now.
    cupsSetServer(nullptr);
    const std::string host = cupsServer();
    // A local socket is named by its path, anything else by host and port.
    FServer = host.rfind('/', 0) == 0 ? host : host + ":" + std::to_string(ippPort());
    FHttp.reset(
        httpConnect2(host.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, FTimeout, nullptr));
    // FDeadline is passed by address, so this object has to stay where it is while the connection
    // lives.
    if (FHttp) httpSetTimeout(FHttp.get(), 0.2, KeepWaiting, &FDeadline);
  }

  void Print(const TPrintJob& aJob) {
    std::string printer = Trim(aJob.Printer);
    if (!FHttp) Unreached(printer.empty() ? "padrão" : printer);
    if (printer.empty()) {
      const char* fallback = cupsGetDefault2(FHttp.get());
      if (!fallback) {
        // A null default can also mean a silent server; the deadline tells the two apart.
        if (TimedOut()) Unreached("padrão");
        throw EkroReportException(
            Format("Nenhuma impressora informada e o servidor de impressão %s não indicou a padrão: %s",
                   {FServer, LastCupsError()}));
      }
      printer = fallback;
    }
    CheckPrinter(printer);
    TCupsOptions options;
    options.Add("copies", std::to_string(std::max(1, aJob.Copies)));
    options.Add("sides", aJob.Duplex == 1   ? "two-sided-long-edge"
                         : aJob.Duplex == 2 ? "two-sided-short-edge"
                                            : "one-sided");
    if (cupsPrintFile2(FHttp.get(), printer.c_str(), aJob.File.c_str(), aJob.Title.c_str(), options.Count,
                       options.Options) == 0)
      Refused(printer);
  }

 private:
  bool TimedOut() const { return TClock::now() >= FDeadline; }

  [[noreturn]] void Unreached(const std::string& aPrinter) const {
    const std::string reason = TimedOut() ? Format("nenhuma resposta em %d ms", {FTimeout}) : LastCupsError();
    throw EkroReportException(
        Format("A impressora %s não foi alcançada: o servidor de impressão %s não responde: %s",
               {aPrinter, FServer, reason}));
  }

  // A call cut off by KeepWaiting fails like a refused one, so the deadline is checked first and
  // an expired one is reported as an unreached server.
  [[noreturn]] void Refused(const std::string& aPrinter) const {
    if (TimedOut()) Unreached(aPrinter);
    throw EkroReportException(Format("A impressora %s recusou o relatório: %s", {aPrinter, LastCupsError()}));
  }

  // A job sent to a missing, stopped or refusing queue would be lost or wait
  // unseen: the queue's state comes first, with the reason its keeper gave.
  void CheckPrinter(const std::string& aPrinter) const {
    char uri[HTTP_MAX_URI];
    // The URI only names the queue inside the request, which travels over FHttp whatever host
    // stands here. Assembling it escapes the name: "Sala 2" becomes /printers/Sala%202.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", aPrinter.c_str());
    // Left as a raw pointer because cupsDoRequest frees the request; a TIpp would free it twice.
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const kWanted[] = {"printer-state", "printer-state-message", "printer-state-reasons",
                                          "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kWanted);
    TIpp answer(cupsDoRequest(FHttp.get(), request, "/"));
    // Taken before another libcups call can overwrite it.
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
      throw EkroReportException(Format("A impressora %s não existe no servidor de impressão %s: %s",
                                       {aPrinter, FServer, LastCupsError()}));
    // An answer can arrive and still carry an error status; the codes up to this one are the
    // successful ones.
    if (!answer || status > IPP_STATUS_OK_EVENTS_COMPLETE) Refused(aPrinter);
    std::string reason = Attribute(answer.get(), "printer-state-message");
    if (reason.empty()) reason = Attribute(answer.get(), "printer-state-reasons");
    ipp_attribute_t* state = ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM);
    // Only a stopped state is turned away here: an idle or busy queue passes, and so does one
    // whose state is absent from the answer.
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED)
      throw EkroReportException(Format("A impressora %s está parada: %s", {aPrinter, reason}));
    ipp_attribute_t* accepting = ippFindAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0))
      throw EkroReportException(
          Format("A impressora %s não está aceitando trabalhos: %s", {aPrinter, reason}));
  }

  // The order matters: FDeadline is computed from FTimeout, and FHttp, destroyed first, is closed
  // while the deadline its callback reads still exists.
  int FTimeout;
  TClock::time_point FDeadline;
  std::string FServer;
  THttp FHttp;
};

class TCupsPrinter final : public IReportPrinter {
 public:
  void Print(const TPrintJob& aJob) override { TCupsHandOver(aJob).Print(aJob); }
};

std::mutex gPrinterLock;
IReportPrinter* gPrinter = nullptr;

}  // namespace

IReportPrinter* GetReportPrinter() {
  static TCupsPrinter cups;
  std::lock_guard lock(gPrinterLock);
  return gPrinter ? gPrinter : &cups;
}

// Ownership stays with the caller, and null brings CUPS back. GetReportPrinter hands out the bare
// pointer, so a replaced printer has to outlive the calls still using it.
void SetReportPrinter(IReportPrinter* aPrinter) {
  std::lock_guard lock(gPrinterLock);
  gPrinter = aPrinter;
}

}  // namespace kro::report
