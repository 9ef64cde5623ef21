/*
 * Lists serial ports from sysfs without opening any of them. enumerate_serial_ports reads the
 * names in class/tty and sorts them. For each name it drops the tty when its link runs through a
 * virtual folder, when it has no device, or when it is a serial-core port of type 0. A tty whose
 * device belongs to the usb or usb-serial subsystem is marked as USB and takes the product text of
 * the nearest folder above it that holds idVendor.
 */
#include "serial/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace korvi {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_attribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // An unreadable file gives nothing: a USB port then has no product, and a missing type does not
  // equal "0", so that port is kept.
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // sysfs ends an attribute with one newline.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string subsystem_of(const fs::path& device) {
  std::error_code ec;
  // The last component of the subsystem link names the subsystem; a link that cannot be read gives
  // empty text, which matches neither USB name, so the port stays other.
  const fs::path target = fs::read_symlink(device / "subsystem", ec);
  return ec ? std::string() : target.filename().string();
}

// The USB device is the first folder above the tty's device that carries a vendor id.
std::optional<std::string> usb_product(const fs::path& device, const fs::path& stop) {
  std::error_code ec;
  // The climb stops at the sysfs root, at the filesystem root, or at an empty path, so no folder
  // outside sysfs is searched.
  for (fs::path p = device; !p.empty() && p != stop && p != p.root_path(); p = p.parent_path()) {
    // An error from exists counts as false, and that folder is passed over.
    if (fs::exists(p / "idVendor", ec)) return read_attribute(p / "product");
  }
  return std::nullopt;
}

}  // namespace

Outcome<std::vector<PortEntry>> enumerate_serial_ports(const PortListRoots& roots) {
  const fs::path class_dir = fs::path(roots.sysfs) / "class" / "tty";
  std::error_code ec;
  fs::directory_iterator it(class_dir, ec);
  if (ec) return Outcome<std::vector<PortEntry>>::fail(class_dir.string() + ": " + ec.message());

  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure partway through the listing fails the whole result instead of giving a partial
    // list.
    if (ec) return Outcome<std::vector<PortEntry>>::fail(class_dir.string() + ": " + ec.message());
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());

  const fs::path sysfs_root = fs::weakly_canonical(roots.sysfs, ec);
  std::vector<PortEntry> ports;
  for (const auto& name : names) {
    const fs::path entry = class_dir / name;
    const fs::path link = fs::read_symlink(entry, ec);
    // When the entry is not a readable link, this check is skipped and the tty goes on to the
    // device test.
    if (!ec && link.string().find("/virtual/") != std::string::npos) continue;
    // Virtual terminals, the console and the like have no device behind them.
    const fs::path device = fs::canonical(entry / "device", ec);
    if (ec) continue;
    // A serial-core port without a UART behind it reports type 0.
    if (read_attribute(entry / "type") == std::optional<std::string>("0")) continue;

    PortEntry port;
    // For example, "/dev" and "ttyUSB0" give "/dev/ttyUSB0".
    port.name = (fs::path(roots.dev) / name).string();
    const std::string subsystem = subsystem_of(device);
    if (subsystem == "usb-serial" || subsystem == "usb") {
      port.kind = PortKind::usb;
      port.product = usb_product(device, sysfs_root);
    }
    ports.push_back(std::move(port));
  }
  return Outcome<std::vector<PortEntry>>::ok(std::move(ports));
}

}  // namespace korvi
