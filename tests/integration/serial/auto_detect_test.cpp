/*
 * Runs auto_detect_roaster_at against fake sysfs trees whose ports are pseudo-terminals served by
 * ModbusRoaster fakes, and checks which port it reports and what it did to every port. Each
 * roaster counts the requests it got and keeps the line settings it was given, so the tests can
 * show which ports were opened and probed and where probing stops. They also show which reply
 * shapes count as an answer. A found port's text, the device path plus a description in
 * parentheses, is passed to connect_serial to show that both functions accept the same form.
 */
#include <gtest/gtest.h>

#include "fake_sysfs.h"
#include "serial/serial_commands.h"
#include "serial_test_support.h"

namespace korvi::test {
namespace {

// The tests expect this same error text for no ports, built-in ports only, rejected replies and a
// port that a connection holds.
const char kNotFound[] = "로스터를 찾을 수 없습니다. USB 연결을 확인해주세요.";

// The pages' default probe: 9600 baud, no parity, two stop bits, slave 2, FC4, address 1000.
Outcome<std::string> detect(const FakeSysfs& sys) {
  return auto_detect_roaster_at(sys.roots(), 9600, "None", 2, 2, 4, 1000);
}

TEST(AutoDetect, NoPortOrOnlyBuiltInPortsIsNotFoundAndNeverOpensThem) {
  FakeSysfs empty;
  // A tree holding only a virtual terminal counts as having no candidate port.
  empty.add_virtual("tty0");
  auto none = detect(empty);
  ASSERT_FALSE(none.is_ok());
  EXPECT_EQ(none.error(), kNotFound);

  ModbusRoaster builtin(roaster_map());
  FakeSysfs sys;
  sys.add_builtin("ttyS0", builtin.path());
  auto r = detect(sys);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), kNotFound);
  // Two separate checks: no request reached the fake, and the line speed never became 9600, which
  // would show that the port had been opened with the probe's settings.
  EXPECT_EQ(builtin.requests_seen(), 0u) << "a built-in port was probed";
  const termios tio = builtin.line_termios();
  EXPECT_NE(cfgetospeed(&tio), B9600) << "a built-in port was opened with the probe's settings";
}

TEST(AutoDetect, FindsTheAnsweringUsbPortAfterASilentOneAndConnectTakesTheAnswer) {
  ModbusRoaster silent(roaster_map());
  silent.stay_silent();
  ModbusRoaster roaster(roaster_map());
  ModbusRoaster later(roaster_map());
  FakeSysfs sys;
  sys.add_usb_serial("ttyUSB0", silent.path(), "FT232R USB UART");
  sys.add_usb_serial("ttyUSB1", roaster.path(), "USB-Serial Controller");
  // The third port has no description and comes after the answering one, so probing must stop
  // before it.
  sys.add_usb_serial("ttyUSB2", later.path(), std::nullopt);

  auto r = detect(sys);
  ASSERT_TRUE(r.is_ok()) << r.error();
  // The result is the device path followed by the port's description in parentheses, here
  // ttyUSB1's path plus " (USB-Serial Controller)".
  EXPECT_EQ(r.value(), sys.device_path("ttyUSB1") + " (USB-Serial Controller)");
  // The silent port got exactly one request and was then given up, not retried.
  EXPECT_EQ(silent.requests_seen(), 1u);
  EXPECT_EQ(later.requests_seen(), 0u) << "a port after the found one was probed";
  // Every probed port was closed again.
  EXPECT_TRUE(other_program_can_open(silent.path()));
  EXPECT_TRUE(other_program_can_open(roaster.path()));

  ConnectionState state;
  // connect_serial takes the detected text as it stands, and its success message names only the
  // bare device path.
  auto c = connect_serial(state, r.value(), 9600, "none", 2, 8);
  ASSERT_TRUE(c.is_ok()) << c.error();
  EXPECT_EQ(c.value(), "시리얼 포트 " + sys.device_path("ttyUSB1") + " 연결 성공 (9600bps)");
}

