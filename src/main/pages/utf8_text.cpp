/*
 * Scans the bytes from left to right, copying ASCII and each well-formed multi-byte sequence as it
 * is, and writing one U+FFFD for a bad lead byte or a broken sequence. The lead byte fixes how
 * many continuation bytes follow, and it can narrow the range allowed for the first of them.
 */
#include "main/pages/utf8_text.h"

#include <cstdint>

namespace korvi {

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // E0 with a first continuation below A0 would be an overlong form, and ED above 9F would
      // encode a surrogate; F0 below 90 is overlong, and F4 above 8F passes U+10FFFF.
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      // Bytes 80–C1 and F5–FF never start a sequence.
      out += kReplacement;
      ++i;
      continue;
    }
    // The first byte that breaks the sequence is not consumed: it starts the next one.
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        ok = false;
        break;
      }
      const auto c = static_cast<std::uint8_t>(bytes[j]);
      if (c < lower || c > upper) {
        ok = false;
        break;
      }
      // Only the first continuation byte has a narrowed range.
      lower = 0x80;
      upper = 0xBF;
    }
    if (ok) {
      // For example, E2 82 followed by "A" fails at "A", which gives one U+FFFD, and "A" is then
      // copied on the next pass.
      out.append(bytes.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

}  // namespace korvi
