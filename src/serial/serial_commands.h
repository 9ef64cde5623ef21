#pragma once
// The bodies of the serial commands, as the dispatcher calls them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/outcome.h"
#include "serial/connection_state.h"

namespace korvi {

Outcome<std::string> connect_serial(ConnectionState& state, const std::string& port, std::uint32_t baud_rate,
                                    const std::string& parity, std::uint8_t stop_bits, std::uint8_t data_bits);
Outcome<Unit> disconnect_serial(ConnectionState& state);
Outcome<std::vector<std::uint8_t>> serial_transfer(ConnectionState& state, const std::vector<std::uint8_t>& request,
                                                   std::size_t expected_len, std::uint64_t timeout_ms);
bool is_connected(ConnectionState& state);
std::optional<std::string> get_connection_type(ConnectionState& state);
Outcome<std::vector<std::string>> list_serial_ports();
Outcome<std::string> auto_detect_roaster(std::uint32_t baud_rate, const std::string& parity, std::uint8_t stop_bits,
                                         std::uint8_t slave_id, std::uint8_t function_code, std::uint16_t address);

}  // namespace korvi
