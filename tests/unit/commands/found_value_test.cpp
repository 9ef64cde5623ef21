/*
 * Pins the two texts that decoding errors quote. float_text writes a double with the shortest
 * digits that read back exactly, with a decimal point and never an exponent. describe_found_value
 * names a parsed JSON value's kind and quotes its value in the form the errors use.
 */
#include "main/commands/found_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace korvi {
namespace {

TEST(FloatText, ShortestDigitsThatReadBackWithoutAnExponent) {
  const std::pair<double, std::string> cases[] = {
      {9600.0, "9600.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {1.25e-5, "0.0000125"},
      {1e21, "1000000000000000000000.0"},
      {18446744073709551616.0, "18446744073709552000.0"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(float_text(value), text);
    // Reading each text back with stod shows that the shortest digits lose nothing.
    EXPECT_EQ(std::stod(text), value) << text;
  }
  // The extremes: all digits written out, and the text still reads back exactly.
  const std::string largest = float_text(1.7976931348623157e308);
  // The largest double has 309 integer digits, and ".0" adds 2 more characters.
  EXPECT_EQ(largest.size(), 309u + 2u);
  EXPECT_EQ(largest.substr(0, 17), "17976931348623157");
  EXPECT_EQ(std::stod(largest), 1.7976931348623157e308);
  const std::string smallest = float_text(5e-324);
  // The smallest subnormal double: 323 zeros after the point, then its single shortest digit.
  EXPECT_EQ(smallest, "0." + std::string(323, '0') + "5");
}

TEST(FoundValue, IsToldAsTheJsonReaderTellsIt) {
  // Integers keep integer form across the full signed and unsigned 64-bit ranges. One past the
  // unsigned maximum becomes floating point. Strings are quoted with their control characters
  // escaped.
  const std::pair<const char*, std::string> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"-1", "integer `-1`"},
      {"0", "integer `0`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"9600.0", "floating point `9600.0`"},
      {"1e2", "floating point `100.0`"},
      {"-2.5E-3", "floating point `-0.0025`"},
      {R"("text")", R"(string "text")"},
      {R"("")", R"(string "")"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {R"("\n\r\t\u0000\u001b\u007f\u0085")", R"(string "\n\r\t\0\u{1b}\u{7f}\u{85}")"},
      {R"("'é시리얼/")", R"(string "'é시리얼/")"},
      {"[]", "sequence"},
      {"[1,2]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [json, told] : cases) EXPECT_EQ(describe_found_value(Json::parse(json)), told) << json;
}

}  // namespace
}  // namespace korvi
