/*
 * Exercises connect_serial, disconnect_serial, serial_transfer and the connection queries on a
 * ConnectionState, against pseudo-terminals served by ModbusRoaster. After each connect the tests
 * check the success or error text and whether the state reports a serial connection. They also
 * check whether a poll of register 1000 returns 2345 and whether another program can open the
 * port. Together they cover how a port text is parsed, what a failed connect leaves behind, and
 * how a port this host holds is refused before open(). They also cover which line settings reach
 * the tty, and how a connect waits for a running transfer to end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "serial/serial_commands.h"
#include "serial_test_support.h"

namespace korvi::test {
namespace {

// The expected text uses the bare device path even when the port was given as a listed entry with
// a description.
std::string success_text(const std::string& name, std::uint32_t baud) {
  return "시리얼 포트 " + name + " 연결 성공 (" + std::to_string(baud) + "bps)";
}

// Both queries are checked, since each one alone could disagree with the other.
void expect_idle(ConnectionState& state) {
  EXPECT_FALSE(is_connected(state));
  EXPECT_EQ(get_connection_type(state), std::nullopt);
}

void expect_connected(ConnectionState& state) {
  EXPECT_TRUE(is_connected(state));
  EXPECT_EQ(get_connection_type(state), std::optional<std::string>("serial"));
}

// Reads one register, function 4 at address 1000. The reply length of 7 is the id, the function,
// the byte count, two data bytes and two CRC bytes. The roaster's map answers 2345, so any other
// reply means a wrong port or stray bytes.
void expect_polls(ConnectionState& state, std::uint8_t slave) {
  auto r = serial_transfer(state, read_request(slave, 4, 1000, 1), 7, kReplyTimeoutMs);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), register_reply(slave, 4, {2345}));
}

// The port is the text up to the first " (", so "path (CH340) (x)" still opens path. If the cut
// were at the last " (", that text would fail.
TEST(Connect, ByListedEntryOrBareNameThenDisconnectTwice) {
  ModbusRoaster roaster(roaster_map());
  const std::string texts[] = {roaster.path() + " (USB Serial)", roaster.path() + " (CH340) (x)", roaster.path()};
  for (const auto& text : texts) {
    ConnectionState state;
    expect_idle(state);
    ASSERT_TRUE(disconnect_serial(state).is_ok());  // nothing to close is no error
    auto r = connect_serial(state, text, 9600, "None", 2, 8);
    ASSERT_TRUE(r.is_ok()) << text << ": " << r.error();
    EXPECT_EQ(r.value(), success_text(roaster.path(), 9600));
    expect_connected(state);
    expect_polls(state, 2);
    ASSERT_TRUE(disconnect_serial(state).is_ok());
    expect_idle(state);
    // Disconnecting twice in a row is no error and leaves the state idle.
    ASSERT_TRUE(disconnect_serial(state).is_ok());
    expect_idle(state);
    // After the disconnect the port is released, so another program can open it.
    EXPECT_TRUE(other_program_can_open(roaster.path()));
  }
}

TEST(Connect, FailedOpenLeavesTheCurrentConnectionWorking) {
  ModbusRoaster roaster(roaster_map());
  ConnectionState state;
  ASSERT_TRUE(connect_serial(state, roaster.path(), 9600, "none", 2, 8).is_ok());
  EXPECT_FALSE(other_program_can_open(roaster.path())) << "the held port opened from another program";
  EXPECT_TRUE(exclusive_flag_set(roaster.path())) << "another program's refused open cleared the flag";

  const struct {
    std::string port;
    std::uint32_t baud;
    std::string error;
  } cases[] = {
      {roaster.path(), 9600, "시리얼 연결 실패: Device or resource busy"},
      {roaster.path() + " (USB Serial)", 9600, "시리얼 연결 실패: Device or resource busy"},
      {"/dev/korvi-no-such-port", 9600, "시리얼 연결 실패: No such file or directory"},
      {" (USB Serial)", 9600, "시리얼 연결 실패: No such file or directory"},
      {"/dev/null", 9600, "시리얼 연결 실패: Inappropriate ioctl for device"},
  };
  // Every refused connect must leave the held connection intact: still connected, still polling,
  // and its exclusive flag still set. Each error is the system's description behind a fixed
  // prefix: busy for the held port, a missing file for a wrong path or an empty name, and an ioctl
  // error for /dev/null.
  for (const auto& c : cases) {
    auto r = connect_serial(state, c.port, c.baud, "none", 2, 8);
    ASSERT_FALSE(r.is_ok()) << c.port;
    EXPECT_EQ(r.error(), c.error) << c.port;
    expect_connected(state);
    expect_polls(state, 2);
    EXPECT_TRUE(exclusive_flag_set(roaster.path())) << "the refused open of " << c.port << " cleared the flag";
  }

  // The same port opens again after the disconnect, so the refusals left nothing behind that
  // blocks it.
  ASSERT_TRUE(disconnect_serial(state).is_ok());
  auto again = connect_serial(state, roaster.path(), 9600, "none", 2, 8);
  ASSERT_TRUE(again.is_ok()) << again.error();
  expect_polls(state, 2);
}

TEST(Connect, ThisHostNeverOpensThePortItHoldsAgain) {
  // Opening a tty raises DTR and RTS on a real port, under the live connection, and root gets
  // past the exclusive flag to that point: the host's own ports are refused before open().
  ModbusRoaster roaster(roaster_map());
  ConnectionState state;
  ASSERT_TRUE(connect_serial(state, roaster.path(), 9600, "none", 2, 8).is_ok());
  OpenWatch watch(roaster.path());
  ASSERT_TRUE(watch.watching());

  // A second ConnectionState is refused as well, so the refusal does not depend on which state
  // holds the port.
  ConnectionState other_state;
  const struct {
    const char* what;
    ConnectionState& state;
    std::string port;
  } cases[] = {
      {"the same port again", state, roaster.path()},
      {"its listed entry", state, roaster.path() + " (USB Serial)"},
      {"from another connection state", other_state, roaster.path()},
  };
  for (const auto& c : cases) {
    auto r = connect_serial(c.state, c.port, 9600, "none", 2, 8);
    ASSERT_FALSE(r.is_ok()) << c.what;
    EXPECT_EQ(r.error(), "시리얼 연결 실패: Device or resource busy") << c.what;
    // Zero opens shows that each refusal came before open(), not from the exclusive flag.
    EXPECT_EQ(watch.opens(), 0) << c.what << " opened the held port";
  }
  expect_connected(state);
  expect_polls(state, 2);

  // Once let go, the port is this host's to open again, and the watch sees that open.
  ASSERT_TRUE(disconnect_serial(state).is_ok());
  ASSERT_TRUE(connect_serial(other_state, roaster.path(), 9600, "none", 2, 8).is_ok());
  // Once the port is let go, other_state may open it, and this is the first open the watch sees.
  EXPECT_EQ(watch.opens(), 1);
  expect_polls(other_state, 2);
}

TEST(Connect, EveryRateIsPassedOnToTheDriver) {
  // The host refuses no rate itself: a pseudo-terminal takes every one, with or without a code.
  ModbusRoaster roaster(roaster_map());
  // These rates include ones with no termios speed code, such as 14400 and 12345, as well as 0 and
  // the largest 32-bit value. line_rate reports the very number that was passed in.
  for (const std::uint32_t baud : {14400u, 28800u, 250000u, 500000u, 12345u, 50u, 4000000u, 0u, 4294967295u}) {
    ConnectionState state;
    auto r = connect_serial(state, roaster.path(), baud, "none", 2, 8);
    ASSERT_TRUE(r.is_ok()) << baud << ": " << r.error();
    EXPECT_EQ(r.value(), success_text(roaster.path(), baud));
    EXPECT_EQ(roaster.line_rate(), baud);
    ASSERT_TRUE(disconnect_serial(state).is_ok());
    EXPECT_TRUE(other_program_can_open(roaster.path()));
  }
}

// The second connect replaces the current port at its new rate. The first port is released and
// never got a request, while the second stays held.
TEST(Connect, AnotherPortReplacesTheFirstWhichIsThenFree) {
  ModbusRoaster first(roaster_map(2));
  ModbusRoaster second(roaster_map(3));
  ConnectionState state;
  ASSERT_TRUE(connect_serial(state, first.path(), 9600, "none", 2, 8).is_ok());
  auto r = connect_serial(state, second.path() + " (USB Serial)", 19200, "none", 2, 8);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), success_text(second.path(), 19200));
  expect_connected(state);
  expect_polls(state, 3);
  EXPECT_TRUE(other_program_can_open(first.path()));
  EXPECT_FALSE(other_program_can_open(second.path()));
  EXPECT_EQ(first.requests_seen(), 0u);
}

TEST(Connect, LineSettingsReachThePortWhateverAnotherProgramLeftInIt) {
  // A pseudo-terminal keeps the speed, the stop bits, odd-versus-even and mark/space parity, not
  // the data bits or whether parity is on at all.
  ModbusRoaster roaster(roaster_map());
  // Odd parity matches regardless of case but not with a trailing space: "ODD" and "oDD" set
  // PARODD, while "odd " does not. Stop bits of 2, 0 and 255 give two stop bits; only 1 gives one.
  const struct {
    std::uint32_t baud;
    const char* parity;
    std::uint8_t stop_bits;
    std::uint8_t data_bits;
    speed_t speed;
    bool odd;
    bool two_stop;
  } cases[] = {
      {9600, "None", 2, 8, B9600, false, true},    {19200, "Odd", 1, 8, B19200, true, false},
      {4800, "ODD", 0, 7, B4800, true, true},      {115200, "Even", 255, 8, B115200, false, true},
      {1200, "odd ", 1, 5, B1200, false, false},   {57600, "oDD", 2, 7, B57600, true, true},
  };
  for (const auto& c : cases) {
    ConnectionState state;
    // Each case starts from settings left on the line, so every bit checked below must have been
    // set or cleared by the connect itself.
    roaster.leave_line_settings_behind();
    auto r = connect_serial(state, roaster.path(), c.baud, c.parity, c.stop_bits, c.data_bits);
    ASSERT_TRUE(r.is_ok()) << c.parity << ": " << r.error();
    const termios tio = roaster.line_termios();
    EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.baud;
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd) << '"' << c.parity << '"';
    EXPECT_EQ(tio.c_cflag & CMSPAR, 0u) << "mark/space parity left in place for \"" << c.parity << '"';
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop) << int(c.stop_bits);
    // Every case expects raw mode and no hardware flow control.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    ASSERT_TRUE(disconnect_serial(state).is_ok());
  }
}

// A connect made during a running transfer opens the new port at once, but returns only after the
// transfer has ended on the old port.
TEST(Connect, WaitsForARunningTransferWhichEndsOnTheOldPort) {
  ModbusRoaster old_roaster(roaster_map(2));
  ModbusRoaster new_roaster(roaster_map(3));
  ConnectionState state;
  ASSERT_TRUE(connect_serial(state, old_roaster.path(), 9600, "none", 2, 8).is_ok());

  // The old roaster withholds its reply, so the transfer, with its 10 s timeout, stays in progress
  // until the reply is released.
  old_roaster.hold_replies();
  auto transfer = std::async(std::launch::async,
                             [&] { return serial_transfer(state, read_request(2, 4, 1000, 1), 7, 10000); });
  // The transfer must have sent its request before the connect starts, so that the connect
  // overlaps a running exchange.
  ASSERT_TRUE(old_roaster.wait_for_requests(1));

  std::atomic<bool> connected{false};
  auto connect = std::async(std::launch::async, [&] {
    auto r = connect_serial(state, new_roaster.path(), 9600, "none", 2, 8);
    connected = true;
    return r;
  });
  // The connect opens its new port first (its line settings show on the pseudo-terminal), then
  // waits for the exchange to end.
  bool opened = false;
  // Up to 2000 tries of 5 ms each, about 10 s, for the new port's speed to read 9600, the sign
  // that the connect has opened it.
  for (int i = 0; i < 2000 && !opened; ++i) {
    const termios tio = new_roaster.line_termios();
    opened = cfgetospeed(&tio) == B9600;
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(opened);
  // Room for a connect that did not wait to finish; the exchange holds the port for seconds yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(connected.load()) << "connect finished while the exchange still held the port";

  // Once released, the transfer finishes with the old roaster's answer, and only then may the
  // connect return.
  old_roaster.release_replies();
  auto t = transfer.get();
  ASSERT_TRUE(t.is_ok()) << t.error();
  EXPECT_EQ(t.value(), register_reply(2, 4, {2345}));
  auto c = connect.get();
  ASSERT_TRUE(c.is_ok()) << c.error();
  // The state now polls slave 3 on the new roaster, and the old port has been let go.
  expect_polls(state, 3);
  EXPECT_TRUE(other_program_can_open(old_roaster.path()));
}

}  // namespace
}  // namespace korvi::test
