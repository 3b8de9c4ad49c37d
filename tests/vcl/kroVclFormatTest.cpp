/*
 * Runs Format through two tables of patterns and arguments, one with the expected text and one
 * where each row must raise EConvertError. The conversion letter decides which kinds of argument
 * it accepts: %.2f takes an integer, but %d and %f refuse a string and %s refuses a number.
 */
#include "platform/vcl/kroVclFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/vcl/kroVclSysUtils.h"

namespace kro {
namespace {

// One row of either table; expected stays empty and unread where the call must throw.
struct FormatCase {
  const char* pattern;
  TVarRecs args;
  std::string expected;
};

TEST(Format, Forms) {
  const FormatCase cases[] = {
      {"%s", {"abc"}, "abc"},
      {"Arquivo %s não foi encontrado", {"/a/nfeConfig.ini"}, "Arquivo /a/nfeConfig.ini não foi encontrado"},
      {"%s/%s/%s", {"09", "03", "2021"}, "09/03/2021"},
      {"%d", {42}, "42"},
      {"%d", {-7}, "-7"},
      {"%.3d", {-5}, "-005"},
      {"%d", {LLONG_MIN}, "-9223372036854775808"},
      {"%u", {-1}, "4294967295"},
      {"%x|%.4x", {255, 255}, "FF|00FF"},
      {"%.2f", {3.14159}, "3.14"},
      {"%.2f", {5}, "5.00"},
      {"%f", {1.005}, "1.00"},    // the double below 1.005
      {"%.2f", {0.125}, "0.13"},  // an exact tie goes away from zero
      {"%.2f", {-0.125}, "-0.13"},
      {"%.0f", {2.5}, "3"},
      {"%.2f", {-0.001}, "0.00"},
      {"%5.2f", {3.14159}, " 3.14"},
      {"%5.2f", {1234.5}, "1234.50"},  // width never cuts
      {"%-10s|", {"ab"}, "ab        |"},
      {"%10s|", {"ab"}, "        ab|"},
      {"%-6s|", {"ação"}, "ação  |"},  // width counts characters
      {"%.3s", {"abcdef"}, "abc"},
      {"%.2s", {"ção"}, "çã"},
      {"%0:s-%1:s-%0:s", {"a", "b"}, "a-b-a"},
      {"%1:s %s", {"a", "b", "c"}, "b c"},  // continues after the indexed argument
      {"%*d|%-*d|", {5, 42, 4, 7}, "   42|7   |"},
      {"%%", {}, "%"},
      {"100%% %s", {"ok"}, "100% ok"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.00012}, "-1.20E-004"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%S %D", {"x", 1}, "x 1"},
      {"%s", {'c'}, "c"},
  };
  // Precision depends on the letter: least digits for %d, so -5 with .3 gives -005, decimals for
  // %f, and a cut for %s. A star takes its number from the arguments, so {5, 42} prints 42 in five
  // columns.
  for (const auto& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(Format, BadPatternsAndArgumentsRaiseEConvertError) {
  const FormatCase cases[] = {
      {"%d", {"x"}, ""},    {"%s", {5}, ""},     {"%f", {"1.5"}, ""},   {"%s", {true}, ""},
      {"%s %s", {"a"}, ""}, {"%5:s", {"a"}, ""}, {"%", {}, ""},         {"abc %", {1}, ""},
      {"%q", {1}, ""},      {"%.2", {1.0}, ""},  {"%*d", {"x", 1}, ""},
  };
  // The rows cover a wrong kind, too few arguments, an index past the end, a pattern that breaks
  // off, an unknown letter and a star whose argument is no integer.
  for (const auto& c : cases) EXPECT_THROW(Format(c.pattern, c.args), EConvertError) << c.pattern;
  try {
    Format("%d", {"x"});
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
}

}  // namespace
}  // namespace kro
