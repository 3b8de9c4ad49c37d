// Text members of TkroVexaUtils: XML escaping, accents, padding and the small
// list readers.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/vcl/kroVclSysUtils.h"
#include "platform/vexa/kroVexaInit.h"
#include "platform/vexa/kroVexaUtils.h"

namespace kro {

namespace {

// ---- UTF-8 -------------------------------------------------------------------

// Decodes the code point at i and moves i past it; a byte that does not start
// a valid sequence is returned as itself (with the high bit, above 0x10FFFF's
// range marker) so that it is copied unchanged.
constexpr std::uint32_t kRawByte = 0x80000000u;

// Takes the payload bits of the lead byte and adds six per continuation byte. For C3 89, the lead
// gives 3, and 3 * 64 + 9 is 0xC9, the letter É.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The high bits of the lead byte give the length; a stray continuation byte or one from 0xF8 up
  // gives 0.
  int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kRawByte | c;
  }
  std::uint32_t cp = c & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so the next call starts at the byte that broke the sequence,
    // which may begin a valid character.
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return kRawByte | c;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

// The counterpart of NextCodePoint: a marked raw byte goes back as that single byte, so invalid
// input survives a round trip.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp & kRawByte)
    out += static_cast<char>(cp & 0xFF);
  else
    AppendUtf8(out, cp);
}

// ---- accents -----------------------------------------------------------------

// The letter without its accent, for U+00C0..U+00FF; 0 where there is none.
constexpr char kLatin1Base[64] = {
    'A', 'A', 'A', 'A', 'A', 'A', 0,   'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',  // C0-CF
    0,   'N', 'O', 'O', 'O', 'O', 'O', 0,   'O', 'U', 'U', 'U', 'U', 'Y', 0,   0,    // D0-DF
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // E0-EF
    0,   'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y',  // F0-FF
};

// Zero means the character stays as it is. É (0xC9) reads entry 9 and gives 'E', while ß and Æ
// have no base letter and give 0.
char UnaccentedOf(std::uint32_t cp) {
  if (cp >= 0xC0 && cp <= 0xFF) return kLatin1Base[cp - 0xC0];
  if (cp == 0xBA) return 'o';  // masculine ordinal
  if (cp == 0xAA) return 'a';  // feminine ordinal
  return 0;
}

// One bitwise OR over all bytes: the result reaches 0x80 only if some byte has its high bit set.
// Empty text counts as ASCII.
bool IsAscii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Copies ASCII runs whole and decodes only the rest. The predicate is asked just for characters
// that have a base letter; the others are written back, among them combining accents, which are
// not in the table.
template <typename Pred>
std::string ReplaceAccents(const std::string& aText, Pred wanted) {
  std::string out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size();) {
    if (static_cast<unsigned char>(aText[i]) < 0x80) {
      std::size_t run = i + 1;
      while (run < aText.size() && static_cast<unsigned char>(aText[run]) < 0x80) ++run;
      out.append(aText, i, run - i);
      i = run;
      continue;
    }
    std::uint32_t cp = NextCodePoint(aText, i);
    char base = (cp & kRawByte) ? 0 : UnaccentedOf(cp);
    if (base && wanted(cp)) {
      out += base;
    } else {
      AppendCodePoint(out, cp);
    }
  }
  return out;
}

// The code points of aCharacters.
std::unordered_set<std::uint32_t> ListedCodePoints(const std::string& aCharacters) {
  std::unordered_set<std::uint32_t> listed;
  for (std::size_t i = 0; i < aCharacters.size();) listed.insert(NextCodePoint(aCharacters, i));
  return listed;
}

// ---- escaping ----------------------------------------------------------------

// Where Escape writes: the text as it is, or with the listed accents taken
// off on the way, so that both happen in one pass. Escaping looks at ASCII
// bytes only and accents are never ASCII, so neither changes what the other
// sees.
struct TEscapeOut {
  std::string& Out;
  // Null leaves accents alone. The set is borrowed and must outlive the escaping call.
  const std::unordered_set<std::uint32_t>* Accents = nullptr;

  // A piece passed here must not begin or end inside a multibyte character. The callers cut at
  // ASCII markup characters only, which never occur within one.
  void Text(std::string_view s) {
    if (!Accents || IsAscii(s)) {
      Out.append(s);
      return;
    }
    for (std::size_t i = 0; i < s.size();) {
      std::uint32_t cp = NextCodePoint(s, i);
      char base = (cp & kRawByte) ? 0 : UnaccentedOf(cp);
      if (base && Accents->count(cp) != 0)
        Out += base;
      else
        AppendCodePoint(Out, cp);
    }
  }
  void Ascii(std::string_view s) { Out.append(s); }
};

