/*
 * Supplies text, number, UTF-8, path and file helpers that treat a string as bytes and never
 * consult the locale. Case mapping keeps the byte length, so offsets found in a mapped copy also
 * hold in the source text. Path functions first turn backslashes into slashes through NativePath,
 * and the host functions then place driveless paths behind the folder from GetHostDir. Failures
 * come back as false, an empty optional or a default from the probing functions, while the strict
 * conversions and the byte readers and writers throw. The state shared between calls is the host
 * folder override under its lock, the cached program name and the counter for temporary file
 * names.
 */
#include "platform/vcl/kroVclSysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <shared_mutex>

namespace fs = std::filesystem;

namespace kro {

namespace {

// Bytes from 0x80 up pass through unchanged, so a UTF-8 sequence survives the mapping intact.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Latin-1 letters in U+00C0..U+00FE (UTF-8 0xC3 0x80..0xBE): upper and lower
// differ by 0x20, except U+00D7 and U+00F7 (multiplication and division signs)
// and U+00DF. These map the second byte.
unsigned char Latin1Upper(unsigned char b) {
  // For example é is C3 A9, and 0xA9 - 0x20 gives 0x89, the second byte of É. 0xBF (ÿ) stays
  // outside the range because its capital is U+0178, which has another lead byte.
  return (b >= 0xA0 && b <= 0xBE && b != 0xB7) ? static_cast<unsigned char>(b - 0x20) : b;
}
unsigned char Latin1Lower(unsigned char b) {
  // The upper bound 0x9E keeps ß (0x9F) as it is, and 0x97 is the multiplication sign.
  return (b >= 0x80 && b <= 0x9E && b != 0x97) ? static_cast<unsigned char>(b + 0x20) : b;
}
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Walks the bytes and maps a 0xC3 pair as one letter and everything else as ASCII. The result has
// exactly as many bytes as the input.
std::string MapLatin1(std::string_view s, bool upper) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A 0xC3 at the very end, or one without a continuation byte behind it, falls through to the
    // ASCII mapping and is copied unchanged, so malformed text does no harm and nothing is read
    // past the end.
    if (c == 0xC3 && i + 1 < s.size() && IsContinuation(static_cast<unsigned char>(s[i + 1]))) {
      unsigned char b = static_cast<unsigned char>(s[i + 1]);
      r += static_cast<char>(0xC3);
      r += static_cast<char>(upper ? Latin1Upper(b) : Latin1Lower(b));
      ++i;
      continue;
    }
    r += upper ? AsciiUpper(static_cast<char>(c)) : AsciiLower(static_cast<char>(c));
  }
  return r;
}

// Guards gHostDirOverride: GetHostDir takes it shared, SetHostDir exclusively. An empty override
// means that the folder is derived from the running program.
std::shared_mutex gHostMutex;
std::string gHostDirOverride;

}  // namespace

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = AsciiLower(c);
  return r;
}

std::string AnsiUpperCase(std::string_view s) { return MapLatin1(s, true); }
std::string AnsiLowerCase(std::string_view s) { return MapLatin1(s, false); }

bool SameText(std::string_view a, std::string_view b) {
  // Texts of different length can be refused at once because folding never changes the number of
  // bytes.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Both texts must have a pair at the same place. The second bytes need the Latin-1 mapping,
    // since AsciiUpper would leave 0xA9 and 0x89 different and é would not match É. The extra step
    // over the second byte keeps it from being compared again that way.
    if (x == 0xC3 && y == 0xC3 && i + 1 < a.size()) {
      unsigned char x2 = static_cast<unsigned char>(a[i + 1]), y2 = static_cast<unsigned char>(b[i + 1]);
      if (IsContinuation(x2) && IsContinuation(y2)) {
        if (Latin1Upper(x2) != Latin1Upper(y2)) return false;
        ++i;
        continue;
      }
    }
    if (AsciiUpper(static_cast<char>(x)) != AsciiUpper(static_cast<char>(y))) return false;
  }
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  // The length test comes first so that the cut piece has the full length of the prefix. An empty
  // prefix fits any text.
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // Without the length test the unsigned subtraction would wrap for a suffix longer than the text.
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view s, std::string_view sub) {
  // Compared in place: a whole note is not copied to find a word in it.
  auto same = [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); };
  // An empty sub is found at the start of a text that is not empty, but in an empty text begin
  // equals end and the answer is false.
  return std::search(s.begin(), s.end(), sub.begin(), sub.end(), same) != s.end();
}

