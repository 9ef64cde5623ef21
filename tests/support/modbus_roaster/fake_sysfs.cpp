/*
 * Builds a miniature sysfs and /dev under a fresh temporary root. sys/class/tty entries are
 * symlinks to class folders under sys/devices. Each class folder's "device" link leads to a device
 * folder whose "subsystem" link names the bus (usb, usb-serial or platform). Each tty's dev entry
 * is a symlink to a real target. The add_* methods wire one tty each, roots() hands the sys and
 * dev paths to the port listing, and the destructor removes the whole root.
 */
#include "fake_sysfs.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvi::test {

namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first; an existing file is overwritten.
void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// create_directory_symlink throws when something already exists at the link's place, so a tty name
// can be added only once.
void link(const fs::path& target, const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::create_directory_symlink(target, at);
}

}  // namespace

FakeSysfs::FakeSysfs() {
  std::string tmpl = (fs::temp_directory_path() / "korvi-sysfs-XXXXXX").string();
  // mkdtemp fills in the X's directly in the string's buffer, which root_ then copies.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  fs::create_directories(fs::path(root_) / "sys" / "class" / "tty");
  fs::create_directories(fs::path(root_) / "sys" / "bus" / "usb-serial");
  fs::create_directories(fs::path(root_) / "sys" / "bus" / "usb");
  fs::create_directories(fs::path(root_) / "sys" / "bus" / "platform");
  fs::create_directories(fs::path(root_) / "dev");
}

FakeSysfs::~FakeSysfs() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

PortListRoots FakeSysfs::roots() const { return PortListRoots{root_ + "/sys", root_ + "/dev"}; }

std::string FakeSysfs::device_path(const std::string& tty) const { return root_ + "/dev/" + tty; }

void FakeSysfs::add_usb(const std::string& tty, const std::string& target, const std::optional<std::string>& product,
                        bool acm) {
  const fs::path sys = fs::path(root_) / "sys";
  // Each USB device gets its own port folder, 1-1, 1-2 and so on, so several adapters never share
  // one.
  const std::string port = "1-" + std::to_string(++usb_count_);
  const fs::path usb_device = sys / "devices/pci0000:00/0000:00:14.0/usb1" / port;
  write_file(usb_device / "idVendor", "1a86\n");
  write_file(usb_device / "idProduct", "7523\n");
  // With no product, no product file exists at all.
  if (product) write_file(usb_device / "product", *product + "\n");
  const fs::path interface = usb_device / (port + ":1.0");
  fs::path device;
  // For ACM the interface folder itself is the tty's device with subsystem usb. Otherwise a port
  // folder named after the tty is, with subsystem usb-serial: the third adapter's ttyUSB0 sits at
  // .../usb1/1-3/1-3:1.0/ttyUSB0.
  if (acm) {
    device = interface;  // the tty hangs directly below the USB interface
    link(sys / "bus/usb", interface / "subsystem");
  } else {
    device = interface / tty;  // the usb-serial port device
    link(sys / "bus/usb-serial", device / "subsystem");
  }
  const fs::path class_dev = device / "tty" / tty;
  // Following class/tty/<tty> and then its "device" link leads to the device folder chosen above.
  link(device, class_dev / "device");
  link(class_dev, sys / "class/tty" / tty);
  // A plain symlink, since the target is a device file such as a pseudo-terminal, not a folder.
  fs::create_symlink(target, fs::path(root_) / "dev" / tty);
}

void FakeSysfs::add_usb_serial(const std::string& tty, const std::string& target,
                               const std::optional<std::string>& product) {
  add_usb(tty, target, product, false);
}

void FakeSysfs::add_usb_acm(const std::string& tty, const std::string& target,
                            const std::optional<std::string>& product) {
  add_usb(tty, target, product, true);
}

void FakeSysfs::add_builtin(const std::string& tty, const std::string& target, int uart_type) {
  const fs::path sys = fs::path(root_) / "sys";
  const fs::path device = sys / "devices/platform/serial8250";
  // All built-in UARTs share one serial8250 device, so its subsystem link is made only for the
  // first one.
  if (!fs::exists(device / "subsystem")) link(sys / "bus/platform", device / "subsystem");
  const fs::path class_dev = device / "tty" / tty;
  link(device, class_dev / "device");
  write_file(class_dev / "type", std::to_string(uart_type) + "\n");
  link(class_dev, sys / "class/tty" / tty);
  fs::create_symlink(target, fs::path(root_) / "dev" / tty);
}

void FakeSysfs::add_virtual(const std::string& tty) {
  const fs::path sys = fs::path(root_) / "sys";
  const fs::path class_dev = sys / "devices/virtual/tty" / tty;
  // Only a dev file is written: no device link or subsystem, so nothing leads to hardware.
  write_file(class_dev / "dev", "4:1\n");
  link(class_dev, sys / "class/tty" / tty);
}

}  // namespace korvi::test
