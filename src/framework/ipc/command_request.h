#pragma once
// Reading a request to the command origin into its parts, in the road's order; the first
// part that is malformed gives the text of the 500 answer.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "framework/http.h"
#include "framework/invoke.h"

namespace korvi {

inline constexpr std::string_view kCallbackHeader = "Korvi-Callback";
inline constexpr std::string_view kErrorHeader = "Korvi-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Korvi-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Korvi-Response";

struct CommandRequest {
  std::string key;     // the command key, percent-decoded
  std::string invoke_key;
  std::string origin;  // the Origin header as sent
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  InvokeBody body;
  HeaderList headers;
};

// The request, or the failure's text. Takes the request over: its headers and body move into
// the result.
std::variant<CommandRequest, std::string> parse_command_request(HttpRequest request);

// The path of an address ("ipc://localhost/a%7Cb?x" gives "/a%7Cb").
std::string_view uri_path(std::string_view uri);
// Percent-decoding, then UTF-8 read with every invalid sequence replaced by U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Visible ASCII, space and tab: what a header value must be to be read as text.
bool is_printable_header(std::string_view value);

// Whether text is an absolute URL (a scheme, ":" and a well-formed rest).
bool is_absolute_url(std::string_view text);

// The lower-case "type/subtype" of a media type, or nothing when text is none.
std::optional<std::string> media_type_essence(std::string_view text);

// The origin of an address: "scheme://host[:port]", or "null" when it has none.
std::string origin_of(std::string_view uri);

}  // namespace korvi
