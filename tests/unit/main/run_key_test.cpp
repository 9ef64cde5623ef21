/*
 * Checks the Z85 encoder against a known vector, its alphabet order and its length rule. Then
 * checks that make_run_key gives 20-character Z85 keys that differ across calls.
 */
#include "main/run_key.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace korvi {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  // The reference example of the Z85 definition.
  const std::array<std::uint8_t, 8> data = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(data), "HelloWorld");
}

TEST(Z85, UsesTheWholeAlphabetInOrder) {
  // 85^4 * d + ... : one group per digit value puts alphabet[d] in the last place.
  std::string last_digits;
  // A group worth d < 85 has base-85 digits 0, 0, 0, 0, d, so its fifth character is alphabet[d].
  for (std::uint32_t d = 0; d < 85; ++d) {
    const std::array<std::uint8_t, 4> group = {0, 0, 0, static_cast<std::uint8_t>(d)};
    last_digits += z85_encode(group).back();
  }
  EXPECT_EQ(last_digits, kZ85Alphabet);
  const std::array<std::uint8_t, 4> max = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85_encode(max), "%nSc0");
  // Input must be a whole number of 4-byte groups, so three bytes throw.
  EXPECT_THROW(z85_encode(std::array<std::uint8_t, 3>{}), std::invalid_argument);
}

TEST(RunKey, IsTwentyZ85CharactersAndFreshEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    std::string key = make_run_key();
    // 20 characters are four 5-character groups, that is, 16 bytes. The quote and backslash check
    // means the key can sit inside a quoted script string as is.
    ASSERT_EQ(key.size(), 20u);
    for (char c : key) ASSERT_NE(kZ85Alphabet.find(c), std::string_view::npos) << key;
    EXPECT_EQ(key.find_first_of("\"\\"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 64u);
}

}  // namespace
}  // namespace korvi