// In each case the roaster answers with canned bytes. Only a length of at least five and the first
// two bytes, the slave id and the function code, decide the outcome, so a wrong CRC still counts
// as found.
TEST(AutoDetect, OnlyLengthAndTheEchoedIdAndFunctionCodeCount) {
  const struct {
    const char* what;
    Bytes reply;  // empty: the libmodbus server answers an unmapped address
    bool found;
  } cases[] = {
      {"exception reply", {}, false},
      {"wrong CRC, first bytes match", {0x02, 0x04, 0x02, 0x09, 0x29, 0xFF, 0xFF}, true},
      {"five bytes", {0x02, 0x04, 0x00, 0x00, 0x00}, true},
      {"four bytes", {0x02, 0x04, 0x02, 0x09}, false},
      {"other slave id", register_reply(3, 4, {1}), false},
      {"other function code", register_reply(2, 3, {1}), false},
  };
  for (const auto& c : cases) {
    ModbusRoaster roaster(roaster_map());
    if (!c.reply.empty()) roaster.answer_with(c.reply);
    FakeSysfs sys;
    sys.add_usb_acm("ttyACM0", roaster.path(), "Roaster");
    // An empty reply means no canned answer: the probe reads address 5000, which the roaster's map
    // does not cover, and gets the libmodbus server's exception reply instead.
    auto r = c.reply.empty() ? auto_detect_roaster_at(sys.roots(), 9600, "None", 2, 2, 4, 5000) : detect(sys);
    EXPECT_EQ(r.is_ok(), c.found) << c.what << ": " << (r.is_ok() ? r.value() : r.error());
    // An unexpected success is already reported by the line above; this check only requires that
    // real failures carry the not-found text.
    if (!c.found && !r.is_ok()) {
      EXPECT_EQ(r.error(), kNotFound) << c.what;
    }
    // Each case has one port, and that port gets exactly one request.
    EXPECT_EQ(roaster.requests_seen(), 1u) << c.what;
  }
}

TEST(AutoDetect, SkipsThePortAConnectionHolds) {
  ModbusRoaster held(roaster_map());
  FakeSysfs sys;
  sys.add_usb_serial("ttyUSB0", held.path(), "CH340");
  ConnectionState state;
  ASSERT_TRUE(connect_serial(state, held.path(), 9600, "none", 2, 8).is_ok());
  // The watch must be running before the probe, or a zero open count would prove nothing.
  OpenWatch watch(held.path());
  ASSERT_TRUE(watch.watching());

  auto r = detect(sys);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), kNotFound);
  EXPECT_EQ(held.requests_seen(), 0u);
  // Not even opened (through the port list's link to it): an open alone raises DTR and RTS.
  EXPECT_EQ(watch.opens(), 0);
  EXPECT_TRUE(exclusive_flag_set(held.path())) << "the skipped probe cleared the holder's exclusive flag";
  // The holder's connection still works after the probe: reading register 1000 from slave 2 with
  // function 4 returns 2345.
  auto t = serial_transfer(state, read_request(2, 4, 1000, 1), 7, kReplyTimeoutMs);
  ASSERT_TRUE(t.is_ok()) << t.error();
  EXPECT_EQ(t.value(), register_reply(2, 4, {2345}));
}

// Probe parity is odd only for the exact spelling "Odd", so "odd" and "ODD" set no odd bit. A
// stop-bit count of 1 gives one stop bit, while 0, 2 and 3 all give two. The rate of 19200 differs
// from 9600, so the speed check shows that the probe's own settings were applied.
TEST(AutoDetect, ProbeParityRespectsCaseAndStopBitsAreOneOnlyForOne) {
  const struct {
    const char* parity;
    std::uint8_t stop_bits;
    bool odd;
    bool two_stop;
  } cases[] = {{"Odd", 1, true, false}, {"odd", 1, false, false}, {"None", 0, false, true}, {"Even", 2, false, true},
               {"ODD", 3, false, true}};
  for (const auto& c : cases) {
    ModbusRoaster roaster(roaster_map());
    FakeSysfs sys;
    sys.add_usb_serial("ttyUSB0", roaster.path(), "CH340");
    auto r = auto_detect_roaster_at(sys.roots(), 19200, c.parity, c.stop_bits, 2, 4, 1000);
    ASSERT_TRUE(r.is_ok()) << c.parity << ": " << r.error();
    // The pseudo-terminal keeps the probe's settings after the probe closed it.
    const termios tio = roaster.line_termios();
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd) << '"' << c.parity << '"';
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop) << int(c.stop_bits);
  }
}

}  // namespace
}  // namespace korvi::test
