// Telemetry recorder of the base package: the components report usage and
// failures to it in diagnostic mode; it appends one line per event to a daily
// file of the folder they name.
#pragma once

#include <string>

#include "platform/vcl/kroVclDateTime.h"

namespace kro {

// What the components call. Tests hand in their own through SetTelemetria.
class ITelemetria {
 public:
  virtual ~ITelemetria() = default;
  // Raises when the event cannot be recorded; the caller decides what that costs.
  virtual void Evento(const std::string& aFolder, const std::string& aId, const std::string& aIssuer,
                      const std::string& aProduct, const std::string& aLevel, const std::string& aEvent,
                      const std::string& aVersion) = 0;
};

// Writes each event as one line to "telemetria-YYYYMMDD.log" (the local date of
// the event) in aFolder, creating the folder when missing:
//   2024-03-05T14:07:09.045-03:00<TAB>id<TAB>issuer<TAB>product<TAB>level<TAB>event<TAB>version
// Tabs and line breaks inside a value become blanks, so a line is always one
// event. aFolder accepts "\" and "/"; unless it is an absolute path ("/...", or
// a "\\server" share) it is taken under the host folder, as the components'
// other settings are ("\Log\diagnosticmode\nfe\" lands in <host>/Log/...).
// Appends are serialised process-wide, so events of several threads never mix.
// A folder that cannot be created or a file that cannot be written raises
// EOSError.
class TkroTelemetria : public ITelemetria {
 public:
  void Evento(const std::string& aFolder, const std::string& aId, const std::string& aIssuer,
              const std::string& aProduct, const std::string& aLevel, const std::string& aEvent,
              const std::string& aVersion) override;

  // The folder the events of aFolder go to, with a trailing separator.
  static std::string ResolveFolder(const std::string& aFolder);
  // "telemetria-YYYYMMDD.log" for the day of aWhen at its own offset.
  static std::string FileName(const TDateTime& aWhen);
};

// The process-wide recorder. It belongs to the library: callers never free it.
ITelemetria* GetTelemetria();
// Replaces the recorder (tests); nullptr restores the library's own. The
// object stays the caller's and must outlive its use.
void SetTelemetria(ITelemetria* aTelemetria);

}  // namespace kro
