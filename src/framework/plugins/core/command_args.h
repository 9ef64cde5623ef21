#pragma once
// Reading a plugin command's arguments: the JSON object the page passed, with error texts
// that name the argument that is missing or of the wrong kind.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/invoke.h"
#include "framework/json.h"

namespace korvi {

// A malformed argument; the road's plugins answer its text as the command's error.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request's JSON object (an empty one for raw bytes).
const Json& command_args(const InvokeRequest& request);

std::string string_arg(const Json& args, const char* name);
std::optional<std::string> optional_string_arg(const Json& args, const char* name);
bool bool_arg(const Json& args, const char* name, bool fallback);
std::int64_t int_arg(const Json& args, const char* name);
std::optional<std::int64_t> optional_int_arg(const Json& args, const char* name);
std::uint32_t rid_arg(const Json& args, const char* name = "rid");

// The request's body as bytes: raw bytes, or a JSON list of numbers 0-255 (the message
// transport turns byte buffers into such lists).
Bytes body_bytes(const InvokeRequest& request);
Bytes bytes_from_json(const Json& value, const char* what);

// Runs body and answers its value, or the text of the ArgumentError/runtime_error it threw.
template <typename Fn>
void answer_with(const InvokeRequest& request, Fn&& body) {
  try {
    respond_to_page(request, body());
  } catch (const ArgumentError& e) {
    respond_to_page(request, InvokeResponse::error(e.what()));
  }
}

}  // namespace korvi
