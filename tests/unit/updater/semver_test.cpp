/*
 * Checks parse_semver and to_string round trips, the rejection of malformed versions, the
 * precedence order, and is_update's choice against 3.7.0. The v helper turns a parse failure into
 * a test failure so the table rows stay short.
 */
#include "framework/plugins/updater/semver.h"

#include <gtest/gtest.h>

namespace korvi::updater {
namespace {

// Returns a default SemVer after recording the failure, so the test goes on to its next check
// instead of stopping.
SemVer v(const std::string& text) {
  auto r = parse_semver(text);
  EXPECT_TRUE(r.is_ok()) << text << ": " << r.error();
  return r.is_ok() ? r.value() : SemVer{};
}

TEST(Semver, ReadsAndWritesBackEveryPart) {
  for (const char* text : {"3.7.0", "0.0.1", "10.20.30", "3.8.0-beta.1", "1.0.0-alpha-1.0.x", "1.2.3+build.7",
                           "1.2.3-rc.1+sha.5114f85", "18446744073709551615.0.0"}) {
    EXPECT_EQ(to_string(v(text)), text);
  }
}

TEST(Semver, RefusesWhatIsNotASemanticVersion) {
  // Refused: leading zeros, a v prefix, a leading space, empty identifiers, a pre-release number
  // with a leading zero, a character outside the allowed set, and a major number one past the
  // 64-bit limit.
  for (const char* text : {"", "3", "3.7", "3.7.0.1", "03.7.0", "3.07.0", "3.7.x", "3.7.0-", "3.7.0-rc..1",
                           "3.7.0-01", "3.7.0+", "3.7.0+a..b", "v3.7.0", " 3.7.0", "3.7.0-r$c",
                           "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(text).is_ok()) << text;
  }
}

// Numeric identifiers compare as numbers (beta.2 < beta.11), alphanumeric ones rank above numeric
// ones (alpha.1 < alpha.beta), and a pre-release ranks below its release.
TEST(Semver, OrdersByPrecedence) {
  // Each version is lower than the next.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(compare_precedence(v(ascending[i]), v(ascending[i + 1])), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(compare_precedence(v(ascending[i + 1]), v(ascending[i])), 0);
  }
  // Build metadata does not affect precedence.
  EXPECT_EQ(compare_precedence(v("1.0.0+a"), v("1.0.0+b")), 0);
}

// Without downgrades, only a strictly higher precedence counts, so 3.7.0+build.2 is not an update.
// With downgrades, any version other than an identical 3.7.0 counts, including one that differs
// only in build metadata.
TEST(Semver, DecidesWhatCountsAsAnUpdateOf370) {
  struct Case {
    const char* offered;
    bool allow_downgrades;
    bool update;
  } cases[] = {
      {"3.7.0", false, false},       {"3.7.1", false, true},        {"3.8.0-beta.1", false, true},
      {"3.7.0-rc.1", false, false},  {"3.6.9", false, false},       {"3.7.0+build.2", false, false},
      {"3.7.0", true, false},        {"3.6.9", true, true},         {"3.7.0-rc.1", true, true},
      {"3.7.0+build.2", true, true}, {"4.0.0", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update(v("3.7.0"), v(c.offered), c.allow_downgrades), c.update)
        << c.offered << " allowDowngrades=" << c.allow_downgrades;
  }
}

}  // namespace
}  // namespace korvi::updater
