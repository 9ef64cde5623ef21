/*
 * Chooses a proxy for an update request from environment variables read through an EnvLookup, so
 * tests can supply a table instead of the process environment.
 */
#include "framework/plugins/updater/proxy_rule.h"

#include <cctype>
#include <cstdlib>

namespace korvi::updater {
namespace {

std::optional<std::string> read_either(const EnvLookup& env, const std::string& upper) {
  std::string lower;
  for (char c : upper) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The upper-case name wins, but a set and empty value falls through to the lower-case one: an
  // empty HTTPS_PROXY with https_proxy set uses https_proxy.
  for (const auto& name : {upper, lower}) {
    auto v = env(name);
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  // No colon gives an empty scheme, so for such an address only NO_PROXY is read.
  if (colon == std::string_view::npos) return {};
  std::string s;
  for (char c : url.substr(0, colon)) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

ProxyChoice choose_proxy(std::string_view url, const EnvLookup& env, const std::optional<std::string>& explicit_proxy) {
  if (explicit_proxy) return {*explicit_proxy, ""};
  ProxyChoice choice;
  const std::string scheme = scheme_of(url);
  std::optional<std::string> specific;
  if (scheme == "https") {
    specific = read_either(env, "HTTPS_PROXY");
  } else if (scheme == "http" && !env("REQUEST_METHOD")) {
    specific = read_either(env, "HTTP_PROXY");
  }
  // ALL_PROXY is also reached for an http address while REQUEST_METHOD is set, since HTTP_PROXY
  // was skipped there.
  if (!specific && (scheme == "https" || scheme == "http")) specific = read_either(env, "ALL_PROXY");
  if (specific) choice.proxy = *specific;
  if (auto np = read_either(env, "NO_PROXY")) choice.no_proxy = *np;
  return choice;
}

}  // namespace korvi::updater
