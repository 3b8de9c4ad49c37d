#include "cle/kroCLeException.h"

#include "foundation/kroNFeException.h"
#include "platform/vcl/kroVclDateTime.h"

namespace kro::cle {

EkroCLeException::EkroCLeException(const std::string& msg) : EkroCLeException(Tag{"EkroCLeException"}, msg) {}

EkroCLeException::EkroCLeException(const std::string& msg, const TVarRecs& args)
    : EkroCLeException(Tag{"EkroCLeException"}, msg, args) {}

EkroCLeException::EkroCLeException(Tag aTag, const std::string& msg) : EkroException(aTag.className, msg) {
  Registrar(" -  ");
}

EkroCLeException::EkroCLeException(Tag aTag, const std::string& msg, const TVarRecs& args)
    : EkroException(aTag.className, FormatExceptionMessage(msg, args)) {
  Registrar(" - ");
}

// The same single-write append as the NF-e logs: lines of concurrent threads
// never interleave, and a failed write never replaces this exception.
void EkroCLeException::Registrar(const char* aSeparador) {
  try {
    const std::string line = "[" + FormatDateTime("dd/mm/YYYY hh:MM:ss:zzz", Now()) + "] " +
                             IntToStr(GetCurrentThreadId()) + aSeparador + ClassName() + " : " + Message();
    AppendExceptionLogLine(IncludeTrailingPathDelimiter(GetHostDir()) + kCleExceptionLog, line);
  } catch (...) {
  }
}

}  // namespace kro::cle
