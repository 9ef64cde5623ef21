/*
 * Checks parse_policy and render_policy on an untidy policy string, then insert_nonces over a
 * table of policies and pages. Each placeholder in the page becomes a number. The script-src
 * directive gains a matching nonce source, plus 'self' and the given hashes.
 */
#include "main/pages/content_policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace korvi {
namespace {

using ::testing::ElementsAre;

TEST(ContentPolicy, ParsesDirectivesLaterOnesReplacingEarlier) {
  // Splitting on ';' trims spaces and drops empty parts. The second script-src replaces the first
  // in place, so it stays at index 1 holding only 'c'. A bare frame-ancestors keeps an empty
  // source list.
  DirectiveMap map = parse_policy(" default-src 'self';script-src a  b ; ; img-src x; script-src c;frame-ancestors");
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map[0].first, "default-src");
  EXPECT_EQ(map[1].first, "script-src");
  EXPECT_THAT(map[1].second, ElementsAre("c"));
  EXPECT_TRUE(map[3].second.empty());
  EXPECT_EQ(render_policy(map), "default-src 'self'; script-src c; img-src x; frame-ancestors");
  EXPECT_TRUE(parse_policy("").empty());
}

TEST(ContentPolicy, InsertNoncesReplacesEveryPlaceholderWithItsOwnNonce) {
  struct Case {
    std::string policy;
    std::string page;
    std::vector<std::string> hashes;
    std::string expected_sources;  // with N for each nonce, in order
  };
  // 'self' is appended when absent, then one nonce per placeholder in page order, then the hashes.
  // A missing script-src is created. With no placeholders, no hashes and 'self' present, the
  // policy renders unchanged.
  const std::vector<Case> cases = {
      {"script-src 'self' https:", "<p>", {}, "'self' https:"},
      {"script-src https:", "<p>", {"'sha256-A='", "'sha256-B='"}, "https: 'self' 'sha256-A=' 'sha256-B='"},
      {"default-src 'none'", "<p>", {"'sha256-A='"}, "'self' 'sha256-A='"},  // created when missing
      {"script-src 'self'", "PH PH", {"'sha256-A='"}, "'self' 'nonce-N' 'nonce-N' 'sha256-A='"},
      {"script-src x", "aPHbPHcPH", {}, "x 'self' 'nonce-N' 'nonce-N' 'nonce-N'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    DirectiveMap map = parse_policy(c.policy);
    std::vector<CspHash> hashes;
    for (const auto& h : c.hashes) hashes.push_back({CspKind::script, h});
    std::string page = c.page;
    insert_nonces(page, "PH", "script-src", hashes, map);
    std::vector<std::string> nonces;
    const std::regex number("[0-9]+");
    // Nonces are read back as the digit runs left in the page, in order. The sample pages hold no
    // other digits.
    for (std::sregex_iterator it(page.begin(), page.end(), number), end; it != end; ++it) nonces.push_back(it->str());
    EXPECT_EQ(page.find("PH"), std::string::npos);
    std::string sources;
    for (const auto& [name, list] : map) {
      if (name != "script-src") continue;
      for (const auto& s : list) sources += (sources.empty() ? "" : " ") + s;
    }
    std::string expected = c.expected_sources;
    // 9 is the length of "'nonce-N'". Each N is filled from the page's nonces in turn.
    for (const auto& n : nonces) expected.replace(expected.find("'nonce-N'"), 9, "'nonce-" + n + "'");
    EXPECT_EQ(sources, expected);
    if (nonces.size() == 3) {
      // Only neighbouring nonces are compared.
      EXPECT_TRUE(nonces[0] != nonces[1] && nonces[1] != nonces[2]);
    }
    if (c.hashes.empty() && nonces.empty()) {
      EXPECT_EQ(render_policy(map), c.policy);
    }
  }
}

}  // namespace
}  // namespace korvi