std::string TrimLeft(std::string_view s) {
  // Blanks here are the space and every control character below it. The cast to unsigned matters
  // where char is signed: UTF-8 bytes would be negative there and count as blanks.
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

// Returns a part of the caller's own buffer without copying, so the result must not outlive the
// text behind s. Trim gives an independent string.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlag flags) {
  // An empty pattern would match at every position without moving on, and the loop below would not
  // end when all matches are replaced.
  if (oldPattern.empty()) return std::string(s);
  const bool all = HasFlag(flags, TReplaceFlag::ReplaceAll);
  const bool nocase = HasFlag(flags, TReplaceFlag::IgnoreCase);
  // The search runs on upper-case copies while the output is cut from s. This works because
  // UpperCase keeps every byte position; a mapping that changed lengths would cut at the wrong
  // places. Only ASCII letters ignore case here.
  const std::string upperHay = nocase ? UpperCase(s) : std::string();
  const std::string upperPat = nocase ? UpperCase(oldPattern) : std::string();
  const std::string_view hay = nocase ? std::string_view(upperHay) : s;
  const std::string_view pat = nocase ? std::string_view(upperPat) : oldPattern;
  std::string r;
  r.reserve(s.size());
  std::size_t from = 0;
  while (true) {
    std::size_t p = FindText(hay, pat, from);
    if (p == std::string::npos) break;
    r.append(s.substr(from, p - from));
    r.append(newPattern);
    // The search goes on behind the match in the source, so inserted text is never searched again:
    // replacing all "aa" by "b" in "aaa" gives "ba".
    from = p + pat.size();
    if (!all) break;
  }
  r.append(s.substr(from));
  return r;
}

// Positions count bytes from 1, and 0 means not found. Pos("b", "abc", 1) searches from index 0,
// finds index 1 and returns 2.
std::size_t Pos(std::string_view sub, std::string_view s, std::size_t offset) {
  if (sub.empty() || offset == 0 || offset > s.size()) return 0;
  std::size_t p = FindText(s, sub, offset - 1);
  return p == std::string_view::npos ? 0 : p + 1;
}

// The zero-based search under Pos and StringReplace. It works by length, so NUL bytes in either
// text are ordinary bytes. An empty sub is found at aFrom itself, even when that is the end of s.
std::size_t FindText(std::string_view s, std::string_view sub, std::size_t aFrom) noexcept {
  if (aFrom > s.size()) return std::string_view::npos;
  if (sub.empty()) return aFrom;
  if (sub.size() <= 2) {
    // memchr skips ahead far faster than memmem does for a needle this short.
    for (const char* p = s.data() + aFrom; p + sub.size() <= s.data() + s.size(); ++p) {
      p = static_cast<const char*>(::memchr(p, sub[0], static_cast<std::size_t>(s.data() + s.size() - p)));
      // A first byte found too close to the end cannot start a two-byte match. Leaving here also
      // keeps p[1] inside the text.
      if (!p || p + sub.size() > s.data() + s.size()) break;
      if (sub.size() == 1 || p[1] == sub[1]) return static_cast<std::size_t>(p - s.data());
    }
    return std::string_view::npos;
  }
  const void* at = ::memmem(s.data() + aFrom, s.size() - aFrom, sub.data(), sub.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - s.data()) : std::string_view::npos;
}

std::string StringOfChar(char c, std::size_t count) { return std::string(count, c); }

std::string PadLeft(std::string_view s, std::size_t width, char c) {
  std::string r(s);
  // The width counts bytes, so an accented letter takes two places. A text that is already wide
  // enough is returned whole, never cut.
  if (r.size() < width) r.insert(0, width - r.size(), c);
  return r;
}

