/*
 * Computes CRC-16/MODBUS bit by bit, and builds the eight-byte register read request whose last
 * two bytes carry that CRC over the first six.
 */
#include "serial/modbus_frame.h"

namespace korvi {

std::uint16_t crc16_modbus(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) {
      // Bits are taken low first: shift right, and apply the polynomial when the bit shifted out
      // was 1.
      const bool carry = (crc & 1U) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (carry) crc ^= 0xA001;
    }
  }
  return crc;
}

std::array<std::uint8_t, 8> modbus_read_request(std::uint8_t slave_id, std::uint8_t function_code,
                                                std::uint16_t address, std::uint16_t count) {
  // Address and count go high byte first; for example, address 0x1234 gives the bytes 0x12 and
  // 0x34.
  std::array<std::uint8_t, 8> frame{slave_id,
                                    function_code,
                                    static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address & 0xFF),
                                    static_cast<std::uint8_t>(count >> 8),
                                    static_cast<std::uint8_t>(count & 0xFF),
                                    0,
                                    0};
  // The CRC covers bytes 0–5 only, not the two zero placeholders.
  const std::uint16_t crc = crc16_modbus(std::span<const std::uint8_t>(frame.data(), 6));
  // Unlike the fields before it, the CRC goes low byte first.
  frame[6] = static_cast<std::uint8_t>(crc & 0xFF);
  frame[7] = static_cast<std::uint8_t>(crc >> 8);
  return frame;
}

}  // namespace korvi
