#pragma once
// Small helpers shared by the serial integration tests.
#include <fcntl.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modbus_roaster.h"
#include "serial/connection_state.h"
#include "serial/modbus_frame.h"

extern char** environ;

namespace korvi::test {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

inline Bytes read_request(std::uint8_t slave, std::uint8_t fc, std::uint16_t address, std::uint16_t count) {
  const auto f = modbus_read_request(slave, fc, address, count);
  return Bytes(f.begin(), f.end());
}

// The reply a Modbus device gives to a register read: id, fc, byte count, registers, CRC.
inline Bytes register_reply(std::uint8_t slave, std::uint8_t fc, const std::vector<std::uint16_t>& registers) {
  Bytes r{slave, fc, static_cast<std::uint8_t>(registers.size() * 2)};
  for (const auto v : registers) {
    r.push_back(static_cast<std::uint8_t>(v >> 8));
    r.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
  const std::uint16_t crc = crc16_modbus(r);
  r.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  r.push_back(static_cast<std::uint8_t>(crc >> 8));
  return r;
}

inline Bytes exception_reply(std::uint8_t slave, std::uint8_t fc, std::uint8_t code) {
  Bytes r{slave, static_cast<std::uint8_t>(fc | 0x80), code};
  const std::uint16_t crc = crc16_modbus(r);
  r.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  r.push_back(static_cast<std::uint8_t>(crc >> 8));
  return r;
}

// Whether a second program can take the port now (it opens and closes it again).
inline bool other_program_can_open(const std::string& path) {
  const char* argv[] = {KORVI_PORT_OPEN_CHECK, path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, KORVI_PORT_OPEN_CHECK, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the tty at path carries the exclusive flag, asked through a descriptor of the test's
// own. Root opens such a tty all the same and reads the flag; anyone else is refused (EBUSY).
inline bool exclusive_flag_set(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  int flag = 0;
  const bool set = ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
  close(fd);
  return set;
}

// Counts the opens of a device by anyone, as the kernel reports them (inotify on the device's
// inode, so opens through a link to it count too), from the watch's start on.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool watching() const { return fd_ >= 0; }
  // The opens since the last call (the kernel queues the event before open() returns).
  int opens() {
    int seen = 0;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) ++seen;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return seen;
  }

 private:
  int fd_;
};

// A transmit queue whose bytes do not leave, as on a USB device that stopped taking data; with a
// count, they leave after that many looks at the queue. It counts how often they were dropped.
class StuckOutputQueue : public OutputQueue {
 public:
  explicit StuckOutputQueue(int polls_until_drained = -1) : polls_left_(polls_until_drained) {}
  int pending(int) override {
    if (polls_left_ == 0) return 0;
    if (polls_left_ > 0) --polls_left_;
    ++polls_;
    return 8;
  }
  void discard(int) override { ++discards_; }
  int polls() const { return polls_; }
  int discards() const { return discards_; }

 private:
  int polls_left_;
  int polls_ = 0;
  int discards_ = 0;
};

// Waits (bounded) until at least n received bytes wait on the current port.
inline bool wait_for_waiting_bytes(ConnectionState& state, int n) {
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard lock(state.serial_port_mutex);
      int waiting = 0;
      if (state.serial_port && ioctl(state.serial_port->fd(), FIONREAD, &waiting) == 0 && waiting >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The time-out of a transfer whose reply is expected in full: it returns as soon as the reply is
// complete, and a loaded machine still gets the reply in time.
constexpr std::uint64_t kReplyTimeoutMs = 2000;

inline long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The roaster every test talks to unless it says otherwise: slave id 2, holding registers at 0,
// input registers at 1000 (a temperature and a 32-bit float after it).
inline RegisterMap roaster_map(int slave_id = 2) {
  RegisterMap m;
  m.slave_id = slave_id;
  m.holding = {0x00C8, 0x1234, 0xBEEF};
  m.input_start = 1000;
  m.input = {2345, 0x41BC, 0xCCCD, 7};
  return m;
}

}  // namespace korvi::test
