/*
 * Encodes bytes as Z85 text, four bytes to five characters. make_run_key encodes 16 bytes from the
 * system generator, which gives 20 characters.
 */
#include "main/run_key.h"

#include <stdexcept>

#include "framework/os/random.h"

namespace korvi {

std::string z85_encode(std::span<const std::uint8_t> data) {
  if (data.size() % 4 != 0) throw std::invalid_argument("z85: input size is not a multiple of 4");
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // Each group is read high byte first.
    std::uint32_t v = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                      (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    // 85^5 exceeds 2^32, so five base-85 digits hold any group, filled from the least significant
    // one at the end.
    for (int pos = 4; pos >= 0; --pos) {
      group[pos] = kZ85Alphabet[v % 85];
      v /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::string make_run_key() {
  std::array<std::uint8_t, 16> bytes{};
  os::random_bytes(bytes);
  return z85_encode(bytes);
}

}  // namespace korvi
