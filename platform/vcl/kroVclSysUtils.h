// Run-time library pieces the components rely on: the base exception,
// string and number conversion without the process locale, UTF-8 helpers,
// paths and files.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro {

// Base of every exception the library raises; carries a message and reports
// the name of its class, which log lines and telemetry print.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string FMessage;
};

// A text that does not convert to the asked-for number or date.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

// A failure of the operating system (file, folder) with its cause.
class EOSError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EOSError"; }
};

// ---- strings ---------------------------------------------------------------

std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);  // ASCII letters only
// Upper and lower case including the accented letters of Latin-1 in UTF-8.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
// Case-insensitive including the accented letters of Latin-1 in UTF-8.
bool AnsiSameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);
// Removes leading and trailing characters up to the blank (control characters too).
std::string Trim(std::string_view s);
// The same, as a view of s: nothing copied.
std::string_view TrimView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

enum class TReplaceFlag : unsigned { None = 0, ReplaceAll = 1, IgnoreCase = 2 };
constexpr TReplaceFlag operator|(TReplaceFlag a, TReplaceFlag b) {
  return static_cast<TReplaceFlag>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasFlag(TReplaceFlag v, TReplaceFlag f) {
  return (static_cast<unsigned>(v) & static_cast<unsigned>(f)) != 0;
}
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlag flags = TReplaceFlag::ReplaceAll);
// Position of sub in s from 1, 0 when absent (the class library's Pos).
std::size_t Pos(std::string_view sub, std::string_view s, std::size_t offset = 1);
// Byte offset of the first sub in s from aFrom on, npos when none; as
// std::string_view::find, with a search that does not stop at every byte
// equal to sub's first.
std::size_t FindText(std::string_view s, std::string_view sub, std::size_t aFrom = 0) noexcept;
std::string StringOfChar(char c, std::size_t count);
// Left-pads with c to width (never cuts).
std::string PadLeft(std::string_view s, std::size_t width, char c = '0');
std::vector<std::string> SplitAny(std::string_view s, std::string_view delimiters);

// ---- numbers ---------------------------------------------------------------

std::string IntToStr(long long v);
long long StrToInt64(std::string_view s);  // raises EConvertError
int StrToInt(std::string_view s);          // raises EConvertError
int StrToIntDef(std::string_view s, int def);
std::optional<long long> TryStrToInt64(std::string_view s);
// Reads "." decimals (and a leading sign); raises EConvertError.
double StrToFloatDot(std::string_view s);
std::optional<double> TryStrToFloatDot(std::string_view s);
// Fixed-point text with "." and the given number of decimals.
std::string FloatToStrDot(double v, int decimals);
bool IsDigits(std::string_view s);  // non-empty and all 0-9

// ---- UTF-8 -----------------------------------------------------------------

bool IsValidUtf8(std::string_view s);
std::size_t Utf8Length(std::string_view s);  // code points
// Characters [start, start+count) counted in code points, from 0.
std::string Utf8Copy(std::string_view s, std::size_t start, std::size_t count);
// At most max code points of an outside text, for a message or a log line;
// a text that was cut ends in " [...]".
std::string Utf8Excerpt(std::string_view s, std::size_t max);
std::string Win1252ToUtf8(std::string_view s);
// Text as UTF-8: valid UTF-8 is kept, anything else is read as Windows-1252.
std::string ToUtf8(std::string_view s);
// Appends the UTF-8 bytes of one code point.
void AppendUtf8(std::string& aOut, std::uint32_t aCodePoint);

// ---- paths and files -------------------------------------------------------

constexpr char PathDelim = '/';
// Input paths may use "\" or "/": both become the native separator.
std::string NativePath(std::string_view p);
bool IsPathDelimiter(char c);
std::string IncludeTrailingPathDelimiter(std::string_view p);
std::string ExcludeTrailingPathDelimiter(std::string_view p);
std::string ExtractFilePath(std::string_view p);  // with trailing separator
std::string ExtractFileName(std::string_view p);
std::string ExtractFileExt(std::string_view p);  // with the dot
std::string ChangeFileExt(std::string_view p, std::string_view ext);
bool FileExists(std::string_view p);       // a regular file (or link to one)
bool DirectoryExists(std::string_view p);  // a folder
bool ForceDirectories(std::string_view p);
bool DeleteFile(std::string_view p);
bool RenameFile(std::string_view from, std::string_view to);
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists);
// Looks up a file in a folder without regard to letter case; name may hold
// subfolders ("Danfe\retrato.rtm"), each of them matched the same way.
std::optional<std::string> FindFileNoCase(std::string_view dir, std::string_view name);

// An empty path, or one that ends in a separator, unchanged; a separator
// appended when the path names an existing folder; anything else unchanged.
std::string FixSlashPath(std::string_view path);
// A settings path resolved against the host folder. Empty stays empty; a
// network path ("\\server\share", "//server/share") stays as written; an
// absolute path stays; any other path, one that starts with "\" included, goes
// behind GetHostDir(). The result is native and ends in a separator exactly
// when it names an existing folder or was written so. Never raises.
std::string ExpandHostPath(std::string_view path);
// As ExpandHostPath, but a relative path goes behind the host folder only when
// the file or folder exists there; otherwise it stays relative.
std::string ExpandHostPathFull(std::string_view path);

// The folder of the running program, ending with the separator. A process-wide
// setting replaces it (hosts and tests that keep their files elsewhere).
std::string GetHostDir();
std::string GetHostExeName();           // full path of the running program
void SetHostDir(std::string_view dir);  // empty restores the default

// Whole-file reads and writes of raw bytes; raise EOSError with the cause.
std::string ReadFileBytes(std::string_view path);
// Writes a temporary file beside the target and renames it over the target,
// so that a reader sees the old or the new content, never a part of it. A
// replaced file keeps its permissions; a read-only file is refused. A link
// at the name is replaced by the file, never written through (folders on
// the way may be links). Raises EOSError with the path.
void WriteFileBytesAtomic(std::string_view path, std::string_view data);
void WriteFileBytes(std::string_view path, std::string_view data);  // the same
// Appends and flushes; raises EOSError when the file cannot be written.
void AppendFileBytes(std::string_view path, std::string_view data);

// Id of the calling thread as the operating system knows it.
std::uint32_t GetCurrentThreadId();

}  // namespace kro
