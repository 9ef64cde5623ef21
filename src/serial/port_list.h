#pragma once
// The serial ports present, read from sysfs without opening any of them.
#include <optional>
#include <string>
#include <vector>

#include "framework/outcome.h"

namespace korvi {

enum class PortKind { usb, other };

struct PortEntry {
  std::string name;                    // the device path the port is opened by
  PortKind kind = PortKind::other;
  std::optional<std::string> product;  // a USB device's product text, when it has one
  bool operator==(const PortEntry&) const = default;
};

// Where the port list looks: the sysfs root (its class/tty folder) and the device folder that
// holds the ports' device files. Tests hand in a tree of their own.
struct PortListRoots {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
};

// Every tty with a device behind it, in the order of the tty names. Virtual terminals are left out,
// and so are serial-core ports that report no UART. A device reached through USB is a USB port;
// its product text is the "product" file of the USB device above it.
Outcome<std::vector<PortEntry>> enumerate_serial_ports(const PortListRoots& roots = {});

}  // namespace korvi
