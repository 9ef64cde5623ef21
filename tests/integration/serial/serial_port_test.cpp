#include "serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "serial_test_support.h"
#include "system_call_hooks.h"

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
  StuckOutputQueue queue;
  port->set_output_queue(&queue);
  const auto start = Clock::now();
  const auto failure = port_write_all(*port, big.data(), big.size());
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->timed_out);
  EXPECT_LT(ms_since(start), 100 + 2000);
  // What part of the request was queued must not go out ahead of the next one.
  EXPECT_EQ(queue.discards(), 1);
  port->set_output_queue(nullptr);
}

TEST_F(PortLayer, FlushWaitsUntilTheDriverHasSentTheBytes) {
  StuckOutputQueue queue(20);
  port->set_output_queue(&queue);
  set_port_timeout(*port, 5000);
  const std::uint8_t out[8] = {};
  ASSERT_FALSE(port_write_all(*port, out, sizeof out));
  EXPECT_FALSE(port_flush(*port));
  EXPECT_EQ(queue.polls(), 20);
  EXPECT_EQ(queue.discards(), 0);
  port->set_output_queue(nullptr);
}

TEST_F(PortLayer, BytesThatCannotLeaveFailTheFlushAtTheWritesDeadlineAndAreDropped) {
  StuckOutputQueue queue;
  port->set_output_queue(&queue);
  set_port_timeout(*port, 150);
  const std::uint8_t out[8] = {};
  const auto start = Clock::now();
  ASSERT_FALSE(port_write_all(*port, out, sizeof out));
  const auto failure = port_flush(*port);
  const auto took = ms_since(start);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->timed_out);
  EXPECT_EQ(failure->description, "Connection timed out");
  EXPECT_EQ(queue.discards(), 1);
  EXPECT_GE(took, 150);
  EXPECT_LT(took, 150 + 2000);

  // The deadline is the write's, not the flush's: a flush begun after it gives up at its first look.
  ASSERT_FALSE(port_write_all(*port, out, sizeof out));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int polls = queue.polls();
  const auto late = port_flush(*port);
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->timed_out);
  EXPECT_EQ(queue.polls(), polls + 1);
  EXPECT_EQ(queue.discards(), 2);
  port->set_output_queue(nullptr);
}

TEST_F(PortLayer, ATimeoutTooLargeForTheClockLeavesTheFlushWithoutLimit) {
  // Both deadlines, the write's and that of a flush with no write before it.
  const std::uint8_t out[8] = {};
  for (const std::uint64_t timeout_ms : {(std::uint64_t{1} << 53) - 1, std::numeric_limits<std::uint64_t>::max()}) {
    for (const bool write_first : {true, false}) {
      SCOPED_TRACE(::testing::Message() << timeout_ms << (write_first ? " after a write" : " without a write"));
      // A fresh port, which has no write deadline yet.
      close_serial_port(port);
      auto opened = open_serial_port(path, LineSettings{}, 100);
      ASSERT_TRUE(opened.is_ok()) << opened.error();
      port = std::move(opened.value());
      StuckOutputQueue queue(20);
      port->set_output_queue(&queue);
      set_port_timeout(*port, timeout_ms);
      if (write_first) {
        ASSERT_FALSE(port_write_all(*port, out, sizeof out));
      }
      EXPECT_FALSE(port_flush(*port));
      EXPECT_EQ(queue.polls(), 20);
      EXPECT_EQ(queue.discards(), 0);
      port->set_output_queue(nullptr);
    }
  }
}

TEST_F(PortLayer, ATimeoutLongerThanOnePollCanWaitIsWaitedOutToItsEnd) {
  // poll() waits at most INT_MAX ms; a page's time-out may be longer. A poll that has waited its
  // longest is one part of the wait, not its end. The hook lets such a poll return at once, as
  // it would after its 24.8 days; the other side sends (or takes) the bytes only after three.
  set_port_timeout(*port, std::uint64_t{INT_MAX} * 4);
  std::atomic<bool> ended{false};  // the call under test came back
  auto after_three = [&ended](const ShortenedLongestPolls& polls) {
    while (polls.count() < 3 && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  {
    ShortenedLongestPolls polls(std::chrono::milliseconds(20));
    std::thread sender([&] {
      after_three(polls);
      const std::uint8_t byte = 0x42;
      ASSERT_EQ(write(master, &byte, 1), 1);
    });
    std::uint8_t buf[4] = {};
    const PortRead r = port_read(*port, buf, sizeof buf);
    ended = true;
    sender.join();
    EXPECT_FALSE(r.failure) << "a read ended with " << r.failure->description << " after " << polls.count()
                            << " longest polls";
    EXPECT_EQ(r.count, 1u);
    EXPECT_GE(polls.count(), 3);
  }
  {
    // More than the pseudo-terminal holds: the write waits until the other side takes it.
    const std::vector<std::uint8_t> big(1 << 20, 0x55);
    ShortenedLongestPolls polls(std::chrono::milliseconds(20));
    std::size_t taken = 0;
    ended = false;
    std::thread taker([&] {
      after_three(polls);
      std::uint8_t chunk[65536];
      // Once the write is back, its last bytes may still be on their way through the
      // pseudo-terminal: all of them, or two quiet seconds, end the taking.
      int quiet = 0;
      for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
          if (ended && (taken == big.size() || ++quiet >= 20)) return;
          continue;
        }
        quiet = 0;
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0) taken += static_cast<std::size_t>(n);
      }
    });
    const auto failure = port_write_all(*port, big.data(), big.size());
    ended = true;
    taker.join();
    EXPECT_FALSE(failure) << "a write ended with " << failure->description << " after " << polls.count()
                          << " longest polls";
    EXPECT_EQ(taken, big.size());
    EXPECT_GE(polls.count(), 3);
  }
}

