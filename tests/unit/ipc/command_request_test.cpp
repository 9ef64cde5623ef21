/*
 * Tests the request-level helpers of the command channel. parse_command_request takes the command
 * key from the percent-decoded path. media_type_essence reduces a Content-Type to its lowercased
 * type and subtype. is_absolute_url decides which Origin values are valid URLs. origin_of derives
 * the origin that a page address serializes to.
 */
#include "framework/ipc/command_request.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(CommandRequest, KeysArePercentDecodedFromThePath) {
  struct Case {
    const char* uri;
    const char* key;
  };
  // The query and fragment are dropped. A "%" not followed by two hex digits is kept as written.
  // Bytes that decode to invalid UTF-8 become U+FFFD, one replacement per byte for the surrogate.
  const Case cases[] = {
      {"ipc://localhost/plugin%3Afs%7Cwrite_file", "plugin:fs|write_file"},
      {"ipc://localhost/plugin:fs|write_file", "plugin:fs|write_file"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
      {"ipc://localhost/ping?x=1#y", "ping"},
      {"ipc://localhost/%ED%95%9C", "\xED\x95\x9C"},     // a Korean syllable
      {"ipc://localhost/a%FFb", "a\xEF\xBF\xBD" "b"},     // invalid UTF-8 becomes U+FFFD
      {"ipc://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"ipc://localhost/100%", "100%"},
      {"ipc://localhost/%4", "%4"},
  };
  for (const auto& c : cases) {
    // All four headers that parsing requires are present, so a failure here can only come from the
    // URI.
    HttpRequest r{"POST", c.uri, {{"Korvi-Invoke-Key", "k"}, {"Origin", "korvi://localhost"},
                                   {"Korvi-Callback", "1"}, {"Korvi-Error", "2"}}, {}};
    auto parsed = parse_command_request(r);
    // Index 0 holds the parsed request and index 1 the error text, which is printed when parsing
    // fails.
    ASSERT_EQ(parsed.index(), 0u) << c.uri << ": " << std::get<1>(parsed);
    EXPECT_EQ(std::get<0>(parsed).key, c.key) << c.uri;
  }
}

TEST(CommandRequest, MediaTypes) {
  struct Case {
    const char* text;
    std::optional<std::string> essence;
  };
  // Parameters are dropped, even one whose quoted value contains ";". A parameter without "=", an
  // unclosed quote or a space in the type makes the whole text invalid.
  const Case cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON; charset=UTF-8", "application/json"},
      {"application/json;charset=\"a;b\"", "application/json"},
      {"application/octet-stream ;", "application/octet-stream"},
      {"json", std::nullopt},
      {"/json", std::nullopt},
      {"application/", std::nullopt},
      {"application/json; charset", std::nullopt},
      {"application/json; x=\"open", std::nullopt},
      {"a b/c", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_essence(c.text), c.essence) << c.text;
}

TEST(CommandRequest, AbsoluteUrls) {
  // A scheme must begin with a letter, and a port must be a number no larger than 65535. file:
  // needs no host, but https: does.
  const std::pair<const char*, bool> cases[] = {
      {"korvi://localhost", true},     {"https://example.com:8443", true}, {"file:///tmp/x", true},
      {"http://[::1]:80", true},       {"null", false},                    {"://x", false},
      {"1http://x", false},            {"https://", false},                {"http://x:port", false},
      {"http://x:99999", false},       {"http://a b", false},              {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_absolute_url(text), valid) << text;
}

TEST(CommandRequest, OriginOfAPageAddress) {
  // Scheme and host are lowercased, a non-default port is kept, and the path and query are
  // dropped. about: and file: addresses give the opaque origin "null".
  EXPECT_EQ(origin_of("korvi://localhost/ko/login/index.html"), "korvi://localhost");
  EXPECT_EQ(origin_of("HTTPS://Example.com:8443/a?b"), "https://example.com:8443");
  EXPECT_EQ(origin_of("about:blank"), "null");
  EXPECT_EQ(origin_of("file:///tmp/x.html"), "null");
}

}  // namespace
}  // namespace korvi
