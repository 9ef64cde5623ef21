#pragma once
// Requests of the web view to the host's private origins, and their answers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvi {

using Bytes = std::vector<std::uint8_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Header lookup is case-insensitive, as in HTTP; the first match wins.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);
// The same, without a copy: the value inside headers, or null.
const std::string* header_value(const HeaderList& headers, std::string_view name);

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string uri;     // the whole address, e.g. "korvi://localhost/ko/login"
  HeaderList headers;
  Bytes body;
};

struct HttpResponse {
  int status = 200;
  HeaderList headers;  // sent in this order
  Bytes body;

  static HttpResponse text(int status, std::string_view body, HeaderList extra = {});
};

// Finishes one request. Callable once, from any thread: the backend moves the answer to the
// thread that owns the web view.
using HttpReply = std::function<void(HttpResponse)>;

}  // namespace korvi
