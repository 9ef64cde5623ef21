#pragma once
// Reads a command's page arguments from the request's payload, one key at a time, in the
// command's order. The first argument that fails decides the error text; no later argument
// is looked at.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invoke.h"
#include "framework/outcome.h"

namespace korvi {

class ArgumentReader {
 public:
  ArgumentReader(std::string_view command, const InvokeBody& body) : command_(command), body_(body) {}

  // Each getter gives the converted value, or a zero value once an argument has failed.
  std::string text(std::string_view key);
  std::uint8_t u8(std::string_view key);
  std::uint16_t u16(std::string_view key);
  std::uint32_t u32(std::string_view key);
  std::uint64_t u64(std::string_view key);
  std::size_t usize(std::string_view key);
  std::vector<std::uint8_t> byte_list(std::string_view key);

  bool failed() const { return !error_.empty(); }
  // "invalid args `KEY` for command `NAME`: REASON" of the first failed argument.
  const std::string& error() const { return error_; }

  // The decoded arguments, or the first failure's error text.
  template <typename T>
  Outcome<T> finish(T arguments) const {
    return failed() ? Outcome<T>::fail(error_) : Outcome<T>::ok(std::move(arguments));
  }

 private:
  // The member under key, or nullptr (with the failure recorded, or after an earlier one).
  const Json* member(std::string_view key);
  std::uint64_t unsigned_integer(std::string_view key, std::uint64_t max, const char* word);
  void fail(std::string_view key, const std::string& reason);

  std::string_view command_;
  const InvokeBody& body_;
  std::string error_;
};

// The reason for a value that does not convert to an unsigned integer of at most max
// ("invalid type: ..." or "invalid value: ..., expected WORD"); empty when it converts.
std::string unsigned_integer_reason(const Json& value, std::uint64_t max, const char* word, std::uint64_t* out);

}  // namespace korvi