// Bytes from 0x80 up are accepted without decoding, so names with accented letters pass.
bool IsNameStart(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_' || c == ':' || u >= 0x80;
}

bool IsNameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return IsNameStart(c) || (u >= '0' && u <= '9') || c == '-' || c == '.';
}

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Length of the entity or character reference at i ("&lt;", "&#225;"), 0
// when the ampersand starts none that XML knows without a DTD.
std::size_t ReferenceLength(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && s[j] == 'x';
    if (hex) ++j;
    std::size_t digits = j;
    while (j < s.size() &&
           (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) != 0 : (s[j] >= '0' && s[j] <= '9')))
      ++j;
    // At least one digit and at most eight, which keeps the value within 32 bits for the
    // conversion in Unescape. For "&#225;" j stops at the semicolon and the length is 6.
    if (j == digits || j - digits > 8 || j >= s.size() || s[j] != ';') return 0;
    return j + 1 - i;
  }
  for (std::string_view name : {"lt;", "gt;", "amp;", "quot;", "apos;"})
    if (s.compare(j, name.size(), name) == 0) return 1 + name.size();
  return 0;
}

// Returns the length of the name, not a position; 0 means that no name starts at i.
std::size_t SkipName(std::string_view s, std::size_t i) {
  if (i >= s.size() || !IsNameStart(s[i])) return 0;
  std::size_t j = i + 1;
  while (j < s.size() && IsNameChar(s[j])) ++j;
  return j - i;
}

// Escapes the stray markup characters of an attribute value or text.
void AppendEscaped(TEscapeOut& out, std::string_view s, std::size_t from, std::size_t to) {
  // Characters between two escapes are gathered and copied in one go. For example, "a<b & &lt;"
  // becomes "a&lt;b &amp; &lt;": references that are already there are kept.
  std::size_t run = from;  // start of the text copied as it is
  for (std::size_t i = from; i < to; ++i) {
    char c = s[i];
    if (c != '<' && c != '>' && c != '&') continue;
    out.Text(s.substr(run, i - run));
    if (c == '<') {
      out.Ascii("&lt;");
    } else if (c == '>') {
      out.Ascii("&gt;");
    } else {
      std::size_t len = ReferenceLength(s, i);
      // ReferenceLength looks at the whole text, so its result counts only if the reference ends
      // within this range.
      if (len && i + len <= to) {
        out.Ascii(s.substr(i, len));
        // The loop's own increment steps over the last character of the reference.
        i += len - 1;
      } else {
        out.Ascii("&amp;");
      }
    }
    run = i + 1;
  }
  out.Text(s.substr(run, to - run));
}

// Writes the start or end tag at i with its attribute values escaped and
// returns the position after it; npos (nothing written) when the "<" starts
// no well-formed tag.
std::size_t CopyTag(TEscapeOut& out, std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  bool endTag = j < s.size() && s[j] == '/';
  if (endTag) ++j;
  std::size_t nameLen = SkipName(s, j);
  if (!nameLen) return std::string_view::npos;
  j += nameLen;
  if (endTag) {
    while (j < s.size() && IsBlankChar(s[j])) ++j;
    if (j >= s.size() || s[j] != '>') return std::string_view::npos;
    out.Text(s.substr(i, j + 1 - i));
    return j + 1;
  }
  // Written straight into out, taken back when the tag turns out malformed.
  const std::size_t mark = out.Out.size();
  // Cuts the output back to its length before the tag, so that the caller can write the "<" as
  // escaped text and go on from the next character.
  auto malformed = [&] {
    out.Out.resize(mark);
    return std::string_view::npos;
  };
  out.Text(s.substr(i, j - i));
  // Each round takes either the end of the tag or one attribute: blanks, name, equals sign and
  // opening quote as written, then the escaped value. So <a b="x<y"> comes out as <a b="x&lt;y">.
  for (;;) {
    std::size_t blanks = j;
    while (j < s.size() && IsBlankChar(s[j])) ++j;
    if (j >= s.size()) return malformed();
    if (s[j] == '>' || s.compare(j, 2, "/>") == 0) {
      std::size_t end = j + (s[j] == '>' ? 1 : 2);
      out.Ascii(s.substr(blanks, end - blanks));
      return end;
    }
    if (j == blanks) return malformed();  // attributes are separated by blanks
    std::size_t attrLen = SkipName(s, j);
    if (!attrLen) return malformed();
    std::size_t k = j + attrLen;
    while (k < s.size() && IsBlankChar(s[k])) ++k;
    if (k >= s.size() || s[k] != '=') return malformed();
    ++k;
    while (k < s.size() && IsBlankChar(s[k])) ++k;
    if (k >= s.size() || (s[k] != '"' && s[k] != '\'')) return malformed();
    char quote = s[k];
    // The value ends at the next quote of the same kind; the other kind may stand inside it.
    std::size_t close = s.find(quote, k + 1);
    if (close == std::string_view::npos) return malformed();
    out.Text(s.substr(blanks, k + 1 - blanks));
    AppendEscaped(out, s, k + 1, close);
    out.Ascii(std::string_view(&quote, 1));
    j = close + 1;
  }
}

