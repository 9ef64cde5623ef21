#pragma once
// The one Modbus RTU frame the host builds itself: a register read request, and its CRC.
#include <array>
#include <cstdint>
#include <span>

namespace korvi {

// CRC-16/MODBUS: start 0xFFFF, reflected polynomial 0xA001, no final exclusive-or.
std::uint16_t crc16_modbus(std::span<const std::uint8_t> bytes);

// slave id, function code, address (high byte first), register count (high byte first), then the
// CRC of those six bytes, low byte first.
std::array<std::uint8_t, 8> modbus_read_request(std::uint8_t slave_id, std::uint8_t function_code,
                                                std::uint16_t address, std::uint16_t count);

}  // namespace korvi