TEST_F(PortLayer, ALinkRepointedBetweenTheLookAndTheOpenIsRefusedAsBusy) {
  // A replug under /dev/serial/by-id can re-point a link between the look at the device's
  // number and the open. The port opened is then not the one entered as held: refused, it
  // leaves both ports free.
  int masters[2] = {-1, -1}, slaves[2] = {-1, -1};
  std::string names[2];
  for (int i = 0; i < 2; ++i) {
    char name[128] = {};
    ASSERT_EQ(openpty(&masters[i], &slaves[i], name, nullptr, nullptr), 0);
    names[i] = name;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "korvi-by-id-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string link = folder + "/usb-roaster";
  ASSERT_EQ(symlink(names[0].c_str(), link.c_str()), 0);
  {
    AfterNextStat replug(link, [&] {
      const std::string fresh = folder + "/usb-roaster.new";
      ASSERT_EQ(symlink(names[1].c_str(), fresh.c_str()), 0);
      ASSERT_EQ(rename(fresh.c_str(), link.c_str()), 0);
    });
    auto swapped = open_serial_port(link, LineSettings{}, 100);
    ASSERT_TRUE(replug.ran()) << "the port layer did not look at the link";
    EXPECT_FALSE(swapped.is_ok()) << "a port other than the one looked at was opened";
    if (!swapped.is_ok()) {
      EXPECT_EQ(swapped.error(), "Device or resource busy");
    }
  }
  for (int i = 0; i < 2; ++i) {
    auto taken = open_serial_port(names[i], LineSettings{}, 100);
    EXPECT_TRUE(taken.is_ok()) << names[i] << ": " << taken.error();
  }
  unlink(link.c_str());
  rmdir(folder.c_str());
  for (int i = 0; i < 2; ++i) {
    close(masters[i]);
    close(slaves[i]);
  }
}

TEST_F(PortLayer, ClosingDropsTheUnsentBytesFirst) {
  // Otherwise the last close waits for them up to the driver's closing wait, 30 s by default.
  StuckOutputQueue queue;
  port->set_output_queue(&queue);
  const std::uint8_t out[8] = {};
  ASSERT_FALSE(port_write_all(*port, out, sizeof out));
  close_serial_port(port);
  EXPECT_EQ(queue.discards(), 1);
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
  // The flag belongs to the tty: the refused open must leave it to the holder.
  ASSERT_EQ(ioctl(slave, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1) << "a refused open cleared the holder's exclusive flag";
  EXPECT_FALSE(other_program_can_open(path));
  ASSERT_EQ(ioctl(slave, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1) << "another program's refused open cleared the holder's exclusive flag";

  close_serial_port(port);
  ASSERT_EQ(ioctl(slave, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 0) << "the exclusive flag outlived the port";
  EXPECT_TRUE(other_program_can_open(path));
  auto again = open_serial_port(path, LineSettings{}, 100);
  EXPECT_TRUE(again.is_ok()) << again.error();
}

TEST_F(PortLayer, APortAnotherProgramHoldsWithTheExclusiveFlagAloneIsBusy) {
  close_serial_port(port);
  // The other program sets TIOCEXCL and takes no lock; root would still be let in by open().
  const int other = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
  auto refused = open_serial_port(path, LineSettings{}, 100);
  ASSERT_FALSE(refused.is_ok());
  EXPECT_EQ(refused.error(), "Device or resource busy");
  int excl = 0;
  ASSERT_EQ(ioctl(slave, TIOCGEXCL, &excl), 0);
  EXPECT_EQ(excl, 1) << "the refused open cleared the other program's exclusive flag";

  ASSERT_EQ(ioctl(other, TIOCNXCL), 0);
  close(other);
  auto taken = open_serial_port(path, LineSettings{}, 100);
  EXPECT_TRUE(taken.is_ok()) << taken.error();
}

}  // namespace
}  // namespace korvi::test
