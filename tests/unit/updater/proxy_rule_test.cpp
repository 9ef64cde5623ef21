/*
 * Checks choose_proxy, which picks a proxy and a no-proxy list for a URL from environment lookups
 * or from an explicit proxy. The environment comes from a map instead of the process, so each case
 * sets exactly the variables it needs.
 */
#include "framework/plugins/updater/proxy_rule.h"

#include <gtest/gtest.h>

#include <map>

namespace korvi::updater {
namespace {

// A name absent from the map gives nullopt, while a name present but empty gives "". The case
// "empty upper case counts as unset" depends on choose_proxy seeing that difference.
EnvLookup table(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The rules these cases pin down: https reads only HTTPS_PROXY, http reads HTTP_PROXY, and either
// falls back to ALL_PROXY. Upper case wins over lower case, and an empty value counts as unset.
// When REQUEST_METHOD is set, the http variable is skipped but HTTPS_PROXY is still used. NO_PROXY
// is passed on as it is. An explicit proxy replaces everything and clears no_proxy.
TEST(ProxyRule, FollowsTheEnvironmentTable) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* url;
    std::optional<std::string> explicit_proxy;
    const char* proxy;
    const char* no_proxy;
  } cases[] = {
      {"nothing set", {}, "https://h/x", {}, "", ""},
      {"https uses HTTPS_PROXY", {{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:2"}}, "https://h/x", {},
       "http://s:1", ""},
      {"upper case before lower case", {{"HTTPS_PROXY", "http://U:1"}, {"https_proxy", "http://l:1"}}, "https://h/x",
       {}, "http://U:1", ""},
      {"lower case alone", {{"https_proxy", "http://l:1"}}, "https://h/x", {}, "http://l:1", ""},
      {"empty upper case counts as unset", {{"HTTPS_PROXY", ""}, {"https_proxy", "http://l:1"}}, "https://h/x", {},
       "http://l:1", ""},
      {"https ignores HTTP_PROXY", {{"HTTP_PROXY", "http://p:2"}}, "https://h/x", {}, "", ""},
      {"ALL_PROXY when the specific one is missing", {{"ALL_PROXY", "socks5://a:3"}}, "https://h/x", {},
       "socks5://a:3", ""},
      {"all_proxy in lower case", {{"all_proxy", "socks5://a:3"}}, "http://h/x", {}, "socks5://a:3", ""},
      {"specific before ALL_PROXY", {{"ALL_PROXY", "http://a:3"}, {"HTTPS_PROXY", "http://s:1"}}, "https://h/x", {},
       "http://s:1", ""},
      {"http uses HTTP_PROXY", {{"HTTP_PROXY", "http://p:2"}, {"HTTPS_PROXY", "http://s:1"}}, "http://h/x", {},
       "http://p:2", ""},
      {"REQUEST_METHOD disables HTTP_PROXY", {{"HTTP_PROXY", "http://p:2"}, {"REQUEST_METHOD", "GET"}}, "http://h/x",
       {}, "", ""},
      {"REQUEST_METHOD falls back to ALL_PROXY",
       {{"http_proxy", "http://p:2"}, {"REQUEST_METHOD", "GET"}, {"ALL_PROXY", "http://a:3"}}, "http://h/x", {},
       "http://a:3", ""},
      {"REQUEST_METHOD leaves HTTPS_PROXY", {{"HTTPS_PROXY", "http://s:1"}, {"REQUEST_METHOD", "GET"}},
       "https://h/x", {}, "http://s:1", ""},
      {"NO_PROXY handed on", {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "127.0.0.1,.local"}}, "https://h/x", {},
       "http://s:1", "127.0.0.1,.local"},
      {"no_proxy in lower case", {{"no_proxy", "*"}}, "https://h/x", {}, "", "*"},
      {"scheme case does not matter", {{"HTTPS_PROXY", "http://s:1"}}, "HTTPS://h/x", {}, "http://s:1", ""},
      {"explicit proxy replaces all", {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "h"}}, "https://h/x",
       std::string("http://given:9"), "http://given:9", ""},
  };
  for (const auto& c : cases) {
    ProxyChoice choice = choose_proxy(c.url, table(c.env), c.explicit_proxy);
    // An empty proxy string means a direct connection.
    EXPECT_EQ(choice.proxy, c.proxy) << c.what;
    EXPECT_EQ(choice.no_proxy, c.no_proxy) << c.what;
  }
}

}  // namespace
}  // namespace korvi::updater
