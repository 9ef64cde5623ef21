#pragma once
// A sysfs tree of our own under a temporary folder, shaped like the kernel's, whose device files
// are links to real devices (pseudo-terminals), so port listing and auto-detection run for real.
#include <optional>
#include <string>

#include "serial/port_list.h"

namespace korvi::test {

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  // A USB serial converter (usb-serial driver) or a CDC-ACM device, its device file linked to
  // target; product is the USB device's "product" file (none: no such file).
  void add_usb_serial(const std::string& tty, const std::string& target, const std::optional<std::string>& product);
  void add_usb_acm(const std::string& tty, const std::string& target, const std::optional<std::string>& product);
  // A built-in UART; uart_type 0 means the serial core found no UART behind it.
  void add_builtin(const std::string& tty, const std::string& target, int uart_type = 4);
  // A virtual terminal: no device behind it.
  void add_virtual(const std::string& tty);

  PortListRoots roots() const;
  // The device path the port list gives for tty.
  std::string device_path(const std::string& tty) const;

 private:
  void add_usb(const std::string& tty, const std::string& target, const std::optional<std::string>& product,
               bool acm);
  std::string root_;
  int usb_count_ = 0;
};

}  // namespace korvi::test