// Position after the comment, CDATA section, processing instruction or
// document type declaration at i; npos when there is none.
std::size_t SkipSpecial(std::string_view s, std::size_t i) {
  // Gives 0 when the construct does not start here and npos when it starts but is never closed.
  // Both callers below test for non-zero, so npos also ends the search.
  auto through = [&](std::string_view start, std::string_view end) -> std::size_t {
    if (s.compare(i, start.size(), start) != 0) return 0;
    std::size_t p = s.find(end, i + start.size());
    return p == std::string_view::npos ? std::string_view::npos : p + end.size();
  };
  if (std::size_t p = through("<!--", "-->")) return p;
  if (std::size_t p = through("<![CDATA[", "]]>")) return p;
  if (s.compare(i, 2, "<?") == 0) {
    // A processing instruction needs a target name right after "<?"; without one the "<" is
    // treated as stray.
    if (!SkipName(s, i + 2)) return std::string_view::npos;
    std::size_t p = s.find("?>", i + 2);
    return p == std::string_view::npos ? std::string_view::npos : p + 2;
  }
  if (s.compare(i, 9, "<!DOCTYPE") == 0) {
    std::size_t gt = s.find('>', i);
    std::size_t bracket = s.find('[', i);
    // An internal subset holds ">" characters of its own, as in <!DOCTYPE a [<!ELEMENT a ANY>]>,
    // so the closing one is looked for after the "]".
    if (bracket != std::string_view::npos && (gt == std::string_view::npos || bracket < gt)) {
      std::size_t close = s.find("]", bracket);
      gt = close == std::string_view::npos ? close : s.find('>', close);
    }
    return gt == std::string_view::npos ? gt : gt + 1;
  }
  // Zero tells EscapeText to try a tag here, whereas npos makes it escape the "<" straight away.
  return 0;
}

// Passes well-formed markup through and escapes only stray "<", ">" and "&". Every branch moves i
// forward, by a whole construct when one is recognised and otherwise by a single character, so
// malformed input still ends.
std::string EscapeText(std::string_view s, const std::unordered_set<std::uint32_t>* aAccents) {
  std::string text;
  text.reserve(s.size() + s.size() / 16);
  TEscapeOut out{text, aAccents};
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    while (next < s.size() && s[next] != '<' && s[next] != '>' && s[next] != '&') ++next;
    out.Text(s.substr(i, next - i));
    i = next;
    if (i >= s.size()) break;
    if (s[i] == '<') {
      // Only "<!" and "<?" can start a comment, CDATA, declaration or instruction.
      const bool mark = i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?');
      std::size_t special = mark ? SkipSpecial(s, i) : 0;
      if (special != 0 && special != std::string_view::npos) {
        // Comments, CDATA, instructions and the document type are not escaped, but listed accents
        // are still taken off inside them.
        out.Text(s.substr(i, special - i));
        i = special;
        continue;
      }
      if (special == 0) {
        // Only attribute values change within a tag; npos means nothing was left in the output,
        // and the "<" becomes text.
        std::size_t end = CopyTag(out, s, i);
        if (end != std::string_view::npos) {
          i = end;
          continue;
        }
      }
      out.Ascii("&lt;");
      ++i;
    } else if (s[i] == '>') {
      out.Ascii("&gt;");
      ++i;
    } else if (std::size_t len = ReferenceLength(s, i)) {
      // Keeping existing references means that text escaped before is not escaped twice: "a &amp;
      // b" stays the same, while "a & b" gains the reference.
      out.Ascii(s.substr(i, len));
      i += len;
    } else {
      out.Ascii("&amp;");
      ++i;
    }
  }
  return text;
}

}  // namespace

std::string TkroVexaUtils::Escape(const std::string& aText) {
  InitVexaLibraries();
  return EscapeText(aText, nullptr);
}

