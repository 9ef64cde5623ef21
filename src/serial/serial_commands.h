#pragma once
// The bodies of the serial commands, as the dispatcher calls them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/outcome.h"
#include "serial/connection_state.h"
#include "serial/port_list.h"
#include "serial/serial_port.h"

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

// The same two commands over a port list read from the given roots (distinct names, so the
// command table can take the two above by name).
Outcome<std::vector<std::string>> list_serial_ports_at(const PortListRoots& roots);
Outcome<std::string> auto_detect_roaster_at(const PortListRoots& roots, std::uint32_t baud_rate,
                                         const std::string& parity, std::uint8_t stop_bits, std::uint8_t slave_id,
                                         std::uint8_t function_code, std::uint16_t address);

// The text both commands hand out for a port: a USB port as name (product), else the bare name.
std::string port_display_name(const PortEntry& port);
// The port name in a page's port text: everything before the first " (".
std::string port_name_of(const std::string& port_text);
// The line settings of connect_serial: parity case-insensitive, stop bits 1 else 2, data bits 7 else 8.
LineSettings connect_line_settings(std::uint32_t baud_rate, const std::string& parity, std::uint8_t stop_bits,
                                   std::uint8_t data_bits);
// The line settings of the roaster probe: parity "Odd"/"Even" exactly, stop bits 1 else 2, eight data bits.
LineSettings probe_line_settings(std::uint32_t baud_rate, const std::string& parity, std::uint8_t stop_bits);

}  // namespace korvi
