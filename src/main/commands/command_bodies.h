/*
 * Declares CommandBodies, which holds one std::function per command with the same arguments as the
 * host function it wraps. The serial-link commands also take the ConnectionState first. Alongside
 * it is host_command_bodies, which gives a shared read-only table of them.
 */
#pragma once
// The bodies the dispatcher runs, as one table: the host's own by default; tests put
// recording stand-ins in their place.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/outcome.h"
#include "serial/connection_state.h"

namespace korvi {

// Calling a member that was never set throws std::bad_function_call.
struct CommandBodies {
  // The serial-link bodies take the ConnectionState by reference; list_serial_ports,
  // auto_detect_roaster and the backup bodies take none.
  std::function<Outcome<std::string>(ConnectionState&, const std::string& port, std::uint32_t baud_rate,
                                     const std::string& parity, std::uint8_t stop_bits, std::uint8_t data_bits)>
      connect_serial;
  std::function<Outcome<Unit>(ConnectionState&)> disconnect_serial;
  std::function<Outcome<std::vector<std::uint8_t>>(ConnectionState&, const std::vector<std::uint8_t>& request,
                                                   std::size_t expected_len, std::uint64_t timeout_ms)>
      serial_transfer;
  std::function<bool(ConnectionState&)> is_connected;
  std::function<std::optional<std::string>(ConnectionState&)> get_connection_type;
  std::function<Outcome<std::vector<std::string>>()> list_serial_ports;
  std::function<Outcome<std::string>(std::uint32_t baud_rate, const std::string& parity, std::uint8_t stop_bits,
                                     std::uint8_t slave_id, std::uint8_t function_code, std::uint16_t address)>
      auto_detect_roaster;
  // Same signatures as the functions in backup.h, so those bind directly.
  std::function<Outcome<std::string>(const std::string& log_id, const std::string& log_data)> save_local_backup;
  std::function<Outcome<std::string>(const std::string& filepath)> read_local_backup;
  std::function<Outcome<Unit>(const std::string& filepath)> delete_local_backup;
  std::function<Outcome<std::vector<std::string>>()> list_local_backups;
  std::function<Outcome<std::string>()> get_backup_directory;
};

// The serial link's and the backup files' bodies.
std::shared_ptr<const CommandBodies> host_command_bodies();

}  // namespace korvi