std::string TkroVexaUtils::EscapeRemovingAccents(const std::string& aText, const std::string& aCharacters) {
  InitVexaLibraries();
  // Pure ASCII has no accents to remove, so building the set is skipped.
  if (IsAscii(aText)) return EscapeText(aText, nullptr);
  const auto listed = ListedCodePoints(aCharacters);
  return EscapeText(aText, &listed);
}

// Makes a single pass and does not look at its own output again: "&amp;lt;" becomes "&lt;", not
// "<". An ampersand that starts no known reference is kept.
std::string TkroVexaUtils::Unescape(const std::string& aText) {
  InitVexaLibraries();
  std::string out;
  out.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    if (aText[i] != '&') {
      out += aText[i];
      continue;
    }
    std::size_t len = ReferenceLength(aText, i);
    if (!len) {
      out += '&';
      continue;
    }
    // Drops the ampersand and the semicolon: "&#225;" has length 6 and leaves "#225".
    std::string_view ref(aText.data() + i + 1, len - 2);
    if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref == "amp") {
      out += '&';
    } else if (ref == "quot") {
      out += '"';
    } else if (ref == "apos") {
      out += '\'';
    } else {
      bool hex = ref.size() > 1 && ref[1] == 'x';
      // Skips "#" or "#x" before converting, so "#225" and "#xE1" both give 225. ReferenceLength
      // has already checked the digits and limited their number, so stoul neither fails nor
      // overflows.
      std::uint32_t cp = static_cast<std::uint32_t>(
          std::stoul(std::string(ref.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10));
      // Zero, surrogates and values beyond the Unicode range stand for no character that XML text
      // may hold.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.append(aText, i, len);  // no character: left as written
      } else {
        AppendCodePoint(out, cp);
      }
    }
    i += len - 1;
  }
  return out;
}

std::string TkroVexaUtils::RemoveAccents(const std::string& aText) {
  InitVexaLibraries();
  if (IsAscii(aText)) return aText;
  return ReplaceAccents(aText, [](std::uint32_t) { return true; });
}

// Only characters listed in aCharacters that also have a base letter change; with "é" listed, "éã"
// becomes "eã".
std::string TkroVexaUtils::DynamicRemoveAccents(const std::string& aText, const std::string& aCharacters) {
  InitVexaLibraries();
  if (IsAscii(aText)) return aText;
  const auto listed = ListedCodePoints(aCharacters);
  return ReplaceAccents(aText, [&](std::uint32_t cp) { return listed.count(cp) != 0; });
}

// Removes several byte-order marks in a row, as joined files can leave them, but only at the
// start.
std::string TkroVexaUtils::RemoveBOM(const std::string& aXml) {
  InitVexaLibraries();
  std::size_t start = 0;
  while (aXml.compare(start, 3, "\xEF\xBB\xBF") == 0) start += 3;
  return aXml.substr(start);
}

// Pads with zeros on the left up to aLength as counted by Utf8Length: "42" with 5 gives "00042".
// Longer text is not cut, and a length of zero or less changes nothing.
std::string TkroVexaUtils::Czro(const std::string& aText, int aLength) {
  InitVexaLibraries();
  std::size_t have = Utf8Length(aText);
  if (aLength <= 0 || have >= static_cast<std::size_t>(aLength)) return aText;
  return std::string(static_cast<std::size_t>(aLength) - have, '0') + aText;
}

// The first matching line wins and is split at its first "=", so "a=b=c" gives "b=c" for "a". A
// missing parameter and an empty value both return an empty string.
std::string TkroVexaUtils::GetValueParam(const std::string& aParams, const std::string& aParamName) {
  InitVexaLibraries();
  for (const std::string& line : SplitAny(aParams, "\r\n")) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), aParamName))
      return line.substr(eq + 1);
  }
  return {};
}

// Empty parts are kept: "a;;b" split at ";" gives "a", "" and "b", and a trailing delimiter adds
// an empty last part. Empty text gives an empty list.
std::vector<std::string> TkroVexaUtils::ParseString(const std::string& aDelimitedText,
                                                    const std::string& aDelimiter) {
  InitVexaLibraries();
  std::vector<std::string> out;
  if (aDelimitedText.empty()) return out;
  // Must be handled apart: an empty delimiter is found at every position without moving start, so
  // the loop below would never end.
  if (aDelimiter.empty()) {
    out.push_back(aDelimitedText);
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t p = aDelimitedText.find(aDelimiter, start);
    out.push_back(aDelimitedText.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) return out;
    start = p + aDelimiter.size();
  }
}

}  // namespace kro