// Each delimiter byte ends a part, and empty parts are kept: "a,,b" gives "a", "" and "b", and
// "a," gives "a" and "". An empty text gives no parts at all.
std::vector<std::string> SplitAny(std::string_view s, std::string_view delimiters) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (delimiters.find(s[i]) != std::string_view::npos) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.emplace_back(s.substr(start));
  return parts;
}

// ---- numbers ---------------------------------------------------------------

std::string IntToStr(long long v) {
  char buf[32];
  // The longest value needs 20 characters with its sign, so the buffer cannot overflow and the
  // error code needs no test.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::optional<long long> TryStrToInt64(std::string_view s) {
  std::string t = Trim(s);
  std::string_view v(t);
  // from_chars does not accept a plus sign, so it is taken off first.
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && v.front() == '-') return std::nullopt;  // "+-5"
  }
  if (v.empty()) return std::nullopt;
  long long out = 0;
  auto res = std::from_chars(v.data(), v.data() + v.size(), out);
  // The whole text must have been used: "12a" stops at the "a" and is refused. A number beyond 64
  // bits sets ec and is refused as well.
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

long long StrToInt64(std::string_view s) {
  auto v = TryStrToInt64(s);
  if (!v) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return *v;
}

int StrToInt(std::string_view s) {
  auto v = TryStrToInt64(s);
  // The text is parsed in 64 bits and then held to the int range, so 2147483648 raises an error
  // instead of wrapping to a negative number.
  if (!v || *v < INT32_MIN || *v > INT32_MAX)
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return static_cast<int>(*v);
}

int StrToIntDef(std::string_view s, int def) {
  auto v = TryStrToInt64(s);
  // A number outside the int range counts as unreadable and gives def, just as text that is no
  // number does.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return def;
  return static_cast<int>(*v);
}

std::optional<double> TryStrToFloatDot(std::string_view s) {
  std::string t = Trim(s);
  std::string_view v(t);
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
    if (!v.empty() && v.front() == '-') return std::nullopt;
  }
  // Digits and one point only: from_chars would also take "inf" and "nan".
  if (v.empty() || v.find_first_not_of("-0123456789.") != std::string_view::npos) return std::nullopt;
  double out = 0;
  // The character test above still lets "1.2.3" or "1-2" through. from_chars stops at the second
  // point or the inner minus, and the end test then refuses the text. A decimal comma never gets
  // this far.
  auto res = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::fixed);
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

double StrToFloatDot(std::string_view s) {
  auto v = TryStrToFloatDot(s);
  if (!v) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return *v;
}

namespace {

// True when v lies exactly halfway between two numbers of the given decimals:
// its exact expansion then has decimals + 1 fractional digits, the last a 5.
bool IsExactTie(double v, int decimals) {
  // Zero must leave here: its mantissa has no bit set, and the loop below would shift it forever.
  if (!std::isfinite(v) || v == 0) return false;
  int e = 0;
  double f = std::frexp(std::fabs(v), &e);
  // The fraction f lies in [0.5, 1), so 53 bits hold it exactly and v equals m * 2^e once e is
  // lowered by 53.
  auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
  e -= 53;
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
  // With m odd and e negative, the decimal expansion has exactly -e fractional digits and ends in
  // 5. For 0.125, m becomes 1 and e becomes -3, so it is a tie for two decimals (3 == 2 + 1) and
  // for no other count. A whole number ends with e >= 0 and is never a tie.
  return e < 0 && -e == decimals + 1;
}

// Adds one unit in the last place of a fixed-point text ("-1.99" -> "-2.00").
std::string IncrementLastDigit(std::string s) {
  // Carries from right to left, turning each 9 into 0 and stepping over the point, until a digit
  // can take the one.
  std::size_t i = s.size();
  while (i > 0) {
    char& c = s[i - 1];
    if (c == '.') {
      --i;
      continue;
    }
    if (c == '-') break;
    if (c == '9') {
      c = '0';
      --i;
      continue;
    }
    ++c;
    return s;
  }
  // Reached when every digit was a 9. i then stands at the start or just behind the minus sign, so
  // "-9.99" becomes "-10.00".
  s.insert(i, "1");
  return s;
}

std::string ToFixedChars(double v, int decimals) {
  // The longest text asked for has a sign, 309 digits, the point and 301 decimals, which fits
  // well.
  char buf[1024];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return std::string();
  return std::string(buf, res.ptr);
}

}  // namespace

