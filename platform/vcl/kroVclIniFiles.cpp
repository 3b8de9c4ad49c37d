/*
 * Reads, changes and writes INI files through TIniModel, an in-memory copy that keeps sections,
 * keys and comments in order. TMemIniFile loads the file once, on construction, and writes it back
 * when UpdateFile is called. TIniFile instead checks the file at each access under its mutex,
 * parses it again if its stamp has changed, and stores it after a change. The typed reads and
 * writes of TCustomIniFile go through the string ones, so both classes share their rules.
 */
#include "platform/vcl/kroVclIniFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace kro {

namespace {

struct IniLine {
  std::string key;  // for a line that is no key: the line as written (a comment)
  std::string value;
  // Lookups must test this flag, because key also holds the text of lines that are no key.
  bool isKey = true;
};

struct IniSection {
  std::string name;
  std::vector<IniLine> lines;
};

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// Accepts an optional sign, then decimal digits or hexadecimal after "$" or "0x": "0x1F" is 31 and
// "-$10" is -16. Anything else, or a decimal number outside int, gives nullopt, which ReadInteger
// turns into its default.
std::optional<int> ParseIniInteger(std::string_view text) {
  std::string t = Trim(text);
  std::string_view v(t);
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (v.size() > 1 && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  // Refuses empty text and a second sign, as in "+-5".
  if (v.empty() || v[0] == '-' || v[0] == '+') return std::nullopt;
  unsigned long long u = 0;
  auto res = std::from_chars(v.data(), v.data() + v.size(), u, base);
  // The whole text must be used up, so "12abc" is refused rather than read as 12, and "0x" with no
  // digits is refused too.
  if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return std::nullopt;
  if (base == 16) {
    // Hexadecimal spells the 32 bits, so $FFFFFFFF is -1.
    if (u > 0xFFFFFFFFull) return std::nullopt;
    auto bits = static_cast<std::uint32_t>(u);
    // Unsigned negation wraps by definition: 0 - 16 is $FFFFFFF0, which reads as -16.
    if (negative) bits = 0u - bits;
    return static_cast<int>(static_cast<std::int32_t>(bits));
  }
  if (negative) {
    // The negative range reaches one further than the positive: "-2147483648" is accepted,
    // "2147483648" is not. The negation is done in long long, where it cannot overflow.
    if (u > 2147483648ull) return std::nullopt;
    return static_cast<int>(-static_cast<long long>(u));
  }
  if (u > 2147483647ull) return std::nullopt;
  return static_cast<int>(u);
}

// The content of an INI file: comment lines before the first section, then the
// sections with their keys in file order. Names compare without letter case;
// a name met twice resolves to its first occurrence.
class TIniModel {
 public:
  // The pointer leads into FSections, so it holds until a section is added or removed.
  const IniSection* Find(std::string_view name) const {
    for (const auto& s : FSections)
      if (AnsiSameText(s.name, name)) return &s;
    return nullptr;
  }
  IniSection* Find(std::string_view name) {
    return const_cast<IniSection*>(static_cast<const TIniModel*>(this)->Find(name));
  }

  static const IniLine* FindKey(const IniSection& s, std::string_view key) {
    for (const auto& l : s.lines)
      if (l.isKey && AnsiSameText(l.key, key)) return &l;
    return nullptr;
  }

  std::string Read(std::string_view section, std::string_view key, std::string_view def) const {
    if (const IniSection* s = Find(section))
      if (const IniLine* l = FindKey(*s, key)) return l->value;
    return std::string(def);
  }

  void Write(std::string_view section, std::string_view key, std::string_view value) {
    IniSection* s = Find(section);
    if (!s) {
      FSections.push_back(IniSection{std::string(section), {}});
      // Taken after push_back, which may move the sections in memory.
      s = &FSections.back();
    }
    // An existing key is replaced where it stands, so the order of the file is kept, and it takes
    // the caller's spelling. A new key goes to the end of the section.
    if (auto* l = const_cast<IniLine*>(FindKey(*s, key))) {
      l->key = key;
      l->value = value;
    } else {
      s->lines.push_back(IniLine{std::string(key), std::string(value), true});
    }
  }

  bool Erase(std::string_view section) {
    for (auto it = FSections.begin(); it != FSections.end(); ++it) {
      if (AnsiSameText(it->name, section)) {
        FSections.erase(it);
        // Returning at once matters: erase has invalidated the iterator.
        return true;
      }
    }
    return false;
  }

  bool Delete(std::string_view section, std::string_view key) {
    IniSection* s = Find(section);
    if (!s) return false;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
      if (it->isKey && AnsiSameText(it->key, key)) {
        s->lines.erase(it);
        return true;
      }
    }
    return false;
  }

  void Clear() {
    FPreamble.clear();
    FSections.clear();
  }

  void Sections(TStringList& out) const {
    out.Clear();
    for (const auto& s : FSections) out.Add(s.name);
  }

  void Keys(std::string_view section, TStringList& out, bool withValues) const {
    // Cleared before the lookup, so a missing section gives an empty list rather than what the
    // caller had in it.
    out.Clear();
    const IniSection* s = Find(section);
    if (!s) return;
    for (const auto& l : s->lines)
      if (l.isKey) out.Add(withValues ? l.key + "=" + l.value : l.key);
  }

  // One line of INI text. Lines are trimmed, and so are names and values;
  // blank lines are dropped, comments kept in place, and any other line
  // without "=" is kept as written but is no key.
  void ParseLine(std::string_view raw) {
    std::string line = Trim(raw);
    if (line.empty()) return;
    if (line.front() != ';' && line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      // Starts as the index of a section yet to be added. If the loop finds no match, the
      // push_back below creates the section at just that index.
      FCurrent = FSections.size();
      for (std::size_t k = 0; k < FSections.size(); ++k) {
        if (AnsiSameText(FSections[k].name, name)) {
          FCurrent = k;  // a repeated section adds to the first one
          break;
        }
      }
      if (FCurrent == FSections.size()) FSections.push_back(IniSection{std::move(name), {}});
      return;
    }
    // A comment is not searched for "=", so "; a=b" stays a comment and does not become a key.
    std::size_t eq = line.front() == ';' ? std::string::npos : line.find('=');
    if (FCurrent == kNone) {
      FPreamble.push_back(std::move(line));  // nothing outside a section is a key
      return;
    }
    auto& lines = FSections[FCurrent].lines;
    if (eq == std::string::npos) {
      lines.push_back(IniLine{std::move(line), {}, false});
      return;
    }
    std::string_view v(line);
    // Splits at the first "=", so "path=a=b" has the key "path" and the value "a=b".
    lines.push_back(IniLine{Trim(v.substr(0, eq)), Trim(v.substr(eq + 1)), true});
  }

  // Replaces the whole content. CR LF, a lone CR and a lone LF each end a line, and a last line
  // without a break is still read.
  void Parse(std::string_view text) {
    Clear();
    FCurrent = kNone;
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t start = i;
      while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
      ParseLine(text.substr(start, i - start));
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
    }
    // The index has meaning only while parsing; a later Erase could shift the sections under it.
    FCurrent = kNone;
  }

