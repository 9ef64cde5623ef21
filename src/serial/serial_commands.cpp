#include "serial/serial_commands.h"

namespace korvi {

// The serial link is not wired yet: every body answers with a plain error.
namespace {
const char* kNotYet = "serial link not available";
}

Outcome<std::string> connect_serial(ConnectionState&, const std::string&, std::uint32_t, const std::string&,
                                    std::uint8_t, std::uint8_t) {
  return Outcome<std::string>::fail(kNotYet);
}
Outcome<Unit> disconnect_serial(ConnectionState&) { return Outcome<Unit>::ok({}); }
Outcome<std::vector<std::uint8_t>> serial_transfer(ConnectionState&, const std::vector<std::uint8_t>&, std::size_t,
                                                   std::uint64_t) {
  return Outcome<std::vector<std::uint8_t>>::fail(kNotYet);
}
bool is_connected(ConnectionState&) { return false; }
std::optional<std::string> get_connection_type(ConnectionState&) { return std::nullopt; }
Outcome<std::vector<std::string>> list_serial_ports() { return Outcome<std::vector<std::string>>::ok({}); }
Outcome<std::string> auto_detect_roaster(std::uint32_t, const std::string&, std::uint8_t, std::uint8_t, std::uint8_t,
                                         std::uint16_t) {
  return Outcome<std::string>::fail(kNotYet);
}

}  // namespace korvi