std::string FloatToStrDot(double v, int decimals) {
  // The limits keep the text within the buffer of ToFixedChars, including the one extra decimal
  // that the tie check asks for.
  if (decimals < 0) decimals = 0;
  if (decimals > 300) decimals = 300;
  std::string r = ToFixedChars(v, decimals);
  if (r.empty()) return "0";
  // to_chars breaks an exact tie toward even (0.125 -> "0.12"); the class
  // library, like commercial rounding, goes away from zero ("0.13").
  if (IsExactTie(v, decimals)) {
    // For a tie, one more decimal gives the exact value, and dropping its final 5 cuts toward
    // zero. 0.125 gives "0.12", equal to r, so r is raised to "0.13". 0.375 gives "0.37" while r
    // is already "0.38", so nothing is added.
    std::string exact = ToFixedChars(v, decimals + 1);
    exact.pop_back();
    if (decimals == 0) exact.pop_back();  // the point
    if (exact == r) r = IncrementLastDigit(std::move(exact));
  }
  // "-0.00" reads as a negative zero on paper; print it as zero.
  if (!r.empty() && r[0] == '-' && r.find_first_not_of("-0.") == std::string::npos) r.erase(0, 1);
  return r;
}

bool IsDigits(std::string_view s) {
  // all_of is true for an empty range, so the empty text needs its own test to count as no digits.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---- UTF-8 -----------------------------------------------------------------

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII eight bytes at a time.
    for (std::uint64_t w; i + 8 <= s.size(); i += 8) {
      // memcpy reads the eight bytes at any alignment. A set high bit in any of them ends the fast
      // run, and the code below then advances byte by byte up to the character in question.
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ull) break;
    }
    // The fast run can end exactly at the end of the text, where s[i] must not be read.
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    // i + n is the index of the last byte the sequence needs, so a sequence cut off by the end of
    // the text is invalid.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses code points written with more bytes than they need (C0 80 decodes to 0, below 0x80),
    // values above U+10FFFF and the surrogates.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::size_t Utf8Length(std::string_view s) {
  // Counts code points by skipping continuation bytes: "é" has two bytes and counts once. A letter
  // with a separate combining accent counts as two.
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string Utf8Copy(std::string_view s, std::size_t start, std::size_t count) {
  // start and count are code points, with start counted from 0. For "aéb" with start 1 and count
  // 1, begin becomes byte 1 and end becomes byte 3, where "b" starts. If the text runs out first,
  // end stays at its end; a start beyond it leaves begin there and gives an empty result.
  std::size_t cp = 0, i = 0, begin = s.size(), end = s.size();
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (cp == start) begin = i;
    if (cp == start + count) {
      end = i;
      break;
    }
    ++cp;
  }
  if (begin >= s.size()) return {};
  return std::string(s.substr(begin, end - begin));
}

std::string Utf8Excerpt(std::string_view s, std::size_t max) {
  std::string out = Utf8Copy(s, 0, max);
  // The marker is added only when something was cut, so the result can be six characters longer
  // than max.
  if (out.size() < s.size()) out += " [...]";
  return out;
}

std::string Win1252ToUtf8(std::string_view s) {
  // 0x80..0x9F of Windows-1252; 0 marks the five undefined places.
  static const char16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string r;
  r.reserve(s.size() + s.size() / 4);
  for (char ch : s) {
    unsigned c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      r += ch;
      continue;
    }
    unsigned cp = c;
    // An undefined byte keeps its own value as a control code point, so no input byte is dropped.
    // From 0xA0 on, Windows-1252 and Unicode have the same numbers.
    if (c < 0xA0) cp = k80[c - 0x80] ? k80[c - 0x80] : c;
    AppendUtf8(r, cp);
  }
  return r;
}

