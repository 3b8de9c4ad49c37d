// The class library's string list: an ordered list of text lines with the
// Name=Value view, the CR LF text form and the delimited (comma) text form.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

// An index outside the list.
class EStringListError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EStringListError"; }
};

class TStringList {
 public:
  using iterator = std::vector<std::string>::iterator;
  using const_iterator = std::vector<std::string>::const_iterator;

  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : FItems(lines) {}
  TStringList(const TStringList&) = default;
  TStringList(TStringList&&) noexcept = default;
  TStringList& operator=(const TStringList&) = default;
  TStringList& operator=(TStringList&&) noexcept = default;
  virtual ~TStringList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  int Add(std::string s);  // index of the new line
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  void AddStrings(const TStringList& other);
  // Lines and settings of other (separators, quote, case rule); the text
  // setter is not involved.
  void Assign(const TStringList& other);

  const std::string& Strings(int index) const;
  void SetStrings(int index, std::string s);
  const std::string& operator[](int index) const { return Strings(index); }
  std::string& operator[](int index);

  // Line comparisons (IndexOf, IndexOfName, Values) ignore letter case unless
  // CaseSensitive is set; accented Latin letters count as their plain case.
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool v) { FCaseSensitive = v; }
  int IndexOf(std::string_view s) const;  // -1 when absent

  // Name=Value view. A line without the separator has an empty name and an
  // empty value.
  char NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char c) { FNameValueSeparator = c; }
  int IndexOfName(std::string_view name) const;
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  // Replaces the value of the first line of that name, or appends a line;
  // an empty value removes the line.
  void SetValues(std::string_view name, std::string_view value);

  // Every line followed by CR LF.
  virtual std::string Text() const;
  // Replaces the whole list; lines end at CR LF, LF or CR, and a final line
  // break does not add an empty line. Descendants hook it to learn of a
  // whole-text assignment.
  virtual void SetText(std::string_view text);

  char Delimiter() const { return FDelimiter; }
  void SetDelimiter(char c) { FDelimiter = c; }
  char QuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(char c) { FQuoteChar = c; }
  bool StrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool v) { FStrictDelimiter = v; }
  // Lines joined by Delimiter; a line holding the delimiter, the quote or
  // (StrictDelimiter off) a blank or control character is quoted with its
  // quotes doubled. A list of one empty line gives two quotes.
  std::string DelimitedText() const;
  // Splits on Delimiter, reading quoted items; with StrictDelimiter off,
  // blanks also split and blanks around items are dropped.
  void SetDelimitedText(std::string_view text);
  // DelimitedText with ',', '"' and StrictDelimiter off, whatever the settings.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // UTF-8 files; a file that is not valid UTF-8 is read as Windows-1252. The
  // load goes through SetText. Failures raise EOSError.
  void LoadFromFile(std::string_view fileName);
  void SaveToFile(std::string_view fileName) const;

  iterator begin() { return FItems.begin(); }
  iterator end() { return FItems.end(); }
  const_iterator begin() const { return FItems.begin(); }
  const_iterator end() const { return FItems.end(); }

 protected:
  void CheckIndex(int index) const;
  bool SameLineText(std::string_view a, std::string_view b) const;

 private:
  std::vector<std::string> FItems;
  bool FCaseSensitive = false;
  char FNameValueSeparator = '=';
  char FDelimiter = ',';
  char FQuoteChar = '"';
  bool FStrictDelimiter = false;
};

}  // namespace kro
