#pragma once
// A command body's result: its value, or the error text the page receives.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace korvi {

template <typename T>
class Outcome {
 public:
  static Outcome ok(T value) { return Outcome(std::move(value)); }
  static Outcome fail(std::string error) {
    Outcome o;
    o.error_ = std::move(error);
    return o;
  }
  bool is_ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  Outcome() = default;
  explicit Outcome(T value) : value_(std::move(value)) {}
  std::optional<T> value_;
  std::string error_;
};

using Unit = std::monostate;

}  // namespace korvi
