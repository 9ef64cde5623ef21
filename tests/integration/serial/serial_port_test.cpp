#include "serial/serial_port.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

#include "serial_test_support.h"

namespace korvi::test {
namespace {

// A bare pseudo-terminal pair: the test plays the other side through the master.
class PortLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    path = name;
    auto opened = open_serial_port(path, LineSettings{}, 100);
    ASSERT_TRUE(opened.is_ok()) << opened.error();
    port = std::move(opened.value());
  }
  void TearDown() override {
    port.reset();
    if (master >= 0) close(master);
    close(slave);
  }
  void hang_up() {
    close(master);
    master = -1;
  }
  int waiting() {
    int n = 0;
    ioctl(port->fd(), FIONREAD, &n);
    return n;
  }

  int master = -1;
  int slave = -1;
  std::string path;
  std::unique_ptr<SerialPort> port;
};

TEST_F(PortLayer, ReadGivesWaitingBytesAtOnceUpToTheBuffer) {
  const std::uint8_t sent[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(write(master, sent, sizeof sent), 10);
  for (int i = 0; i < 2000 && waiting() < 10; ++i) usleep(1000);
  ASSERT_EQ(waiting(), 10);

  std::uint8_t buf[64];
  PortRead r = port_read(*port, buf, 4);
  ASSERT_FALSE(r.failure);
  EXPECT_EQ(r.count, 4u);
  r = port_read(*port, buf + 4, 60);
  ASSERT_FALSE(r.failure);
  EXPECT_EQ(r.count, 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 10), std::vector<std::uint8_t>(sent, sent + 10));
}

TEST_F(PortLayer, NothingWithinTheTimeoutIsATimeoutNeverZeroBytes) {
  set_port_timeout(*port, 80);
  std::uint8_t buf[8];
  const auto start = Clock::now();
  const PortRead r = port_read(*port, buf, sizeof buf);
  ASSERT_TRUE(r.failure);
  EXPECT_TRUE(r.failure->timed_out);
  EXPECT_EQ(r.count, 0u);
  EXPECT_GE(ms_since(start), 80);
}

TEST_F(PortLayer, ClearDropsOnlyWhatWasReceived) {
  const std::uint8_t out[2] = {0x42, 0x43};
  ASSERT_FALSE(port_write_all(*port, out, 2));
  ASSERT_FALSE(port_flush(*port));
  ASSERT_EQ(write(master, "abc", 3), 3);
  for (int i = 0; i < 2000 && waiting() < 3; ++i) usleep(1000);
  ASSERT_FALSE(clear_input_buffer(*port));
  EXPECT_EQ(waiting(), 0);
  // What was written before the clear still reaches the other side.
  std::uint8_t got[2] = {};
  EXPECT_EQ(read(master, got, 2), 2);
  EXPECT_EQ(got[0], 0x42);
  EXPECT_EQ(got[1], 0x43);
}

TEST_F(PortLayer, AWriteTheLineCannotTakeFailsWithinTheTimeout) {
  // Nobody reads the master: the pseudo-terminal's buffer fills and the write cannot finish.
  set_port_timeout(*port, 100);
  const std::vector<std::uint8_t> big(4 << 20, 0x55);
  const auto start = Clock::now();
  const auto failure = port_write_all(*port, big.data(), big.size());
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->timed_out);
  EXPECT_LT(ms_since(start), 100 + 2000);
}

TEST_F(PortLayer, HangUpIsAnIoErrorForReadsAndWrites) {
  hang_up();
  std::uint8_t buf[8];
  const PortRead r = port_read(*port, buf, sizeof buf);
  ASSERT_TRUE(r.failure);
  EXPECT_FALSE(r.failure->timed_out);
  EXPECT_EQ(r.failure->description, "Input/output error");
  const auto w = port_write_all(*port, buf, 1);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->timed_out);
  EXPECT_EQ(w->description, "Input/output error");
}

TEST_F(PortLayer, UseIsExclusiveUntilThePortIsLetGo) {
  int excl = 0;
  ASSERT_EQ(ioctl(slave, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1);
  auto second = open_serial_port(path, LineSettings{}, 100);
  ASSERT_FALSE(second.is_ok());
  EXPECT_EQ(second.error(), "Device or resource busy");
  EXPECT_FALSE(other_program_can_open(path));

  close_serial_port(port);
  ASSERT_EQ(ioctl(slave, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0) << "the exclusive flag outlived the port";
  EXPECT_TRUE(other_program_can_open(path));
  auto again = open_serial_port(path, LineSettings{}, 100);
  EXPECT_TRUE(again.is_ok()) << again.error();
}

}  // namespace
}  // namespace korvi::test
