/*
 * Expands "%" specifiers into text, taking values from a list of variants. Format copies plain
 * characters and, at a "%", reads index, width and precision in that order, picks the argument and
 * converts it by its type letter. Padding comes last and is the same for all types. A running
 * argument index links the specifiers: values, "*" and explicit indexes all move it. A mismatch
 * ends in BadFormat, which throws, so no partial text is returned.
 */
#include "platform/vcl/kroVclFormat.h"

#include <charconv>
#include <cmath>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {

namespace {

// Being noreturn, it lets callers use a pointer straight after the null check that calls it.
[[noreturn]] void BadFormat(std::string_view pattern) {
  throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
}

// Fixed-point text; a value that rounds to zero has no sign ("-0.00" is "0.00").
std::string FixedText(double v, int decimals) { return FloatToStrDot(v, decimals); }

// Digits of the integer part grouped by "," (the "%n" form, no locale).
std::string GroupThousands(const std::string& fixed) {
  // Sign and fraction are set aside so that they are not counted as digits: "-1234567.50" becomes
  // "-1,234,567.50". With the sign left in, "-123" would turn into "-,123".
  std::string sign, intPart = fixed, frac;
  if (!intPart.empty() && intPart[0] == '-') {
    sign = "-";
    intPart.erase(0, 1);
  }
  std::size_t dot = intPart.find('.');
  if (dot != std::string::npos) {
    frac = intPart.substr(dot);
    intPart.erase(dot);
  }
  std::string g;
  int count = 0;
  for (auto it = intPart.rbegin(); it != intPart.rend(); ++it) {
    if (count && count % 3 == 0) g.insert(g.begin(), ',');
    g.insert(g.begin(), *it);
    ++count;
  }
  return sign + g + frac;
}

}  // namespace

