/*
 * Checks that parse_manifest reads an update manifest into a version, notes, date and the raw
 * JSON, and that each kind of bad document fails with a given error text. It also checks that
 * select_installer picks a download entry from the parsed manifest for a list of platform keys,
 * and that normalize_rfc3339 rewrites a time into one canonical spelling. Most tests are tables of
 * cases run in a loop, so a new case needs only a new row.
 */
#include "framework/plugins/updater/manifest.h"

#include <gtest/gtest.h>

#include "framework/plugins/updater/rfc3339.h"
#include "framework/plugins/updater/semver.h"

namespace korvi::updater {
namespace {

// The candidate keys with no installer suffix. The fallback error texts below expect this list to
// hold only linux-x86_64 on the machine running the tests.
const std::vector<std::string> kDefaultKeys = platform_keys(std::nullopt);

TEST(Manifest, ReadsTheMembers) {
  // The unknown "extra" member must not stop parsing, and the time has a three-digit fraction with
  // a non-UTC offset.
  auto m = parse_manifest(R"({"version": "v3.8.0", "notes": "Faster charts", "pub_date": "2026-03-01T18:30:00.250+09:00",
      "platforms": {"linux-x86_64": {"url": "https://h/k.exe", "signature": "c2ln"}}, "extra": [1, 2]})");
  ASSERT_TRUE(m.is_ok()) << m.error();
  EXPECT_EQ(to_string(m.value().version), "3.8.0");
  EXPECT_EQ(m.value().notes, "Faster charts");
  // The stored date is normalized: the fraction ".250" loses its trailing zero, and the +09:00
  // offset is kept as written.
  EXPECT_EQ(m.value().date, "2026-03-01T18:30:00.25+09:00");
  // raw survives a dump and parse round trip unchanged.
  EXPECT_EQ(m.value().raw.dump(), Json::parse(m.value().raw.dump()).dump());
  EXPECT_EQ(m.value().raw.begin().key(), "version");  // the document keeps its member order
  // With false, the keys are fallbacks tried in order rather than one required platform.
  auto entry = select_installer(m.value(), kDefaultKeys, false);
  ASSERT_TRUE(entry.is_ok()) << entry.error();
  EXPECT_EQ(entry.value().url, "https://h/k.exe");
  EXPECT_EQ(entry.value().signature, "c2ln");
}

TEST(Manifest, TakesNameForVersionAndStripsEveryLeadingV) {
  // "name" stands in for "version", and every leading v is removed, so "vv3.7.1" reads as 3.7.1.
  // Notes and date that are absent come back as empty optionals.
  auto m = parse_manifest(R"({"name": "vv3.7.1"})");
  ASSERT_TRUE(m.is_ok()) << m.error();
  EXPECT_EQ(to_string(m.value().version), "3.7.1");
  EXPECT_FALSE(m.value().notes);
  EXPECT_FALSE(m.value().date);
}

// Each case gives only the start of the expected error, because the detail after the prefix comes
// from the parser and may vary.
TEST(Manifest, RefusesBadDocumentsWithTheirReason) {
  struct Case {
    const char* body;
    const char* error_start;
  } cases[] = {
      {"not json", "[json.exception.parse_error"},
      {R"({"version": "3.8.0")", "[json.exception.parse_error"},
      {"[1, 2]", "invalid type: array, expected a manifest object"},
      {R"({"notes": "x"})", "missing field `version`"},
      {R"({"version": 38})", "invalid type for `version`: number, expected a string"},
      {R"({"version": "3.8"})", "invalid value for `version`: "},
      {R"({"version": "3.8.0", "pub_date": "yesterday"})", "invalid value for `pub_date`: "},
      {R"({"version": "3.8.0", "pub_date": "2026-02-30T00:00:00Z"})", "invalid value for `pub_date`: invalid day"},
      {R"({"version": "3.8.0", "notes": 5})", "invalid type for `notes`"},
      {R"({"version": "3.8.0", "platforms": []})", "invalid type for `platforms`"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    ASSERT_FALSE(m.is_ok()) << c.body;
    // rfind with position 0 can match only at index 0, so this is a starts-with check.
    EXPECT_EQ(m.error().rfind(c.error_start, 0), 0u) << c.body << " -> " << m.error();
  }
}

TEST(Manifest, RefusesADocumentNestedTooDeep) {
  // The body is 1000 nested arrays under an extra member. Parsing must fail with a message that
  // mentions the nesting, not accept the document.
  std::string deep = R"({"version": "3.8.0", "x": )" + std::string(1000, '[') + std::string(1000, ']') + "}";
  auto m = parse_manifest(deep);
  ASSERT_FALSE(m.is_ok());
  EXPECT_NE(m.error().find("nested deeper"), std::string::npos) << m.error();
}

// With target false, the keys are fallbacks and the error lists all of them. With target true, the
// single key is required and the error names it. A manifest without "platforms" uses its top-level
// url and signature. A platform entry that lacks a signature counts as not found. The nsis keys
// put the suffixed entry ahead of the plain one.
TEST(Manifest, ChoosesTheInstallerOrSaysWhyNot) {
  struct Case {
    const char* body;
    std::vector<std::string> keys;
    bool target;
    const char* url_or_error;
  } cases[] = {
      {R"({"version":"3.8.0","url":"https://h/all.exe","signature":"s"})", kDefaultKeys, false, "https://h/all.exe"},
      {R"({"version":"3.8.0","signature":"s"})", kDefaultKeys, false,
       "the `url` field was not set on the updater response"},
      {R"({"version":"3.8.0","url":"https://h/all.exe"})", kDefaultKeys, false,
       "the `signature` field was not set on the updater response"},
      {R"({"version":"3.8.0","platforms":{"windows-x86_64":{"url":"https://h/w.exe","signature":"s"}}})", kDefaultKeys,
       false, "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {R"({"version":"3.8.0","platforms":{"linux-x86_64":{"url":"https://h/l.exe"}}})", kDefaultKeys, false,
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {R"({"version":"3.8.0","platforms":{"linux-x86_64":{"url":"https://h/l.exe","signature":"s"}}})",
       {"windows-x86_64"}, true,
       "the platform `windows-x86_64` was not found in the response `platforms` object"},
      {R"({"version":"3.8.0","platforms":{"windows-x86_64":{"url":"https://h/w.exe","signature":"s"}}})",
       {"windows-x86_64"}, true, "https://h/w.exe"},
      {R"({"version":"3.8.0","platforms":{"linux-x86_64-nsis":{"url":"https://h/n.exe","signature":"s"},
           "linux-x86_64":{"url":"https://h/l.exe","signature":"s"}}})",
       platform_keys("nsis"), false, "https://h/n.exe"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    ASSERT_TRUE(m.is_ok()) << m.error();
    auto entry = select_installer(m.value(), c.keys, c.target);
    // One string holds either the chosen url or the error, so both outcomes are compared the same
    // way.
    EXPECT_EQ(entry.is_ok() ? entry.value().url : entry.error(), c.url_or_error) << c.body;
  }
}

// Normalization upper-cases T and Z, drops trailing zeros of the fraction, writes +00:00 as Z, and
// accepts second 60. It refuses invalid calendar days, a space separator, hour 24, a missing or
// colonless offset, an empty fraction and trailing text.
TEST(Rfc3339, RewritesValidTimesAndRefusesOthers) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"2026-03-01T09:30:00Z", "2026-03-01T09:30:00Z"},
      {"2026-03-01t09:30:00z", "2026-03-01T09:30:00Z"},
      {"2026-03-01T09:30:00.500000000+00:00", "2026-03-01T09:30:00.5Z"},
      {"2026-03-01T09:30:00-05:30", "2026-03-01T09:30:00-05:30"},
      {"2024-02-29T23:59:60Z", "2024-02-29T23:59:60Z"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2026-13-01T00:00:00Z", nullptr},
      {"2026-03-01 09:30:00Z", nullptr},
      {"2026-03-01T24:00:00Z", nullptr},
      {"2026-03-01T09:30:00", nullptr},
      {"2026-03-01T09:30:00.Z", nullptr},
      {"2026-03-01T09:30:00+0900", nullptr},
      {"2026-03-01T09:30:00Zjunk", nullptr},
  };
  for (const auto& c : cases) {
    auto r = normalize_rfc3339(c.in);
    if (c.out) {
      ASSERT_TRUE(r.is_ok()) << c.in << ": " << r.error();
      EXPECT_EQ(r.value(), c.out);
    } else {
      EXPECT_FALSE(r.is_ok()) << c.in;
    }
  }
}

}  // namespace
}  // namespace korvi::updater
