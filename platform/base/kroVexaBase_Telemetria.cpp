/*
 * Appends each telemetry event as one tab-separated line to a file per day, and decides which
 * recorder the program uses. Evento resolves the folder and builds the line first, then takes the
 * mutex to create the folder and append. GetTelemetria returns the replacement set by
 * SetTelemetria, or else the built-in recorder.
 */
#include "platform/base/kroVexaBase_Telemetria.h"

#include <atomic>
#include <mutex>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

std::mutex gAppendMutex;
// Not owned: whoever sets a replacement must keep it alive while it may be in use. Null brings
// back the built-in one.
std::atomic<ITelemetria*> gReplacement{nullptr};

// Tabs separate the columns and a line feed ends the event, so neither may occur inside a value.
std::string OneLine(const std::string& value) {
  std::string s = value;
  for (char& c : s)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

std::string TkroTelemetria::ResolveFolder(const std::string& aFolder) {
  const bool absolute = (!aFolder.empty() && aFolder[0] == '/') || aFolder.rfind("\\\\", 0) == 0;
  std::string folder = NativePath(aFolder);
  if (!absolute) {
    // Leading delimiters are dropped before the folder is joined to the host directory.
    std::size_t skip = 0;
    while (skip < folder.size() && folder[skip] == PathDelim) ++skip;
    folder = GetHostDir() + folder.substr(skip);
  }
  return IncludeTrailingPathDelimiter(folder);
}

std::string TkroTelemetria::FileName(const TDateTime& aWhen) {
  return "telemetria-" + FormatDateTime("yyyymmdd", aWhen) + ".log";
}

void TkroTelemetria::Evento(const std::string& aFolder, const std::string& aId, const std::string& aIssuer,
                            const std::string& aProduct, const std::string& aLevel, const std::string& aEvent,
                            const std::string& aVersion) {
  // Read once, so the line and the file name agree on the day even around midnight.
  const TDateTime when = Now();
  const std::string folder = ResolveFolder(aFolder);
  std::string line = FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", when) + FormatUtcOffset(when.Offset());
  for (const std::string* value : {&aId, &aIssuer, &aProduct, &aLevel, &aEvent, &aVersion})
    line += '\t' + OneLine(*value);
  line += '\n';

  std::lock_guard lock(gAppendMutex);
  if (!DirectoryExists(folder) && !ForceDirectories(folder))
    throw EOSError("Não foi possível criar a pasta de telemetria " + folder);
  AppendFileBytes(folder + FileName(when), line);
}

ITelemetria* GetTelemetria() {
  static TkroTelemetria own;
  ITelemetria* replacement = gReplacement.load();
  return replacement ? replacement : &own;
}

void SetTelemetria(ITelemetria* aTelemetria) { gReplacement.store(aTelemetria); }

}  // namespace kro