std::string Format(std::string_view pattern, const TVarRecs& args) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  std::size_t argIndex = 0;
  std::size_t i = 0;
  // Reads a number at pos, from digits or from an argument when it meets "*". It returns false and
  // leaves pos alone when neither is there. A "*" uses up one argument, which must be an integer.
  auto nextNumber = [&](std::size_t& pos, int& value) -> bool {
    if (pos < pattern.size() && pattern[pos] == '*') {
      if (argIndex >= args.size()) BadFormat(pattern);
      const auto* n = std::get_if<long long>(&args[argIndex++].Value());
      if (!n) BadFormat(pattern);
      value = static_cast<int>(*n);
      ++pos;
      return true;
    }
    std::size_t start = pos;
    while (pos < pattern.size() && pattern[pos] >= '0' && pattern[pos] <= '9') ++pos;
    if (pos == start) return false;
    value = 0;
    std::from_chars(pattern.data() + start, pattern.data() + pos, value);
    return true;
  };

  while (i < pattern.size()) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= pattern.size()) BadFormat(pattern);
    if (pattern[i] == '%') {
      out += '%';
      ++i;
      continue;
    }

    // [index ":"] ["-"] [width] ["." prec] type
    std::size_t save = i, saveArg = argIndex;
    int number = 0;
    // A number is an index only when ":" follows. For "%5d" the 5 is read, no ":" is found, and
    // the position goes back so that the width reads it again. After "%1:s" the next plain
    // specifier takes argument 2.
    if (nextNumber(i, number) && i < pattern.size() && pattern[i] == ':') {
      if (number < 0) BadFormat(pattern);
      argIndex = static_cast<std::size_t>(number);
      ++i;
    } else {
      i = save;
      argIndex = saveArg;  // a "*" read as a possible index was the width
    }
    bool left = false;
    if (i < pattern.size() && pattern[i] == '-') {
      left = true;
      ++i;
    }
    int width = -1, prec = -1;
    // A negative width from "*" adds no padding, and a negative precision counts as not given. A
    // "." with no number after it means precision 0.
    if (!nextNumber(i, width)) width = -1;
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      if (!nextNumber(i, prec)) prec = 0;
    }
    if (i >= pattern.size()) BadFormat(pattern);
    // Setting this bit folds upper-case letters to lower case, so "%D" works as "%d".
    char type = static_cast<char>(pattern[i] | 0x20);
    ++i;
    if (argIndex >= args.size()) BadFormat(pattern);
    const auto& v = args[argIndex++].Value();

    std::string text;
    switch (type) {
      case 's': {
        const auto* s = std::get_if<std::string>(&v);
        if (!s) BadFormat(pattern);
        text = *s;
        // Precision cuts a text by characters, not bytes, so an accented letter is not split.
        if (prec >= 0 && Utf8Length(text) > static_cast<std::size_t>(prec))
          text = Utf8Copy(text, 0, static_cast<std::size_t>(prec));
        break;
      }
      case 'd':
      case 'u': {
        const auto* n = std::get_if<long long>(&v);
        if (!n) BadFormat(pattern);
        long long val = *n;
        // A negative value is shown as its low 32 bits: -1 prints as 4294967295 and gets no sign.
        if (type == 'u' && val < 0) val = static_cast<long long>(static_cast<unsigned>(val));
        // The magnitude as unsigned, so that the lowest value has one too.
        unsigned long long mag =
            val < 0 ? 0ull - static_cast<unsigned long long>(val) : static_cast<unsigned long long>(val);
        char buf[32];
        text.assign(buf, std::to_chars(buf, buf + sizeof buf, mag).ptr);
        // For integers the precision is a minimum digit count. Zeros go in before the sign, so
        // "%.5d" of -42 is "-00042".
        if (prec > 0 && text.size() < static_cast<std::size_t>(prec)) text.insert(0, prec - text.size(), '0');
        if (val < 0) text.insert(0, "-");
        break;
      }
      case 'x': {
        const auto* n = std::get_if<long long>(&v);
        if (!n) BadFormat(pattern);
        char buf[32];
        // A negative number shows its 64-bit two's complement form, so -1 gives sixteen F digits
        // even when it was passed as an int.
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(*n), 16);
        text.assign(buf, res.ptr);
        text = UpperCase(text);
        if (prec > 0 && text.size() < static_cast<std::size_t>(prec)) text.insert(0, prec - text.size(), '0');
        break;
      }
      case 'f':
      case 'n':
      case 'e':
      case 'g':
      case 'm': {
        double d;
        // Integers are accepted here too, so "%f" of 3 gives "3.00"; texts and booleans are
        // refused.
        if (const auto* f = std::get_if<double>(&v))
          d = *f;
        else if (const auto* n = std::get_if<long long>(&v))
          d = static_cast<double>(*n);
        else
          BadFormat(pattern);
        if (type == 'f' || type == 'm') {
          text = FixedText(d, prec < 0 ? 2 : prec);
        } else if (type == 'n') {
          text = GroupThousands(FixedText(d, prec < 0 ? 2 : prec));
        } else if (type == 'e') {
          // The class library writes at least three exponent digits: "1.5E+003".
          char buf[64];
          // Precision counts all significant digits, so one less goes after the point: "%.2e" of
          // 1500 gives "1.5e+03" here, and the default of 14 gives 15 digits.
          auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific,
                                   prec < 0 ? 14 : (prec > 0 ? prec - 1 : 0));
          text = UpperCase(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
          // The exponent digits start two places after the "E", past its sign. "1.5E+03" has two
          // of them, so one zero is inserted.
          std::size_t e = text.find('E');
          if (e != std::string::npos && e + 2 < text.size() && text.size() - (e + 2) < 3)
            text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
        } else {
          char buf[64];
          // Here the precision is the number of significant digits, and trailing zeros are
          // dropped.
          auto res =
              std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, prec < 0 ? 15 : prec);
          text.assign(buf, res.ptr);
          text = UpperCase(text);
        }
        break;
      }
      default:
        BadFormat(pattern);
    }
    // Width is a minimum: a longer text is kept whole. It counts characters, so accented text
    // lines up: "março" at width 7 gets two spaces.
    if (width > 0 && Utf8Length(text) < static_cast<std::size_t>(width)) {
      std::string pad(static_cast<std::size_t>(width) - Utf8Length(text), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

}  // namespace kro
