// serve_page on a small export built by the real builder: which file answers which address,
// with which media type and policy.
#include "main/pages/page_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "export_fixture.h"
#include "main/configuration.h"
#include "main/pages/content_policy.h"

namespace korvi {
namespace {

using ::testing::ElementsAre;

// Copies the body bytes into a string so they compare with the fixture's text.
std::string body_text(const HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Header names in the order the response holds them, so tests check both which headers are sent
// and their order.
std::vector<std::string> header_names(const HttpResponse& r) {
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(h.first);
  return names;
}

// Returns the sources of the first directive with that name. An absent directive gives an empty
// list, the same as a directive with no sources.
std::vector<std::string> sources_of(const std::string& policy, const std::string& directive) {
  for (const auto& [name, sources] : parse_policy(policy)) {
    if (name == directive) return sources;
  }
  return {};
}

// One fixture table is shared across the suite, built once in SetUpTestSuite. It is released from
// its unique_ptr into a static raw pointer and deleted in TearDownTestSuite.
class PageServing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { image_ = testing::build_fixture_table().release(); }
  static void TearDownTestSuite() {
    delete image_;
    image_ = nullptr;
  }
  // Parses the configured content_security_policy on each call, the same policy the other tests
  // compare against.
  static HttpResponse get(const std::string& uri) {
    PagePolicy policy;
    policy.directives = parse_policy(content_security_policy());
    return serve_page(image_->table(), policy, HttpRequest{"GET", uri, {}, {}});
  }
  static page_table::TableImage* image_;
};
page_table::TableImage* PageServing::image_ = nullptr;

// One address, the fixture file whose exact bytes must answer it, and the expected Content-Type.
struct Case {
  std::string uri;
  std::string file;  // the fixture file whose bytes answer
  std::string type;
};

// Every case answers 200 with a fixture file's exact bytes. An address with no file falls back to
// the root page rather than 404.html, and takes its type from that page's content. Double slashes,
// dot segments and backslashes collapse, and a decoded %2F counts as a slash. Leading dot-dot
// segments stop at the root. Invalid or cut-off percent sequences, a NUL, very long or slash-heavy
// paths, another host, a port, another scheme and an empty URI all end at a fixture file.
TEST_F(PageServing, AnswersEachAddressWithTheRightFileAndType) {
  // The origin in-app addresses start with; on its own it serves the root page.
  const std::string o = "korvi://localhost";
  const std::vector<Case> cases = {
      {o, "/index.html", "text/html"},
      {o + "/", "/index.html", "text/html"},
      {o + "/index.html", "/index.html", "text/html"},
      {o + "?next=/ko", "/index.html", "text/html"},
      {o + "/ko/roasting", "/ko/roasting/index.html", "text/html"},
      {o + "/ko/roasting/", "/ko/roasting/index.html", "text/html"},
      {o + "/ko//roasting/./", "/ko/roasting/index.html", "text/html"},
      {o + "/ko\\roasting", "/ko/roasting/index.html", "text/html"},
      {o + "/ko%2Froasting", "/ko/roasting/index.html", "text/html"},
      {o + "/404", "/404.html", "text/html"},
      {o + "/ko/no-such-route", "/index.html", "text/html"},  // the root page, not the not-found page
      {o + "/ko/roasting/index.txt?_rsc=1#top", "/ko/roasting/index.txt", "text/plain"},
      {o + "/ko/roasting/__next.%24d%24locale.txt", "/ko/roasting/__next.$d$locale.txt", "text/plain"},
      {o + "/ko/roasting/__next.$d$locale.txt", "/ko/roasting/__next.$d$locale.txt", "text/plain"},
      {o + "/_next/static/chunks/missing.js", "/index.html", "text/html"},  // content wins over extension
      {o + "/_next/static/chunks/app.js", "/_next/static/chunks/app.js", "text/javascript"},
      {o + "/_next/static/chunks/main.css", "/_next/static/chunks/main.css", "text/css"},
      {o + "/_next/static/media/font.woff2", "/_next/static/media/font.woff2", "application/font-woff"},
      {o + "/ko/opengraph-image", "/ko/opengraph-image", "image/png"},
      {o + "/sitemap.xml", "/sitemap.xml", "text/xml"},
      {o + "/icon.svg", "/icon.svg", "image/svg+xml"},
      {o + "/manifest.json", "/manifest.json", "application/json"},
      {o + "/robots.txt", "/robots.txt", "text/plain"},
      {o + "/ads.txt", "/ads.txt", "text/plain"},
      // Hostile or odd addresses stay inside the table.
      {o + "/../index.html", "/index.html", "text/html"},
      {o + "/ko/../../../etc/passwd", "/index.html", "text/html"},
      {o + "/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
      {o + "/..\\..\\etc\\passwd", "/index.html", "text/html"},
      {o + "/ko/roasting%00.txt", "/index.html", "text/html"},
      {o + "/%C0%AF%C0%AFetc", "/index.html", "text/html"},
      {o + "/%ff%fe", "/index.html", "text/html"},
      {o + "/%", "/index.html", "text/html"},
      {o + "/%4", "/index.html", "text/html"},
      {o + "/" + std::string(64 * 1024, 'a'), "/index.html", "text/html"},
      {o + "/" + std::string(20000, '/') + "ko/roasting", "/ko/roasting/index.html", "text/html"},
      {"korvi://localhost.example/ko/roasting", "/index.html", "text/html"},
      {"korvi://localhost:8080/ko/roasting", "/index.html", "text/html"},
      {"https://example.com/ko/roasting", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
  };
  // SCOPED_TRACE cuts the address to 120 characters, since one of them is 64 KiB long.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri.substr(0, 120));
    HttpResponse r = get(c.uri);
    EXPECT_EQ(r.status, 200);
    // Every response, whatever its file, allows the same single origin.
    EXPECT_EQ(find_header(r.headers, "Access-Control-Allow-Origin"), "korvi://localhost");
    EXPECT_EQ(find_header(r.headers, "Content-Type"), c.type);
    // Bodies compare byte for byte: the HTML pages answering here hold no style element, so no
    // nonce text is put into them.
    EXPECT_EQ(body_text(r), testing::fixture_files().at(c.file));
    // Only files whose key ends in .html carry a policy header, and it comes third.
    if (c.file.ends_with(".html")) {
      EXPECT_THAT(header_names(r), ElementsAre("Access-Control-Allow-Origin", "Content-Type", "Content-Security-Policy"));
    } else {
      EXPECT_THAT(header_names(r), ElementsAre("Access-Control-Allow-Origin", "Content-Type"));
    }
  }
}

// The served script-src is the configured sources, then the global script hashes, then the hashes
// of the page file that answered. For /ko/unknown that is the root page, since the fallback
// answers. Every configured directive except script-src and style-src comes back unchanged.
TEST_F(PageServing, ScriptSourcesAreConfiguredThenGlobalThenThePagesOwn) {
  const auto& built = image_->built();
  ASSERT_EQ(built.global_script_hashes.size(), 2u);  // app.js and sw.js
  const std::vector<std::string> configured = sources_of(content_security_policy(), "script-src");
  for (const auto& [uri, key] : std::vector<std::pair<std::string, std::string>>{
           {"korvi://localhost/ko/roasting", "/ko/roasting/index.html"},
           {"korvi://localhost/ko/unknown", "/index.html"},
           {"korvi://localhost/downloads/guide.html", "/downloads/guide.html"}}) {
    SCOPED_TRACE(uri);
    HttpResponse r = get(uri);
    std::vector<std::string> expected = configured;
    expected.insert(expected.end(), built.global_script_hashes.begin(), built.global_script_hashes.end());
    // Pages are matched by key, so a page with no inline scripts adds nothing after the global
    // hashes.
    for (const auto& page : built.pages) {
      if (page.key == key) expected.insert(expected.end(), page.script_hashes.begin(), page.script_hashes.end());
    }
    const std::string policy = find_header(r.headers, "Content-Security-Policy").value_or("");
    EXPECT_EQ(sources_of(policy, "script-src"), expected);
    // Every configured directive is still there with its sources.
    for (const auto& [name, sources] : parse_policy(content_security_policy())) {
      // style-src is left out because a page with a style element adds a nonce to it.
      if (name != "script-src" && name != "style-src") {
        EXPECT_EQ(sources_of(policy, name), sources) << name;
      }
    }
  }
}

// With every asset's flags cleared, serving cannot lean on what the builder recorded, yet it still
// finds the style placeholder and puts in a nonce. The policy has only style-src, so that
// directive gains the nonce and a script-src is added: 'self' followed by the two global hashes.
// guide.html has no inline script, so no page hash follows.
TEST(PageServingUncheckedTable, PlaceholdersAreFoundWithoutTheBuildersFlags) {
  auto image = testing::build_fixture_table();
  std::vector<AssetEntry> unchecked(image->table().assets.begin(), image->table().assets.end());
  for (auto& a : unchecked) a.flags = 0;
  // The copy differs from the image's table only in its asset entries.
  PageTable plain = image->table();
  plain.assets = unchecked;
  PagePolicy policy;
  policy.directives = parse_policy("style-src 'self'");
  HttpResponse r = serve_page(plain, policy, HttpRequest{"GET", "korvi://localhost/downloads/guide.html", {}, {}});
  std::smatch m;
  const std::string body = body_text(r);
  // The nonce is captured as digits so the expected header can be built from it.
  ASSERT_TRUE(std::regex_search(body, m, std::regex("<style nonce=\"([0-9]+)\">")));
  EXPECT_EQ(find_header(r.headers, "Content-Security-Policy"),
            "style-src 'self' 'nonce-" + m[1].str() + "'; script-src 'self' " +
                image->built().global_script_hashes[0] + " " + image->built().global_script_hashes[1]);
}

// Two requests for the same page get different nonces, each decimal with no leading zero unless it
// is a single digit. The header's style-src is the configured sources plus that 'nonce-N'. A page
// without style elements keeps the configured style-src as it is.
TEST_F(PageServing, EachResponseGetsItsOwnStyleNonceThatMatchesItsHeader) {
  const std::vector<std::string> configured_style = sources_of(content_security_policy(), "style-src");
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    HttpResponse r = get("korvi://localhost/downloads/guide.html");
    const std::string body = body_text(r);
    std::smatch m;
    // The pattern also shows the nonce is the style element's only attribute, directly before the
    // page's own style body.
    ASSERT_TRUE(std::regex_search(body, m, std::regex("<style nonce=\"([0-9]+)\">h1\\{color:red\\}</style>"))) << body;
    const std::string nonce = m[1];
    EXPECT_TRUE(nonce.size() == 1 || nonce[0] != '0');
    std::vector<std::string> expected = configured_style;
    expected.push_back("'nonce-" + nonce + "'");
    const std::string policy = find_header(r.headers, "Content-Security-Policy").value_or("");
    EXPECT_EQ(sources_of(policy, "style-src"), expected);
    seen.insert(nonce);
  }
  // A set of two shows the two responses drew different nonces.
  EXPECT_EQ(seen.size(), 2u);
  // A page without a style element keeps the configured style sources.
  HttpResponse other = get("korvi://localhost/ko/roasting");
  EXPECT_EQ(sources_of(find_header(other.headers, "Content-Security-Policy").value_or(""), "style-src"),
            configured_style);
}

// With an empty PagePolicy, HTML goes out with only the origin and type headers and no
// Content-Security-Policy header at all.
TEST(PageServingWithoutPolicy, HtmlIsSentWithoutAPolicyHeader) {
  auto image = testing::build_fixture_table();
  HttpResponse r = serve_page(image->table(), PagePolicy{}, HttpRequest{"GET", "korvi://localhost/ko/roasting", {}, {}});
  EXPECT_THAT(header_names(r), ElementsAre("Access-Control-Allow-Origin", "Content-Type"));
  EXPECT_EQ(find_header(r.headers, "Content-Type"), "text/html");
}

// A stream that fails to decode counts as no file. The page with every stored byte flipped falls
// back to the root page with 200. Once the root page's stream is also cut short, the fallback has
// nothing to serve. The answer is then 500 text/plain, naming the requested path without its
// leading or trailing slash.
TEST(PageServingDamagedTable, ACorruptStreamCountsAsAbsent) {
  auto image = testing::build_fixture_table();
  PagePolicy policy;
  auto get = [&](const std::string& uri) { return serve_page(image->table(), policy, HttpRequest{"GET", uri, {}, {}}); };
  auto damage = [&](const std::string& key, bool truncate_only) {
    // offset_of gives the asset's offset in the image's blob, or npos when the key is absent. The
    // asserts sit in a lambda returning void, where gtest allows them.
    const std::size_t at = image->offset_of(key);
    ASSERT_NE(at, std::string::npos);
    for (const auto& a : image->table().assets) {
      if (a.key != key) continue;
      // Flip every byte, or keep the bytes but cut the stream short by zeroing its tail.
      if (truncate_only) {
        // Zeroes from size/2 to the end: for a 100-byte stream, bytes 50 through 99.
        for (std::size_t i = a.size / 2; i < a.size; ++i) image->blob()[at + i] = 0;
      } else {
        // Bitwise not on each stored byte, so every byte changes value.
        for (std::size_t i = 0; i < a.size; ++i) image->blob()[at + i] = static_cast<char>(~image->blob()[at + i]);
      }
    }
  };
  ASSERT_NE(body_text(get("korvi://localhost/ko/roasting")).find("ROASTING PAGE"), std::string::npos);
  damage("/ko/roasting/index.html", false);
  HttpResponse fallback = get("korvi://localhost/ko/roasting");
  EXPECT_EQ(fallback.status, 200);
  EXPECT_EQ(body_text(fallback), testing::fixture_files().at("/index.html"));

  damage("/index.html", true);
  HttpResponse missing = get("korvi://localhost/ko/roasting/");
  EXPECT_EQ(missing.status, 500);
  EXPECT_THAT(header_names(missing), ElementsAre("Access-Control-Allow-Origin", "Content-Type"));
  EXPECT_EQ(find_header(missing.headers, "Content-Type"), "text/plain");
  EXPECT_EQ(body_text(missing), "asset not found: ko/roasting");
  // Other files are untouched.
  EXPECT_EQ(get("korvi://localhost/robots.txt").status, 200);
}

// A stream that decodes but is followed by junk counts as no file, both with inflated_size kept
// and with it set to zero. The page then falls back to the root page.
TEST(PageServingDamagedTable, AStreamFollowedByJunkCountsAsAbsent) {
  auto image = testing::build_fixture_table();
  const std::string key = "/ko/roasting/index.html";
  const std::size_t at = image->offset_of(key);
  ASSERT_NE(at, std::string::npos);
  // The page's sound stream, copied to the end of the streams with bytes after it, and its
  // entry widened over them; with and without the recorded size (both decoding paths).
  std::vector<std::uint8_t> streams(image->blob().begin(), image->blob().end());
  std::vector<AssetEntry> assets(image->table().assets.begin(), image->table().assets.end());
  for (auto& a : assets) {
    if (a.key != key) continue;
    // Appends a copy of the page's stream at the end of all streams, then four junk bytes.
    streams.insert(streams.end(), streams.begin() + static_cast<std::ptrdiff_t>(at),
                   streams.begin() + static_cast<std::ptrdiff_t>(at + a.size));
    for (char c : std::string("junk")) streams.push_back(static_cast<std::uint8_t>(c));
    // This runs before size grows. With streams N bytes long and a 300-byte page stream, the
    // vector is now N + 304 long, so offset is N, the start of the copy. size then becomes 304 to
    // take in the junk.
    a.offset = streams.size() - a.size - 4;
    a.size += 4;
  }
  for (bool recorded_size : {true, false}) {
    SCOPED_TRACE(recorded_size ? "recorded size" : "no recorded size");
    std::vector<AssetEntry> entries = assets;
    if (!recorded_size) {
      // A zero inflated_size sends decoding down the path that has no recorded size.
      for (auto& a : entries) a.inflated_size = 0;
    }
    PageTable damaged = image->table();
    damaged.assets = entries;
    damaged.streams = streams;
    // lookup_asset on the widened entry yields nothing that tests true.
    EXPECT_FALSE(lookup_asset(damaged, key));
    HttpResponse r = serve_page(damaged, PagePolicy{}, HttpRequest{"GET", "korvi://localhost/ko/roasting", {}, {}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body_text(r), testing::fixture_files().at("/index.html"));
    // The same bytes without the junk still decode.
    PageTable sound = damaged;
    sound.assets = image->table().assets;
    EXPECT_NE(body_text(serve_page(sound, PagePolicy{}, HttpRequest{"GET", "korvi://localhost/ko/roasting", {}, {}}))
                  .find("ROASTING PAGE"),
              std::string::npos);
  }
}

// In an export without a root page, an address with no file has no fallback. It gets 500 with the
// decoded path in the message: %E3%85%8B stays its three bytes, the invalid %ff becomes the
// replacement sequence EF BF BD, and the trailing slash is dropped.
TEST(PageServingNoRoot, ANameWithoutFileGetsTheNotFoundText) {
  auto image = testing::build_fixture_table({{"/a.txt", "a"}});
  HttpResponse r = serve_page(image->table(), PagePolicy{}, HttpRequest{"GET", "korvi://localhost/%E3%85%8B%ff/", {}, {}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(body_text(r), "asset not found: \xE3\x85\x8B\xEF\xBF\xBD");
}

// Invalid UTF-8 in an HTML file is repaired when served, each bad byte becoming one replacement
// sequence, so two bad bytes give two. A .txt file keeps its bytes. The second table has all flags
// cleared, so serving must find and repair the bytes itself, and both tables must give the same
// bodies.
TEST(PageServingInvalidUtf8, HtmlBytesAreRepairedOtherFilesAreNot) {
  auto image = testing::build_fixture_table({{"/index.html", "<p>bad \xC0\xAF byte</p>"}, {"/raw.txt", "bad \xC0\xAF"}});
  // The same streams without what the builder vouched for: serving repairs and scans itself.
  std::vector<AssetEntry> unchecked(image->table().assets.begin(), image->table().assets.end());
  for (auto& a : unchecked) a.flags = 0;
  PageTable plain = image->table();
  plain.assets = unchecked;
  // The cast gives the initializer list one element type for both pointers.
  for (const PageTable* table : {&image->table(), static_cast<const PageTable*>(&plain)}) {
    auto get = [&](const std::string& uri) {
      return body_text(serve_page(*table, PagePolicy{}, HttpRequest{"GET", uri, {}, {}}));
    };
    EXPECT_EQ(get("korvi://localhost/"), "<p>bad \xEF\xBF\xBD\xEF\xBF\xBD byte</p>");
    EXPECT_EQ(get("korvi://localhost/raw.txt"), "bad \xC0\xAF");
  }
}

}  // namespace
}  // namespace korvi
