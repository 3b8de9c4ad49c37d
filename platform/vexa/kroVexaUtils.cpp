// TkroVexaUtils: construction, text, files and logs. XML reading, schemas,
// encodings and secrets live in the kroVexaUtils_*.cpp files.
#include "platform/vexa/kroVexaUtils.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/vcl/kroVclDateTime.h"
#include "platform/vcl/kroVclFormat.h"
#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaUtils_Internal.h"

namespace kro {

TkroVexaUtils::TkroVexaUtils() : FDocs(std::make_unique<TDocCache>()) { InitVexaLibraries(); }

// Defined here because the header only declares TDocCache, and unique_ptr needs the complete type
// to delete it.
TkroVexaUtils::~TkroVexaUtils() = default;

std::unique_ptr<IkroVexaUtils> CreateVexaUtils() { return std::make_unique<TkroVexaUtils>(); }

// ---- files and paths -----------------------------------------------------------

namespace {

std::string WithoutBom(std::string s) {
  if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  return s;
}

// Text lines with CR LF, the last one included.
std::string CrLfLines(const std::string& aText) {
  std::string out;
  out.reserve(aText.size() + aText.size() / 32 + 2);
  for (std::size_t i = 0; i < aText.size(); ++i) {
    char c = aText[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // A CR LF pair counts as one break, so the LF is skipped; a lone CR or LF becomes a full
      // pair. "a\r\nb\nc" gives "a\r\nb\r\nc\r\n".
      if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  // Empty text stays empty and gets no line end.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

// A piece of a file name made from outside text: no separators, no "..", no
// control characters, and not too long.
std::string SafeNamePart(const std::string& aText, std::size_t aMaxBytes) {
  std::string out;
  for (char c : aText) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
      out += '_';
    } else {
      out += c;
    }
  }
  // Each replacement shortens the text by one byte, so the loop ends; "..." becomes "_.".
  for (std::size_t p; (p = out.find("..")) != std::string::npos;) out.replace(p, 2, "_");
  if (out.size() > aMaxBytes) {
    // out[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
    // moves back to the start of that character: with a limit of 40 and a two-byte character at
    // offsets 39 and 40, 39 bytes remain.
    std::size_t cut = aMaxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    out.resize(cut);
  }
  return out;
}

// Shared by all utilities objects of the process; atomic because each thread has its own object
// and they may draw numbers at the same time.
std::atomic<unsigned> gLogSequence{0};

}  // namespace

std::string TkroVexaUtils::LoadFromFile(const std::string& aFilename) {
  InitVexaLibraries();
  // The BOM is removed before the conversion: in a file that turns out not to be UTF-8, its three
  // bytes would be read as three Windows-1252 characters.
  return ToUtf8(WithoutBom(ReadFileBytes(NativePath(aFilename))));
}

std::string TkroVexaUtils::LoadFromFileUTF8(const std::string& aFilename) { return LoadFromFile(aFilename); }

void TkroVexaUtils::SaveToFile(const std::string& aContent, const std::string& aFilename) {
  InitVexaLibraries();
  WriteFileBytes(NativePath(aFilename), aContent);
}

void TkroVexaUtils::SaveToFileUtf8(const std::string& aContent, const std::string& aFilename) {
  SaveToFile(aContent, aFilename);
}

void TkroVexaUtils::AppendToFile(const std::string& aContent, const std::string& aFilename) {
  InitVexaLibraries();
  // Only the end is added here; line breaks inside the content are written as they stand.
  AppendFileBytes(NativePath(aFilename), aContent + "\r\n");
}

std::string TkroVexaUtils::FixSlash(const std::string& aPath) {
  InitVexaLibraries();
  if (aPath.empty()) return {};
  // Trailing separators are stripped down to one character at least, so that the root "/"
  // survives; "a\b//" gives "a/b/".
  std::string p = NativePath(aPath);
  while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
  return IncludeTrailingPathDelimiter(p);
}

std::string TkroVexaUtils::GetSpecialDirectories(int aKind) {
  InitVexaLibraries();
  if (aKind != 1) throw EkroVexaUtilsException(Format("Unknown special folder kind: %d", {aKind}));
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  // The error_code overload reports a missing or unusable temporary folder without throwing, and
  // this fallback takes its place.
  if (ec || dir.empty()) dir = "/tmp";
  return IncludeTrailingPathDelimiter(dir);
}

// ---- logs ------------------------------------------------------------------------

std::string TkroVexaUtils::GetLogFileName(const std::string& aSufix, const std::string& aId) {
  InitVexaLibraries();
  // Time to the millisecond, process and a sequence number: two calls never
  // give the same name, not even within one millisecond or from two programs.
  std::string id = SafeNamePart(aId, 100);
  // An empty id leaves out its dash as well, so the name then starts with the time.
  std::string name = id.empty() ? std::string() : id + "-";
  name += FormatDateTime("yyyymmddhhnnsszzz", Now());
  name += Format("-%d-%d-", {static_cast<long long>(::getpid()), static_cast<long long>(++gLogSequence)});
  return name + SafeNamePart(aSufix, 40) + ".xml";
}

void TkroVexaUtils::Log(const std::string& aContent, const std::string& aSufix, const std::string& aId,
                        const std::string& aFilename, const std::string& aLogFolder) {
  InitVexaLibraries();
  // The file always lands in the log folder, whatever the name holds.
  std::string name = ExtractFileName(NativePath(aFilename));
  // Folders in aFilename are dropped, so "..\x.xml" gives "x.xml"; a name that is only dots would
  // denote a folder and is replaced by a generated one.
  if (name.empty() || name == "." || name == "..") name = GetLogFileName(aSufix, aId);
  if (FSaveLogToFile) {
    // A folder of blanks only is treated as empty here, because ExpandPath would place it behind
    // the host folder as a relative path.
    std::string folder = Trim(aLogFolder).empty() ? std::string() : ExpandPath(aLogFolder);
    if (folder.empty() || !ForceDirectories(folder))
      throw EkroVexaLogException(Format("Diretório de log não pode ser criado ou está vazio: %s", {folder}));
    std::string path = IncludeTrailingPathDelimiter(folder) + name;
    // An existing log of the same name is replaced. A failed write raises EOSError, and then
    // neither handler is called.
    WriteFileBytes(path, CrLfLines(aContent));
    // Called after the write, so the handler can already open the file at path.
    if (OnLog) OnLog(aSufix, aId, path);
  }
  // Gets the bare name and the content as passed in, without the line-end conversion, even when no
  // file is written.
  if (OnLogContent) OnLogContent(aSufix, aId, name, aContent);
}

std::string TkroVexaUtils::ExpandPath(const std::string& aPath) {
  InitVexaLibraries();
  return ExpandHostPath(aPath);
}

}  // namespace kro
