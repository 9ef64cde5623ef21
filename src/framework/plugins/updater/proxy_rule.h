#pragma once
// Which proxy an update request goes through, decided from the environment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvi::updater {

// Looks up one environment variable; nothing when it is unset. Tests pass a table.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup process_environment();

struct ProxyChoice {
  std::string proxy;     // empty: no proxy
  std::string no_proxy;  // the exception list handed on as it stands (empty: none)
};

// HTTPS_PROXY for https addresses, HTTP_PROXY for http ones (not when REQUEST_METHOD is set,
// as under CGI a client can set it through the Proxy header), ALL_PROXY for both when the
// specific one is missing, NO_PROXY for the exceptions. Each name is read upper case first,
// then lower case; an empty value counts as unset. An explicit proxy replaces the
// environment, exceptions included.
ProxyChoice choose_proxy(std::string_view url, const EnvLookup& env, const std::optional<std::string>& explicit_proxy);

}  // namespace korvi::updater
