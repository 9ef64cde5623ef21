#pragma once
// The per-run command key: 16 random bytes written as Z85, 20 characters, made once per
// process and kept in memory only.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvi {

inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Z85 text of data, whose size must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> data);

// A fresh key from the system's generator.
std::string make_run_key();

}  // namespace korvi