  void Parse(const TStringList& list) {
    Clear();
    FCurrent = kNone;
    for (const auto& l : list) {
      // A list line may itself hold several lines of text.
      if (HasLineBreak(l)) {
        TStringList parts;
        parts.SetText(l);
        for (const auto& p : parts) ParseLine(p);
      } else {
        ParseLine(l);
      }
    }
    FCurrent = kNone;
  }

  // Walks the content in file order and hands one line at a time to emit. The view may point into
  // buf, which the next line overwrites, so emit must copy the text before it returns.
  template <class Emit>
  void EachLine(bool forFile, Emit emit) const {
    for (const auto& p : FPreamble) emit(p);
    std::string buf;
    for (const auto& s : FSections) {
      buf.assign("[").append(s.name).append("]");
      emit(buf);
      for (const auto& l : s.lines) {
        if (l.isKey) {
          // A file holds the value as a read gives it back; a line break at
          // either end would start a line of its own.
          buf.assign(l.key).append("=").append(forFile ? Trim(l.value) : l.value);
          emit(buf);
        } else {
          emit(l.key);
        }
      }
      // An empty line closes each section. ParseLine drops blank lines, so these do not pile up
      // over repeated loads and saves.
      emit(std::string_view());
    }
  }

  // One section "a" with x=1 gives "[a]", "x=1" and an empty line, each ended by CR LF.
  std::string Render() const {
    std::string out;
    EachLine(true, [&](std::string_view line) { out.append(line).append("\r\n"); });
    return out;
  }

