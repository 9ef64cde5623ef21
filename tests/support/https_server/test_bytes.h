#pragma once
// The bytes of a test's text, as the updater's functions take them.
#include <cstdint>
#include <span>
#include <string>

namespace korvi::testing {

inline std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace korvi::testing
