#include "foundation/kroNFeException.h"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/vcl/kroVclDateTime.h"

namespace kro {

TOnErrorHook OnError;
std::atomic<EkroException*> FSingleton{nullptr};

namespace {

// Version of the Vexa layer the components were built for, and of the layer
// this library carries (the same build, so they agree unless a test says not).
constexpr const char* kVersaoVexaComponente = "1.1.1.1111";
constexpr const char* kVersaoVexaCamada = "1.1.1.1111";

std::shared_mutex gVersionMutex;
std::function<std::string()> gInstalledVersion;
std::string gHelpAddress = "https://suporte.kronfe.com.br/vexa/atualizacao";

std::vector<long long> VersionNumbers(const std::string& v) {
  std::vector<long long> parts;
  for (const auto& p : SplitAny(v, ".")) parts.push_back(TryStrToInt64(p).value_or(0));
  return parts;
}

}  // namespace

std::string FormatExceptionMessage(const std::string& msg, const TVarRecs& args) {
  try {
    return Format(msg, args);
  } catch (const EConvertError&) {
    return msg;
  }
}

void AppendExceptionLogLine(const std::string& aFile, const std::string& aLine) noexcept {
  try {
    AppendFileBytes(aFile, aLine + "\r\n");
  } catch (...) {
  }
}

int CompareVersions(const std::string& a, const std::string& b) {
  auto x = VersionNumbers(a), y = VersionNumbers(b);
  std::size_t n = std::max(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    long long l = i < x.size() ? x[i] : 0, r = i < y.size() ? y[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

void SetVexaInstalledVersionSource(std::function<std::string()> source) {
  std::unique_lock lock(gVersionMutex);
  gInstalledVersion = std::move(source);
}

void SetVexaHelpAddress(const std::string& address) {
  std::unique_lock lock(gVersionMutex);
  gHelpAddress = address;
}

std::string GetVexaHelpAddress() {
  std::shared_lock lock(gVersionMutex);
  return gHelpAddress;
}

std::string EkroException::getVersaoVexaComponente() { return kVersaoVexaComponente; }

std::string EkroException::getVersaoVexaInstalada() {
  try {
    std::function<std::string()> source;
    {
      std::shared_lock lock(gVersionMutex);
      source = gInstalledVersion;
    }
    std::string v = source ? source() : std::string(kVersaoVexaCamada);
    return v.empty() ? "0.0.0.0" : v;
  } catch (...) {
    return "0.0.0.0";
  }
}

bool EkroException::getVersaoVexaIncompativel() {
  // Number by number: as text "1.1.1.999" would read newer than "1.1.1.1111".
  return CompareVersions(getVersaoVexaComponente(), getVersaoVexaInstalada()) > 0;
}

std::string EkroException::getMensagemVexaIncompativel() {
  return " A versão da Vexa está incompatível, Componente = " + getVersaoVexaComponente() +
         " Máquina = " + getVersaoVexaInstalada() + ", para mais informações: " + GetVexaHelpAddress();
}

EkroException::EkroException(const std::string& msg, const std::string& pathLog) : Exception(msg) {
  Construct(pathLog);
}

EkroException::EkroException(const std::string& msg, const TVarRecs& args, const std::string& pathLog)
    : Exception(FormatExceptionMessage(msg, args)) {
  Construct(pathLog);
}

EkroException::EkroException(Tag tag, const char* nomeLog, const std::string& msg, const std::string& pathLog)
    : Exception(msg), FClassName(tag.className), FNomeLog(nomeLog ? nomeLog : "") {
  Construct(pathLog);
}

// Copies (catch by value, rethrow of a copy) are the same failure: no second
// line, no second hook call. A copy of the current exception takes over
// FSingleton, so "throw e;" of a named object still leaves it pointing at the
// object in flight once the original is gone.
EkroException::EkroException(const EkroException& other)
    : Exception(other), FClassName(other.FClassName), FNomeLog(other.FNomeLog) {
  EkroException* expected = const_cast<EkroException*>(&other);
  FSingleton.compare_exchange_strong(expected, this);
}

EkroException& EkroException::operator=(const EkroException& other) {
  Exception::operator=(other);
  FClassName = other.FClassName;
  FNomeLog = other.FNomeLog;
  return *this;
}

EkroException::~EkroException() {
  EkroException* self = this;
  FSingleton.compare_exchange_strong(self, nullptr);
}

namespace {
thread_local const std::string* gPastaLogErro = nullptr;
thread_local int gAntecipadas = 0;
}  // namespace

TkroFalhasAntecipadas::TkroFalhasAntecipadas() { ++gAntecipadas; }
TkroFalhasAntecipadas::~TkroFalhasAntecipadas() { --gAntecipadas; }

TkroPastaLogErro::TkroPastaLogErro(std::string aPasta) : FPasta(std::move(aPasta)), FAnterior(gPastaLogErro) {
  gPastaLogErro = &FPasta;
}

TkroPastaLogErro::~TkroPastaLogErro() { gPastaLogErro = FAnterior; }

void EkroException::Construct(const std::string& pathLog) {
  if (gAntecipadas > 0) return;
  if (!FNomeLog.empty()) {
    // The log line is a record of the failure, never a failure of its own.
    try {
      std::string folder = !pathLog.empty()                           ? pathLog
                           : gPastaLogErro && !gPastaLogErro->empty() ? *gPastaLogErro
                                                                      : GetHostDir();
      folder = IncludeTrailingPathDelimiter(folder);
      std::string text = Message();
      if (getVersaoVexaIncompativel()) text += getMensagemVexaIncompativel();
      std::string line = Format(
          "[%s] %d - %s : %s", {FormatDateTime("dd/mm/YYYY hh:MM:ss:zzz", Now()),
                                static_cast<long long>(GetCurrentThreadId()), std::string(FClassName), text});
      AppendExceptionLogLine(folder + FNomeLog, line);
    } catch (...) {
    }
  }
  FSingleton.store(this);
  DoError();
}

void EkroException::DoError() {
  if (!OnError) return;
  EkroException* current = FSingleton.load();
  if (!current) return;
  try {
    OnError(*current);
  } catch (...) {
    // A host hook that fails must not replace the failure being reported.
  }
}

}  // namespace kro