  // Unlike Render, this keeps values untrimmed.
  void ToList(TStringList& list) const {
    list.Clear();
    EachLine(false, [&](std::string_view line) { list.Add(std::string(line)); });
  }

 private:
  std::vector<std::string> FPreamble;
  // No two sections have names that compare equal: ParseLine merges repeats and Write adds a
  // section only when Find fails. Erase relies on this when it stops at the first match.
  std::vector<IniSection> FSections;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t FCurrent = kNone;  // index of the section being read by ParseLine
};

namespace {

// The text of an INI file: UTF-8 (a byte-order mark is dropped) or, when not
// valid UTF-8, Windows-1252.
std::string DecodeIniText(std::string bytes) {
  std::string_view v(bytes);
  if (v.substr(0, 3) == "\xEF\xBB\xBF") v.remove_prefix(3);
  if (IsValidUtf8(v)) return v.size() == bytes.size() ? std::move(bytes) : std::string(v);
  return Win1252ToUtf8(v);
}

}  // namespace

// ---- TCustomIniFile ----------------------------------------------------------

void TCustomIniFile::CheckWritable(std::string_view section, std::string_view ident, std::string_view value) {
  // Breaks at the ends of a value are dropped with its blanks; inside, they
  // would let the value write keys and sections of its own.
  if (HasLineBreak(section) || HasLineBreak(ident) || HasLineBreak(Trim(value)))
    throw EIniFileException("Uma quebra de linha não pode ser gravada no arquivo INI (seção \"" +
                            StringReplace(std::string(section), "\n", " ") + "\", chave \"" +
                            StringReplace(std::string(ident), "\n", " ") + "\")");
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) const {
  // With "" as the fallback, a missing key and an empty value end the same way: no number can be
  // parsed and def is returned.
  std::string text = ReadString(section, ident, "");
  return ParseIniInteger(text).value_or(def);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  // Any non-zero number counts as true. A word such as "true" is no integer, so it gives def.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

// A section that holds no keys, just its header or comments, counts as not existing.
bool TCustomIniFile::SectionExists(std::string_view section) const {
  TStringList keys;
  ReadSection(section, keys);
  return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  TStringList keys;
  ReadSection(section, keys);
  // The names are listed without regard to their values, so a key with an empty value still
  // exists.
  return keys.IndexOf(ident) >= 0;
}

// ---- TMemIniFile -------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName)
    : TCustomIniFile(std::move(fileName)), FModel(std::make_unique<TIniModel>()) {
  // An empty name or a missing file gives an empty model. A file that exists but cannot be read
  // makes the constructor throw, since the error is not caught here.
  if (!FileName().empty() && FileExists(FileName())) FModel->Parse(DecodeIniText(ReadFileBytes(FileName())));
}

// Defined here because unique_ptr needs the complete TIniModel to delete it, and that class is
// known only in this source file.
TMemIniFile::~TMemIniFile() = default;

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view def) const {
  return FModel->Read(section, ident, def);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  CheckWritable(section, ident, value);
  // The change stays in memory until UpdateFile. This class takes no lock, so threads that share
  // an object must take turns themselves.
  FModel->Write(section, ident, value);
}

void TMemIniFile::ReadSections(TStringList& strings) const { FModel->Sections(strings); }

void TMemIniFile::ReadSection(std::string_view section, TStringList& strings) const {
  FModel->Keys(section, strings, false);
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& strings) const {
  FModel->Keys(section, strings, true);
}

void TMemIniFile::EraseSection(std::string_view section) { FModel->Erase(section); }

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  FModel->Delete(section, ident);
}

// Writes the whole model without reading the file again, so the model replaces whatever the file
// holds by then.
void TMemIniFile::UpdateFile() { WriteFileBytesAtomic(FileName(), FModel->Render()); }

void TMemIniFile::Clear() { FModel->Clear(); }

void TMemIniFile::GetStrings(TStringList& list) const { FModel->ToList(list); }

void TMemIniFile::SetStrings(const TStringList& list) { FModel->Parse(list); }

// ---- TIniFile ----------------------------------------------------------------

