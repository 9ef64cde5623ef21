/*
 * Drives the opener plugin's open_url command through a test app built around one webview. The
 * launch callback records each URI it is handed instead of reaching the system. Each case compares
 * the reply body, and the recorded list then shows which URIs got past the plugin's checks.
 */
#include "framework/plugins/opener/opener_plugin.h"

#include <gtest/gtest.h>

#include "road/fake_host.h"

namespace korvi {
namespace {

TEST(OpenerPlugin, OnlyWebMailAndTelephoneAddressesReachTheSystem) {
  auto launched = std::make_shared<std::vector<std::string>>();
  auto view = std::make_shared<testing::FakeWebview>("main", "main");
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Only URIs holding "broken" fail, returning their text, which the plugin is expected to wrap as
  // "failed to open <uri>: no handler"; any other URI counts as launched.
  plugins.push_back(make_opener_plugin([launched](const std::string& uri) -> std::optional<std::string> {
    launched->push_back(uri);
    if (uri.find("broken") != std::string::npos) return "no handler";
    return std::nullopt;
  }));
  auto app = testing::make_road_app({view}, std::move(plugins));

  struct Case {
    Json args;
    std::string answer;
  };
  // Other schemes, an upper-case scheme, any "with" key and a missing url must be refused before
  // the callback, so the recorded list ends up with only the five accepted URIs, the broken one
  // included.
  const std::vector<Case> cases = {
      {{{"url", "https://korvi.example/roasts?id=7&sort=asc"}}, "null"},
      {{{"url", "http://korvi.example"}}, "null"},
      {{{"url", "mailto:help@korvi.example"}}, "null"},
      {{{"url", "tel:+82-2-000-0000"}}, "null"},
      {{{"url", "ftp://korvi.example/file"}}, "\"Not allowed to open url ftp://korvi.example/file\""},
      {{{"url", "file:///etc/passwd"}}, "\"Not allowed to open url file:///etc/passwd\""},
      {{{"url", "javascript:alert(1)"}}, "\"Not allowed to open url javascript:alert(1)\""},
      {{{"url", "HTTPS://korvi.example"}}, "\"Not allowed to open url HTTPS://korvi.example\""},
      {{{"url", "https://korvi.example"}, {"with", "firefox"}},
       "\"Not allowed to open url https://korvi.example with firefox\""},
      {{{"url", "https://broken.example"}}, "\"failed to open https://broken.example: no handler\""},
      {Json::object(), "\"missing required key url\""},
  };
  for (const auto& c : cases) {
    // The command name is URL-encoded: %3A and %7C are ':' and '|', giving plugin:opener|open_url.
    auto answer = testing::send(*app, view, testing::command_request("plugin%3Aopener%7Copen_url", c.args.dump()));
    EXPECT_EQ(answer->body(), c.answer) << c.args.dump();
  }
  EXPECT_EQ(*launched, (std::vector<std::string>{"https://korvi.example/roasts?id=7&sort=asc", "http://korvi.example",
                                                 "mailto:help@korvi.example", "tel:+82-2-000-0000",
                                                 "https://broken.example"}));
}

}  // namespace
}  // namespace korvi
