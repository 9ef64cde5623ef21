/*
 * Decodes a command's arguments from its JSON payload and keeps the first error. member looks a
 * key up, the typed getters convert what it finds, and fail records the error text. Once that text
 * is set, every later lookup returns nullptr and every getter returns its zero value. The integer
 * getters and each byte_list element share unsigned_integer_reason, which checks the sign and the
 * getter's maximum. A bytes payload fails at the first key asked for.
 */
#include "main/commands/argument_reader.h"

#include <limits>

#include "main/commands/found_value.h"

namespace korvi {
namespace {

// Gives the reason part, e.g. invalid type: string "x", expected a string.
std::string invalid_type(const Json& found, const char* word) {
  return "invalid type: " + describe_found_value(found) + ", expected " + word;
}

}  // namespace

// Both JSON integer kinds are accepted: an unsigned one is compared with max directly, and a
// signed one must also be non-negative. For u8, -1 gives invalid value: integer `-1`, expected u8,
// and 256 gives the same text with 256. Floats, strings and other kinds give invalid type.
std::string unsigned_integer_reason(const Json& value, std::uint64_t max, const char* word, std::uint64_t* out) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > max) return "invalid value: " + describe_found_value(value) + ", expected " + word;
    *out = v;
    return {};
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > max) {
      return "invalid value: " + describe_found_value(value) + ", expected " + word;
    }
    *out = static_cast<std::uint64_t>(v);
    return {};
  }
  return invalid_type(value, word);
}

// Overwrites error_; only the first failure's text survives because member refuses every later
// lookup before it can reach here.
void ArgumentReader::fail(std::string_view key, const std::string& reason) {
  error_ = "invalid args `";
  error_ += key;
  error_ += "` for command `";
  error_ += command_;
  error_ += "`: ";
  error_ += reason;
}

const Json* ArgumentReader::member(std::string_view key) {
  if (failed()) return nullptr;
  if (std::holds_alternative<Bytes>(body_)) {
    fail(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
    return nullptr;
  }
  const Json& payload = std::get<Json>(body_);
  if (payload.is_object()) {
    // Exact, case-sensitive member names; one look-up per key.
    auto it = payload.find(key);
    if (it != payload.end()) return &*it;
  }
  // A payload that is not an object gets this missing-key text too.
  fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  return nullptr;
}

std::string ArgumentReader::text(std::string_view key) {
  const Json* value = member(key);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    fail(key, invalid_type(*value, "a string"));
    return {};
  }
  return value->get<std::string>();
}

// On failure out stays 0, so the typed getter yields zero.
std::uint64_t ArgumentReader::unsigned_integer(std::string_view key, std::uint64_t max, const char* word) {
  const Json* value = member(key);
  if (value == nullptr) return 0;
  std::uint64_t out = 0;
  std::string reason = unsigned_integer_reason(*value, max, word, &out);
  if (!reason.empty()) fail(key, reason);
  return out;
}

// The cast cannot truncate, since max already bounded the value.
std::uint8_t ArgumentReader::u8(std::string_view key) {
  return static_cast<std::uint8_t>(unsigned_integer(key, std::numeric_limits<std::uint8_t>::max(), "u8"));
}
std::uint16_t ArgumentReader::u16(std::string_view key) {
  return static_cast<std::uint16_t>(unsigned_integer(key, std::numeric_limits<std::uint16_t>::max(), "u16"));
}
std::uint32_t ArgumentReader::u32(std::string_view key) {
  return static_cast<std::uint32_t>(unsigned_integer(key, std::numeric_limits<std::uint32_t>::max(), "u32"));
}
std::uint64_t ArgumentReader::u64(std::string_view key) {
  return unsigned_integer(key, std::numeric_limits<std::uint64_t>::max(), "u64");
}
std::size_t ArgumentReader::usize(std::string_view key) {
  return static_cast<std::size_t>(unsigned_integer(key, std::numeric_limits<std::size_t>::max(), "usize"));
}

// One bad element fails the whole key and the list comes back empty; e.g. [1, 300] fails on 300.
std::vector<std::uint8_t> ArgumentReader::byte_list(std::string_view key) {
  const Json* value = member(key);
  if (value == nullptr) return {};
  if (!value->is_array()) {
    fail(key, invalid_type(*value, "a sequence"));
    return {};
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const Json& element : *value) {
    std::uint64_t b = 0;
    std::string reason = unsigned_integer_reason(element, std::numeric_limits<std::uint8_t>::max(), "u8", &b);
    if (!reason.empty()) {
      fail(key, reason);
      return {};
    }
    bytes.push_back(static_cast<std::uint8_t>(b));
  }
  return bytes;
}

}  // namespace korvi
