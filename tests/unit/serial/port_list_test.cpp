/*
 * Runs the serial port listing over a FakeSysfs tree and over this machine's real one.
 * enumerate_serial_ports gives typed entries, and list_serial_ports_at turns them into display
 * names. When the tree cannot be read, auto_detect_roaster_at reports the same error as the
 * listing.
 */
#include "serial/port_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "serial/serial_commands.h"

namespace korvi {
namespace {

using test::FakeSysfs;

// Entries come sorted by name whatever order they were added in; virtual ttys and the builtin port
// without a UART are dropped, USB serial and ACM devices are usb kind, and a builtin port is other
// with no product text.
TEST(PortList, ReadsKindsAndProductTextsInNameOrder) {
  FakeSysfs sys;
  sys.add_usb_serial("ttyUSB1", "/dev/null", std::nullopt);
  sys.add_usb_serial("ttyUSB0", "/dev/null", "USB-Serial Controller");
  sys.add_usb_acm("ttyACM0", "/dev/null", "");
  sys.add_builtin("ttyS0", "/dev/null");
  sys.add_builtin("ttyS1", "/dev/null", 0);  // no UART behind it
  sys.add_virtual("tty1");
  sys.add_virtual("console");

  auto ports = enumerate_serial_ports(sys.roots());
  ASSERT_TRUE(ports.is_ok()) << ports.error();
  const std::vector<PortEntry> expected = {
      {sys.device_path("ttyACM0"), PortKind::usb, ""},
      {sys.device_path("ttyS0"), PortKind::other, std::nullopt},
      {sys.device_path("ttyUSB0"), PortKind::usb, "USB-Serial Controller"},
      {sys.device_path("ttyUSB1"), PortKind::usb, std::nullopt},
  };
  EXPECT_EQ(ports.value(), expected);

  // Usb names get the product text in parentheses: an empty text gives " ()", a missing one gives
  // " (USB Serial)", and the other-kind port gets no suffix.
  auto names = list_serial_ports_at(sys.roots());
  ASSERT_TRUE(names.is_ok());
  EXPECT_EQ(names.value(), (std::vector<std::string>{
                               sys.device_path("ttyACM0") + " ()",
                               sys.device_path("ttyS0"),
                               sys.device_path("ttyUSB0") + " (USB-Serial Controller)",
                               sys.device_path("ttyUSB1") + " (USB Serial)",
                           }));
}

TEST(PortList, EmptyTreeGivesAnEmptyList) {
  FakeSysfs sys;
  // A tree holding only a virtual tty yields an empty list, not an error.
  sys.add_virtual("tty0");
  auto names = list_serial_ports_at(sys.roots());
  ASSERT_TRUE(names.is_ok());
  EXPECT_TRUE(names.value().empty());
}

TEST(PortList, UnreadableTreeIsTheListError) {
  const PortListRoots missing{"/nonexistent-korvi-sysfs", "/dev"};
  const auto names = list_serial_ports_at(missing);
  ASSERT_FALSE(names.is_ok());
  // The text joins a fixed prefix, the class/tty folder under the missing root and the system's
  // error message.
  EXPECT_EQ(names.error(), "포트 목록 조회 실패: /nonexistent-korvi-sysfs/class/tty: No such file or directory");
  const auto found = auto_detect_roaster_at(missing, 9600, "None", 2, 2, 4, 1000);
  ASSERT_FALSE(found.is_ok());
  EXPECT_EQ(found.error(), names.error());
}

TEST(PortList, ThisMachinesTreeIsReadable) {
  // Whatever ports this machine has, the real tree lists without error and never a virtual one.
  const auto names = list_serial_ports();
  ASSERT_TRUE(names.is_ok()) << names.error();
  for (const auto& n : names.value()) EXPECT_EQ(n.rfind("/dev/pts", 0), std::string::npos) << n;
}

}  // namespace
}  // namespace korvi
