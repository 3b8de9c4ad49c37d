// Positional text formatting with the class library's Format rules:
// "%s", "%d", "%u", "%x", "%f", "%.2f", "%e", "%g", "%n", "%%", with an optional
// index ("%1:s"), left alignment ("-"), width and precision ("*" reads them from
// the arguments). Numbers are written with "." and no locale.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kro {

// One argument of a Format call.
class TVarRec {
 public:
  TVarRec(const std::string& s) : FValue(s) {}
  TVarRec(std::string&& s) : FValue(std::move(s)) {}
  TVarRec(std::string_view s) : FValue(std::string(s)) {}
  TVarRec(const char* s) : FValue(std::string(s ? s : "")) {}
  TVarRec(char c) : FValue(std::string(1, c)) {}
  TVarRec(bool b) : FValue(b) {}
  TVarRec(int v) : FValue(static_cast<long long>(v)) {}
  TVarRec(long v) : FValue(static_cast<long long>(v)) {}
  TVarRec(long long v) : FValue(v) {}
  TVarRec(unsigned v) : FValue(static_cast<long long>(v)) {}
  TVarRec(unsigned long v) : FValue(static_cast<long long>(v)) {}
  TVarRec(unsigned long long v) : FValue(static_cast<long long>(v)) {}
  TVarRec(double v) : FValue(v) {}
  TVarRec(long double v) : FValue(static_cast<double>(v)) {}

  const std::variant<std::string, long long, double, bool>& Value() const { return FValue; }

 private:
  std::variant<std::string, long long, double, bool> FValue;
};

using TVarRecs = std::vector<TVarRec>;

// Raises EConvertError on a malformed pattern, a missing argument or an
// argument of the wrong kind ("%d" with a text), as the class library does.
std::string Format(std::string_view pattern, const TVarRecs& args);
inline std::string Format(std::string_view pattern, std::initializer_list<TVarRec> args) {
  return Format(pattern, TVarRecs(args));
}

}  // namespace kro
