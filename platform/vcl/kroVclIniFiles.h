// INI files with the class library's semantics: TIniFile writes every change
// to its file at once, TMemIniFile keeps the content in memory until
// UpdateFile. Section and key names ignore letter case; sections and keys keep
// their order. Files are UTF-8 with CR LF lines; a file that is not valid
// UTF-8 is read as Windows-1252.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vcl/kroVclClasses.h"
#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

// A value that an INI file cannot hold (a line break would start a new line,
// and with it a key or section of its own).
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EIniFileException"; }
};

// An integer as ReadInteger reads it (decimal, or hexadecimal as "$1F" or
// "0x1F"); nothing for any other text.
std::optional<int> ParseIniInteger(std::string_view text);

class TIniModel;

class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return FFileName; }

  // A key that is present gives its value, even an empty one; an absent
  // section or key gives def.
  virtual std::string ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) const = 0;
  // Raises EIniFileException for a line break in section or ident, or inside
  // the value (at its ends it goes with the blanks a read trims).
  virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value) = 0;
  // Decimal or hexadecimal ("$1F", "0x1F"); any other text gives def.
  virtual int ReadInteger(std::string_view section, std::string_view ident, int def) const;
  virtual void WriteInteger(std::string_view section, std::string_view ident, int value);
  // Any integer, non-zero being true; any other text gives def.
  virtual bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  // Written as "1" or "0".
  virtual void WriteBool(std::string_view section, std::string_view ident, bool value);

  // Names of the sections, in file order.
  virtual void ReadSections(TStringList& strings) const = 0;
  // Names of the keys of a section, in file order.
  virtual void ReadSection(std::string_view section, TStringList& strings) const = 0;
  // The keys of a section as Name=Value lines.
  virtual void ReadSectionValues(std::string_view section, TStringList& strings) const = 0;
  // True when the section holds at least one key (an empty section header
  // does not count, as the class library has it).
  virtual bool SectionExists(std::string_view section) const;
  virtual bool ValueExists(std::string_view section, std::string_view ident) const;

  virtual void EraseSection(std::string_view section) = 0;
  virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
  // Brings the file up to date with the object.
  virtual void UpdateFile() = 0;

 protected:
  static void CheckWritable(std::string_view section, std::string_view ident, std::string_view value);

 private:
  std::string FFileName;
};

// An INI file kept in memory. The constructor reads the file (a missing file
// or an empty name gives an empty object; an existing file that cannot be read
// raises EOSError); changes reach the file only through UpdateFile.
class TMemIniFile : public TCustomIniFile {
 public:
  explicit TMemIniFile(std::string fileName = std::string());
  ~TMemIniFile() override;

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view def) const override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  void ReadSections(TStringList& strings) const override;
  void ReadSection(std::string_view section, TStringList& strings) const override;
  void ReadSectionValues(std::string_view section, TStringList& strings) const override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  // Writes the whole content to FileName; raises EOSError with the path.
  void UpdateFile() override;

  void Clear();
  // The content as the lines of an INI file: "[section]", its lines, a blank line.
  void GetStrings(TStringList& list) const;
  // Replaces the content by the INI text of the lines (read as a file is).
  void SetStrings(const TStringList& list);

 private:
  std::unique_ptr<TIniModel> FModel;
};

// An INI file that is the file itself: every read sees the file as it is on
// disk (it is read again when it changed), every write rewrites the file at
// once. Reading a missing or unreadable file gives the defaults; a write that
// fails raises EOSError with the path.
class TIniFile : public TCustomIniFile {
 public:
  explicit TIniFile(std::string fileName);
  ~TIniFile() override;

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view def) const override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  void ReadSections(TStringList& strings) const override;
  void ReadSection(std::string_view section, TStringList& strings) const override;
  void ReadSectionValues(std::string_view section, TStringList& strings) const override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  void UpdateFile() override {}  // nothing is ever pending

 private:
  struct Stamp;
  void Refresh(bool forWrite) const;  // callers hold FMutex
  void Store();

  mutable std::mutex FMutex;
  std::unique_ptr<TIniModel> FModel;
  std::unique_ptr<Stamp> FStamp;
};

}  // namespace kro