// What the file looked like when it was last read or written; a change of
// any of these means another writer touched it.
struct TIniFile::Stamp {
  // When false, the stamp matches nothing, not even another unknown one, so the next access reads
  // the file again. A known stamp with exists false records that the file was absent.
  bool known = false;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static Stamp Of(const struct stat& st) {
    Stamp s;
    s.known = s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    // The change time also moves when a writer sets the modification time back, which size and
    // mtime alone would miss.
    s.ctime = st.st_ctim;
    return s;
  }
  bool Same(const Stamp& o) const {
    return known && o.known && exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

TIniFile::TIniFile(std::string fileName)
    : TCustomIniFile(std::move(fileName)),
      FModel(std::make_unique<TIniModel>()),
      FStamp(std::make_unique<Stamp>()) {}

TIniFile::~TIniFile() = default;

// Brings FModel in line with the file before each access; callers hold FMutex. If the file cannot
// be read, a read goes on with an empty model and so returns defaults, while a write throws.
void TIniFile::Refresh(bool forWrite) const {
  const std::string path = NativePath(FileName());
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    // errno is saved first, because later calls may overwrite it.
    int err = path.empty() ? ENOENT : errno;
    FModel->Clear();
    // A missing file is a normal state: reads give their defaults and the first write creates the
    // file.
    if (err == ENOENT || err == ENOTDIR) {
      *FStamp = Stamp{true, false};
      return;
    }
    *FStamp = Stamp{};
    if (forWrite) throw EOSError("Não foi possível ler o arquivo " + FileName() + ": " + std::strerror(err));
    return;
  }
  // The stamp is taken before the content is read. If another writer changes the file in between,
  // the next stat differs from this stamp and the file is read again.
  Stamp now = Stamp::Of(st);
  if (now.Same(*FStamp)) return;
  try {
    FModel->Parse(DecodeIniText(ReadFileBytes(FileName())));
    *FStamp = now;
  } catch (const EOSError&) {
    FModel->Clear();
    *FStamp = Stamp{};
    // Rewriting a file that could not be read would lose its content.
    if (forWrite) throw;
  }
}

// Needs FMutex held and a Refresh(true) just before it, because it replaces the whole file with
// the model. On failure the model holds a change that the file lacks; the unknown stamp makes the
// next access discard it.
void TIniFile::Store() {
  try {
    WriteFileBytesAtomic(FileName(), FModel->Render());
  } catch (...) {
    *FStamp = Stamp{};  // the next access reads the file as it stayed
    throw;
  }
  // Records the file as just written, so that our own write is not taken for a change from outside
  // and parsed again.
  struct stat st {};
  *FStamp = ::stat(NativePath(FileName()).c_str(), &st) == 0 ? Stamp::Of(st) : Stamp{};
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) const {
  // Even a read needs the exclusive lock, since Refresh may rebuild the model that other readers
  // would be walking through.
  std::lock_guard lock(FMutex);
  Refresh(false);
  return FModel->Read(section, ident, def);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  CheckWritable(section, ident, value);
  // One lock spans refresh, change and store, so two threads using this object cannot overwrite
  // each other's keys. The refresh also picks up keys written by others, which Store would
  // otherwise drop.
  std::lock_guard lock(FMutex);
  Refresh(true);
  // Stored as a later read of the file gives it back.
  FModel->Write(Trim(section), Trim(ident), Trim(value));
  Store();
}

void TIniFile::ReadSections(TStringList& strings) const {
  std::lock_guard lock(FMutex);
  Refresh(false);
  FModel->Sections(strings);
}

void TIniFile::ReadSection(std::string_view section, TStringList& strings) const {
  std::lock_guard lock(FMutex);
  Refresh(false);
  FModel->Keys(section, strings, false);
}

void TIniFile::ReadSectionValues(std::string_view section, TStringList& strings) const {
  std::lock_guard lock(FMutex);
  Refresh(false);
  FModel->Keys(section, strings, true);
}

void TIniFile::EraseSection(std::string_view section) {
  std::lock_guard lock(FMutex);
  Refresh(true);
  // Stores only when something was removed, so erasing an unknown section neither rewrites the
  // file nor creates a missing one.
  if (FModel->Erase(section)) Store();
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  std::lock_guard lock(FMutex);
  Refresh(true);
  // The section header stays when its last key goes, so ReadSections still lists the section
  // although SectionExists then says no.
  if (FModel->Delete(section, ident)) Store();
}

}  // namespace kro
