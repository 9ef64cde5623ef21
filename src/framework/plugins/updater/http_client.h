#pragma once
// The one HTTP client of the update road (libcurl): HTTPS with the server certificate
// checked, the proxy by the environment rule, the body handed on chunk by chunk.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "framework/http.h"
#include "framework/outcome.h"
#include "framework/plugins/updater/proxy_rule.h"

namespace korvi::updater {

struct HttpGetRequest {
  std::string url;
  HeaderList headers;                     // sent as given, in order
  std::optional<std::uint64_t> timeout_ms;  // for the whole request; none: no time-out
  std::optional<std::string> proxy;       // replaces the environment's proxy
};

struct HttpResponseHead {
  long status = 0;
  std::string reason;  // the status line's reason phrase, else the standard phrase
  HeaderList headers;  // of the final response
};

struct HttpGetHandlers {
  // Once, before the first chunk (or at the end for an empty body); an error text stops the
  // request and becomes its result.
  std::function<std::optional<std::string>(const HttpResponseHead&)> on_head;
  // For every received chunk; an error text stops the request.
  std::function<std::optional<std::string>(std::span<const std::uint8_t>)> on_chunk;
};

// The standard reason phrase of a status ("Not Found"), empty for an unknown one.
std::string standard_reason(long status);

// "korvi-log-updater/<version>".
std::string user_agent(const std::string& version);

// One GET request. The result is the head of the final response, or the error text of the
// client, of the TLS layer or of a handler.
Outcome<HttpResponseHead> http_get(const HttpGetRequest& request, const HttpGetHandlers& handlers,
                                   const EnvLookup& env = process_environment());

}  // namespace korvi::updater
