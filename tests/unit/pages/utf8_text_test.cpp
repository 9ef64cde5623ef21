#include "main/pages/utf8_text.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(Utf8Text, ReplacesEachMaximalBadSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"한국어 \xF0\x9F\x98\x80", "한국어 \xF0\x9F\x98\x80"},
      {"\x80", R},
      {"\xC0\xAF", R + R},              // overlong "/"
      {"\xE0\x80\xAF", R + R + R},      // overlong, three bytes
      {"\xED\xA0\x80", R + R + R},      // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"\xE3\x85", R},                  // cut short at the end
      {"\xE3\x85x", R + "x"},           // cut short before ASCII
      {"\xF0\x9F\x98", R},
      {"\xFF\xFE", R + R},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_valid_utf8(in), out);
}

}  // namespace
}  // namespace korvi
