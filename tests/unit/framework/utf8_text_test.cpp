/*
 * Checks is_valid_utf8 and lossy_utf8 together on the same inputs. Valid text, including an
 * encoded byte order mark, passes through unchanged. Invalid input is checked for the exact
 * placement of U+FFFD replacements.
 */
#include "framework/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace korvi {
namespace {

TEST(Utf8Text, ChecksAndRepairsLikeAStrictDecoder) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  // Overlong forms, surrogates and values past U+10FFFF get one replacement per byte. A sequence
  // cut short gets a single replacement for its whole prefix, and the byte after it is kept.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"시리얼 é \xF0\x9F\x98\x80", true, "시리얼 é \xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBF", true, "\xEF\xBB\xBF"},
      {"a\xFF"
       "b",
       false, "a" + R + "b"},
      {"\xC0\xAF", false, R + R},                  // overlong "/"
      {"\xE0\x80\xAF", false, R + R + R},          // overlong, three bytes
      {"\xED\xA0\x80", false, R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
      {"\xE6\x97", false, R},                      // cut short: one replacement
      {"\xE6\x97"
       "x",
       false, R + "x"},
      {"\xF0\x9F\x98", false, R},
      {"\x80", false, R},
  };
  for (const Case& c : cases) {
    // The expected repair is streamed as the failure message, to show which case failed the
    // validity check.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.repaired;
    EXPECT_EQ(lossy_utf8(c.bytes), c.repaired);
  }
}

}  // namespace
}  // namespace korvi
