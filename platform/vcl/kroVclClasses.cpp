/*
 * Keeps an ordered list of text lines and turns it into CR LF text, delimited text or a file, and
 * back. Indexed access goes through CheckIndex, which throws outside the list, while lookups by
 * text scan from the top and answer -1 when nothing fits. The delimited and the comma form share
 * JoinDelimited and SplitDelimited and differ only in the settings passed. LoadFromFile ends in
 * the virtual SetText, so a descendant's hook sees it; the delimited setters and Assign replace
 * the lines directly.
 */
#include "platform/vcl/kroVclClasses.h"

namespace kro {

namespace {

// Covers bytes 1 to 32. A zero byte and the bytes of multibyte UTF-8 characters (128 and up) do
// not count, so an accented letter forces no quotes.
bool IsBlankOrControl(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

std::string Quoted(std::string_view s, char quote) {
  std::string r;
  r.reserve(s.size() + 2);
  r += quote;
  for (char c : s) {
    if (c == quote) r += quote;
    r += c;
  }
  r += quote;
  return r;
}

std::string JoinDelimited(const std::vector<std::string>& items, char delimiter, char quoteChar,
                          bool strict) {
  // Without this a list of one empty line would give an empty text, which SplitDelimited reads
  // back as no lines at all.
  if (items.size() == 1 && items[0].empty()) return std::string(2, quoteChar);
  std::string r;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& s = items[i];
    bool quote = false;
    for (char c : s) {
      if (c == quoteChar || c == delimiter || (!strict && IsBlankOrControl(c))) {
        quote = true;
        break;
      }
    }
    if (i > 0) r += delimiter;
    if (quote)
      r += Quoted(s, quoteChar);
    else
      r += s;
  }
  return r;
}

// Non-strict, the text a b,"c,d" gives three items: the blank ends a, the comma ends b, and the
// quotes keep c,d whole. Each pass consumes an item's bytes or a delimiter, so the loop ends.
std::vector<std::string> SplitDelimited(std::string_view text, char delimiter, char quoteChar, bool strict) {
  std::vector<std::string> items;
  const std::size_t n = text.size();
  std::size_t p = 0;
  auto skipBlanks = [&] {
    if (!strict)
      while (p < n && IsBlankOrControl(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (text[p] == quoteChar) {
      // Doubled quotes stand for one; an unclosed quote runs to the end.
      ++p;
      while (p < n) {
        if (text[p] == quoteChar) {
          if (p + 1 < n && text[p + 1] == quoteChar) {
            item += quoteChar;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      std::size_t start = p;
      while (p < n && text[p] != delimiter && (strict || !IsBlankOrControl(text[p]))) ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && text[p] == delimiter) {
      if (p + 1 == n) items.emplace_back();  // a final delimiter ends with an empty item
      ++p;
      skipBlanks();
    }
  }
  return items;
}

}  // namespace

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
}

bool TStringList::SameLineText(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? a == b : AnsiSameText(a, b);
}

int TStringList::Add(std::string s) {
  FItems.push_back(std::move(s));
  return Count() - 1;
}

void TStringList::Insert(int index, std::string s) {
  // Index equal to Count is allowed here, unlike in CheckIndex, and appends.
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + IntToStr(index) + ")");
  FItems.insert(FItems.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
}

void TStringList::AddStrings(const TStringList& other) {
  if (&other == this) {
    // Inserting a vector's own range into itself is not allowed, since growth would invalidate the
    // source iterators; hence the copy.
    std::vector<std::string> copy(FItems);
    FItems.insert(FItems.end(), copy.begin(), copy.end());
    return;
  }
  FItems.insert(FItems.end(), other.FItems.begin(), other.FItems.end());
}

void TStringList::Assign(const TStringList& other) {
  if (&other == this) return;
  FItems = other.FItems;
  FCaseSensitive = other.FCaseSensitive;
  FNameValueSeparator = other.FNameValueSeparator;
  FDelimiter = other.FDelimiter;
  FQuoteChar = other.FQuoteChar;
  FStrictDelimiter = other.FStrictDelimiter;
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return FItems[static_cast<std::size_t>(index)];
}

void TStringList::SetStrings(int index, std::string s) {
  CheckIndex(index);
  FItems[static_cast<std::size_t>(index)] = std::move(s);
}

// The reference points into the list's storage, so adding or deleting lines can leave it dangling.
std::string& TStringList::operator[](int index) {
  CheckIndex(index);
  return FItems[static_cast<std::size_t>(index)];
}

int TStringList::IndexOf(std::string_view s) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (SameLineText(FItems[i], s)) return static_cast<int>(i);
  return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const std::string& line = FItems[i];
    // The first separator divides the line: a=b=c has the name a and the value b=c. Lines without
    // one are skipped, even for an empty name.
    std::size_t sep = line.find(FNameValueSeparator);
    if (sep != std::string::npos && SameLineText(std::string_view(line).substr(0, sep), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Names(int index) const {
  const std::string& line = Strings(index);
  std::size_t sep = line.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& line = Strings(index);
  std::size_t sep = line.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

// An empty result means either no such name or an empty value; IndexOfName tells them apart.
std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    // Only the first match goes; a later line of the same name then becomes the one found.
    if (i >= 0) Delete(i);
    return;
  }
  std::string line;
  line.reserve(name.size() + 1 + value.size());
  line.append(name).append(1, FNameValueSeparator).append(value);
  if (i < 0)
    FItems.push_back(std::move(line));
  else
    FItems[static_cast<std::size_t>(i)] = std::move(line);
}

std::string TStringList::Text() const {
  std::size_t size = 0;
  // Two extra bytes per line for CR LF, so the text is built with a single allocation.
  for (const auto& s : FItems) size += s.size() + 2;
  std::string r;
  r.reserve(size);
  for (const auto& s : FItems) r.append(s).append("\r\n");
  return r;
}

void TStringList::SetText(std::string_view text) {
  // Collected apart from FItems, because the text may be a view of one of the current lines.
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    lines.emplace_back(text.substr(start, i - start));
    // CR and LF are each skipped at most once, so CR LF is one break while LF LF leaves an empty
    // line between.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  FItems = std::move(lines);
}

std::string TStringList::DelimitedText() const {
  return JoinDelimited(FItems, FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStringList::SetDelimitedText(std::string_view text) {
  FItems = SplitDelimited(text, FDelimiter, FQuoteChar, FStrictDelimiter);
}

std::string TStringList::CommaText() const { return JoinDelimited(FItems, ',', '"', false); }

void TStringList::SetCommaText(std::string_view text) { FItems = SplitDelimited(text, ',', '"', false); }

void TStringList::LoadFromFile(std::string_view fileName) {
  std::string data = ReadFileBytes(fileName);
  std::string_view view(data);
  // A UTF-8 byte order mark is dropped, or it would become part of the first line. On shorter data
  // substr just returns what there is.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  SetText(ToUtf8(view));
}

// Text is virtual, so a descendant decides what is written. No byte order mark is added.
void TStringList::SaveToFile(std::string_view fileName) const { WriteFileBytes(fileName, Text()); }

}  // namespace kro
