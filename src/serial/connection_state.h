#pragma once
// The serial link's shared state: each field behind its own lock. No operation holds two of
// the locks at once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "serial/serial_port.h"

namespace korvi {

struct ConnectionState {
  // "serial" while a port opened by connect_serial is current, otherwise no text.
  std::mutex connection_type_mutex;
  std::optional<std::string> connection_type;
  // The sole owner of the open port; emptying or replacing it closes the port.
  std::mutex serial_port_mutex;
  std::unique_ptr<SerialPort> serial_port;
  // True from a successful connect_serial until the next disconnect_serial.
  std::mutex connected_mutex;
  bool connected = false;
};

}  // namespace korvi