// Writes the shortest form: U+20AC takes the three-byte branch and gives E2 82 AC. The value is
// not checked, so the caller must pass a valid code point.
void AppendUtf8(std::string& aOut, std::uint32_t cp) {
  if (cp < 0x80) {
    aOut += static_cast<char>(cp);
  } else if (cp < 0x800) {
    aOut += static_cast<char>(0xC0 | (cp >> 6));
    aOut += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    aOut += static_cast<char>(0xE0 | (cp >> 12));
    aOut += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (cp >> 18));
    aOut += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Validity decides alone: bytes that happen to form valid UTF-8 are kept as they are, even if they
// were meant as Windows-1252.
std::string ToUtf8(std::string_view s) { return IsValidUtf8(s) ? std::string(s) : Win1252ToUtf8(s); }

// ---- paths and files -------------------------------------------------------

bool IsPathDelimiter(char c) { return c == '/' || c == '\\'; }

std::string NativePath(std::string_view p) {
  std::string r(p);
  std::replace(r.begin(), r.end(), '\\', '/');
  return r;
}

std::string IncludeTrailingPathDelimiter(std::string_view p) {
  std::string r = NativePath(p);
  // An empty path becomes "/", the root, so callers for whom empty means "not set" must test for
  // it first, as SetHostDir does.
  if (r.empty() || r.back() != PathDelim) r += PathDelim;
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view p) {
  // The size test keeps the root "/" from shrinking to an empty path.
  std::string r = NativePath(p);
  while (r.size() > 1 && r.back() == PathDelim) r.pop_back();
  return r;
}

std::string ExtractFilePath(std::string_view p) {
  std::string r = NativePath(p);
  std::size_t k = r.find_last_of(PathDelim);
  // The final slash stays, so this result followed by ExtractFileName gives the whole path again.
  // A bare name gives an empty folder.
  return k == std::string::npos ? std::string() : r.substr(0, k + 1);
}

std::string ExtractFileName(std::string_view p) {
  std::string r = NativePath(p);
  std::size_t k = r.find_last_of(PathDelim);
  return k == std::string::npos ? r : r.substr(k + 1);
}

std::string ExtractFileExt(std::string_view p) {
  // Looks at the file name only, so a dot in a folder name is not taken for an extension. The
  // result includes the dot.
  std::string n = ExtractFileName(p);
  std::size_t k = n.find_last_of('.');
  return k == std::string::npos ? std::string() : n.substr(k);
}

std::string ChangeFileExt(std::string_view p, std::string_view ext) {
  std::string r = NativePath(p);
  std::size_t slash = r.find_last_of(PathDelim);
  std::size_t dot = r.find_last_of('.');
  // The dot must stand behind the last slash: "dir.d/file" with ".ini" becomes "dir.d/file.ini"
  // and keeps its folder. ext brings its own dot.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) r.erase(dot);
  return r + std::string(ext);
}

bool FileExists(std::string_view p) {
  if (p.empty()) return false;
  // The system reads the name up to its first NUL and refuses one longer than
  // PATH_MAX: a text that may be a document or its file is not copied to learn it.
  if (p.substr(0, p.find('\0')).size() >= PATH_MAX) return false;
  struct stat st {};
  return ::stat(NativePath(p).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view p) {
  if (p.empty()) return false;
  struct stat st {};
  return ::stat(NativePath(p).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view p) {
  if (p.empty()) return false;
  std::error_code ec;
  fs::path path(ExcludeTrailingPathDelimiter(p));
  fs::create_directories(path, ec);
  // Success is judged by the result rather than by ec, so a folder that already existed, or that
  // another process made meanwhile, counts as success.
  return DirectoryExists(path.string());
}

bool DeleteFile(std::string_view p) { return ::unlink(NativePath(p).c_str()) == 0; }

bool RenameFile(std::string_view from, std::string_view to) {
  // An existing target file is replaced. Moving to another file system fails, since rename does
  // not copy.
  return std::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  std::error_code ec;
  auto opt = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
  return fs::copy_file(NativePath(from), NativePath(to), opt, ec) && !ec;
}

// Tries the exact spelling first, then goes down one path part at a time and takes the name found
// on disk. Looking for "LOG/a.txt" where the disk has "log/A.TXT" returns the path with the disk's
// spelling.
std::optional<std::string> FindFileNoCase(std::string_view dir, std::string_view name) {
  std::string d = IncludeTrailingPathDelimiter(dir);
  std::string n = NativePath(name);
  if (FileExists(d + n)) return d + n;
  std::vector<std::string> parts;
  for (auto& p : SplitAny(n, "/"))
    if (!p.empty()) parts.push_back(std::move(p));
  if (parts.empty()) return std::nullopt;
  std::string cur = d;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string& part = parts[i];
    // The last part must be a file and the ones before it folders, so a file "LOG" does not block
    // the way to a folder "log".
    auto fits = [last](const std::string& p) { return last ? FileExists(p) : DirectoryExists(p); };
    std::string next = cur + part;
    // directory_iterator does not list "." and "..", so they are taken as written.
    if (part != "." && part != ".." && !fits(next)) {
      next.clear();
      std::error_code ec;
      // The error code form keeps an unreadable folder from throwing; the search then ends without
      // a result. If several names differ only in case, the first fitting one in listing order
      // wins, and that order is not defined.
      for (fs::directory_iterator it(cur, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = cur + it->path().filename().string();
        if (AnsiSameText(it->path().filename().string(), part) && fits(candidate)) {
          next = std::move(candidate);
          break;
        }
      }
      if (next.empty()) return std::nullopt;
    }
    cur = last ? next : next + PathDelim;
  }
  return cur;
}

std::string FixSlashPath(std::string_view path) {
  std::string r(path);
  // The slash is added only when the folder exists at this moment, so the same path can come back
  // with or without it.
  if (!r.empty() && !IsPathDelimiter(r.back()) && DirectoryExists(r)) r += PathDelim;
  return r;
}

namespace {

bool IsNetworkPath(std::string_view p) {
  return p.size() >= 2 && IsPathDelimiter(p[0]) && IsPathDelimiter(p[1]);
}

// Settings were written for Windows, where "C:\x" has a drive and "\Log" or
// "Log" do not, and a path without a drive goes behind the program's folder.
// Here "/" starts an absolute path and stands for the drive, while a leading
// "\" keeps its meaning (the shipped defaults are "\Log", "\Templates"). A
// Windows drive path is left alone: it cannot name anything below the host.
bool IsAbsolutePath(std::string_view p) {
  if (!p.empty() && p[0] == '/') return true;
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// One separator between the host folder and the path: the Windows form
// doubled it for a leading "\", which means nothing more.
std::string BehindHost(std::string_view p) {
  while (!p.empty() && IsPathDelimiter(p.front())) p.remove_prefix(1);
  // GetHostDir ends with a slash, so the parts can simply be joined: "\Log" becomes the host
  // folder followed by "Log".
  return GetHostDir() + NativePath(p);
}

}  // namespace

std::string ExpandHostPath(std::string_view path) {
  // Without this test an empty setting would turn into the host folder itself.
  if (path.empty()) return std::string();
  if (IsNetworkPath(path)) return FixSlashPath(path);
  return FixSlashPath(IsAbsolutePath(path) ? NativePath(path) : BehindHost(path));
}

std::string ExpandHostPathFull(std::string_view path) {
  if (IsNetworkPath(path)) return FixSlashPath(path);
  if (IsAbsolutePath(path)) return FixSlashPath(NativePath(path));
  // The place behind the host folder wins only if something exists there; otherwise the path is
  // returned as given, with slashes. An empty path gives the host folder here, unlike in
  // ExpandHostPath.
  std::string candidate = BehindHost(path);
  if (FileExists(candidate) || DirectoryExists(candidate)) return FixSlashPath(candidate);
  return FixSlashPath(NativePath(path));
}

std::string GetHostExeName() {
  // The running program does not change: read the link once.
  static const std::string name = [] {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
  }();
  return name;
}

std::string GetHostDir() {
  {
    std::shared_lock lock(gHostMutex);
    // The string is copied while the lock is held, so a SetHostDir on another thread cannot change
    // it halfway.
    if (!gHostDirOverride.empty()) return gHostDirOverride;
  }
  return ExtractFilePath(GetHostExeName());
}

void SetHostDir(std::string_view dir) {
  std::unique_lock lock(gHostMutex);
  gHostDirOverride = dir.empty() ? std::string() : IncludeTrailingPathDelimiter(dir);
}

std::string ReadFileBytes(std::string_view path) {
  const std::string native = NativePath(path);
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw EOSError("Não foi possível abrir o arquivo " + std::string(path) + ": " + std::strerror(errno));
  std::string data;
  struct stat st {};
  // The size is only a hint to avoid growing the buffer. The loop reads until the end of the file,
  // so a file that grows, or one that reports size 0, is still read to its end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;  // a folder fails here (EISDIR) instead of reading as empty
      ::close(fd);
      throw EOSError("Falha ao ler o arquivo " + std::string(path) + ": " + std::strerror(err));
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

void WriteFileBytes(std::string_view path, std::string_view data) { WriteFileBytesAtomic(path, data); }

// The name is replaced by a new file: a link there is never followed (a file
// name an answer chose must not write wherever the link points), while the
// folders on the way may be links (hosts keep them on other disks).
void WriteFileBytesAtomic(std::string_view path, std::string_view data) {
  // Always throws, and so do failErr and abandon below. The code after each call relies on that
  // and has no return of its own.
  auto fail = [&](const std::string& aCause) {
    throw EOSError("Não foi possível gravar o arquivo " + std::string(path) + ": " + aCause);
  };
  auto failErr = [&](int err) { fail(std::strerror(err)); };
  const std::string target = NativePath(path);
  const std::string name = ExtractFileName(target);
  if (name.empty() || name == "." || name == "..") failErr(target.empty() ? ENOENT : EISDIR);
  struct stat st {};
  // lstat looks at the name itself, so a link is seen as a link and not as the file it points to.
  const bool exists = ::lstat(target.c_str(), &st) == 0;
  const bool regular = exists && S_ISREG(st.st_mode);
  // Only a regular file, a link or a free name may be replaced. Without this, the rename at the
  // end would put a plain file in the place of a device or a pipe.
  if (exists && !regular && !S_ISLNK(st.st_mode)) failErr(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // Write access through the mode bits too: root would replace it anyway.
  if (regular && ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
    fail("o arquivo é somente leitura");
  static std::atomic<unsigned> counter{0};
  // The temporary file lies in the target's folder because rename works only within one file
  // system. Process id and counter keep writers in different processes and threads apart, and the
  // cut to 100 bytes leaves room for them in the file name.
  const std::string tmp = ExtractFilePath(target) + "." + name.substr(0, 100) + "." +
                          std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
  // O_EXCL makes the call fail if the name already exists, so no other file is overwritten. The
  // umask narrows 0666 for a new target.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) failErr(errno);
  // Takes the error as a value because close and unlink may change errno before the message is
  // built.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    failErr(err);
  };
  // An existing file hands its permission bits to its replacement; the mask removes the file type
  // bits. This happens before any data is written.
  if (regular && ::fchmod(fd, st.st_mode & 07777) != 0) abandon(errno);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(errno);
    }
    // write may take only part of the data, so the loop goes on from the bytes already done.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so this must succeed before the old
  // file is replaced.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    failErr(err);
  }
  // The switch is a single step: a reader opening the path gets either the old content or the
  // complete new one.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    failErr(err);
  }
}

void AppendFileBytes(std::string_view path, std::string_view data) {
  // Adds to the existing file in place, or creates it when missing, without a temporary file; a
  // failure partway can leave part of the data in it.
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::app);
  if (!out)
    throw EOSError("Não foi possível abrir o arquivo " + std::string(path) + ": " + std::strerror(errno));
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Pushes the buffered bytes out now, so that the test below sees a failed write. The destructor
  // would swallow the error.
  out.flush();
  if (!out) throw EOSError("Falha ao gravar o arquivo " + std::string(path));
}

// This is the kernel's thread number, unique across the system while the thread runs, and not the
// value pthread_self gives.
std::uint32_t GetCurrentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

}  // namespace kro
