#include "main/pages/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace korvi {
namespace {

struct Sequence {
  bool valid;
  std::size_t length;  // of the valid sequence, or of the maximal bad subpart (at least 1)
};

// Reads the sequence at bytes[i] the way the WHATWG decoder does: a byte that cannot continue
// the sequence is not consumed, it starts the next one.
Sequence read_sequence(std::string_view bytes, std::size_t i) {
  const auto b = static_cast<std::uint8_t>(bytes[i]);
  if (b < 0x80) return {true, 1};
  std::size_t need = 0;
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
  } else {
    return {false, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return {false, k};
    const auto c = static_cast<std::uint8_t>(bytes[i + k]);
    if (c < lower || c > upper) return {false, k};
    lower = 0x80;
    upper = 0xBF;
  }
  return {true, need + 1};
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Pages are mostly ASCII: skip eight such bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + i;
    const std::size_t left = n - i;
    // The common cases inline: ASCII, two bytes, three bytes outside the surrogates.
    if (p[0] < 0x80) {
      i += 1;
    } else if (p[0] >= 0xC2 && p[0] <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
      i += 2;
    } else if (p[0] >= 0xE1 && p[0] <= 0xEC && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      i += 3;
    } else {
      const Sequence s = read_sequence(bytes, i);
      if (!s.valid) return i;
      i += s.length;
    }
  }
  return n;
}

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = valid_utf8_prefix(bytes);
  std::string out(bytes.substr(0, i));
  while (i < bytes.size()) {
    const Sequence s = read_sequence(bytes, i);
    if (s.valid) {
      out.append(bytes.substr(i, s.length));
    } else {
      out += kReplacement;
    }
    i += s.length;
  }
  return out;
}

}  // namespace korvi
