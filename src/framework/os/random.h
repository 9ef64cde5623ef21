#pragma once
// Random bytes from the system's generator.
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvi::os {

// Fills out from getrandom(2); waits for the generator to be seeded. Never fails silently:
// an error that is not a retry is a fatal fault.
void random_bytes(std::span<std::uint8_t> out);

}  // namespace korvi::os
