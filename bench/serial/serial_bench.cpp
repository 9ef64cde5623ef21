// How much the host adds to one roaster poll, and what auto-detection costs per silent port.
//
// Baseline: a raw write/read round trip of the same request on the same pseudo-terminal pair,
// measured in the same run. serial_transfer is expected to cost its fixed 5 ms pause plus at most
// 0.5 ms over that; auto-detection about 0.6 s per USB port on which nothing answers.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_sysfs.h"
#include "modbus_roaster.h"
#include "serial/modbus_frame.h"
#include "serial/serial_commands.h"

namespace {

using Clock = std::chrono::steady_clock;
using korvi::test::ModbusRoaster;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

korvi::test::RegisterMap map() {
  korvi::test::RegisterMap m;
  m.slave_id = 2;
  m.input_start = 1000;
  m.input = {2345};
  return m;
}

// One request written and its 7-byte reply read straight on the descriptor.
bool raw_round_trip(int fd, const std::array<std::uint8_t, 8>& request) {
  tcflush(fd, TCIFLUSH);
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
  std::size_t got = 0;
  std::uint8_t buf[64];
  while (got < 7) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  constexpr int kRounds = 200;
  ModbusRoaster roaster(map());
  korvi::ConnectionState state;
  if (!korvi::connect_serial(state, roaster.path(), 9600, "none", 2, 8).is_ok()) {
    std::fprintf(stderr, "cannot connect to the simulated roaster\n");
    return 1;
  }
  const auto request = korvi::modbus_read_request(2, 4, 1000, 1);
  const std::vector<std::uint8_t> request_bytes(request.begin(), request.end());

  // The pause's own cost (the sleep's overshoot and the wake-up after it) belongs to the pause,
  // so the baseline sleeps the same 5 ms before its raw round trip.
  std::vector<double> raw, paused_raw, host;
  for (int i = 0; i < kRounds; ++i) {
    {
      std::lock_guard lock(state.serial_port_mutex);
      const int fd = state.serial_port->fd();
      auto start = Clock::now();
      if (!raw_round_trip(fd, request)) {
        std::fprintf(stderr, "raw round trip failed\n");
        return 1;
      }
      raw.push_back(ms(Clock::now() - start));
      start = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!raw_round_trip(fd, request)) {
        std::fprintf(stderr, "raw round trip failed\n");
        return 1;
      }
      paused_raw.push_back(ms(Clock::now() - start));
    }
    const auto start = Clock::now();
    auto r = korvi::serial_transfer(state, request_bytes, 7, 100);
    host.push_back(ms(Clock::now() - start));
    if (!r.is_ok() || r.value().size() != 7) {
      std::fprintf(stderr, "transfer failed\n");
      return 1;
    }
  }
  const double host_ms = median(host);
  const double paused_ms = median(paused_raw);
  std::printf("serial_transfer poll:                         median %.3f ms over %d rounds\n", host_ms, kRounds);
  std::printf("5 ms sleep + raw round trip (same pty pair):  median %.3f ms\n", paused_ms);
  std::printf("raw round trip alone:                         median %.3f ms\n", median(raw));
  std::printf("host adds beyond the 5 ms pause: %.3f ms (goal: at most 0.5 ms)\n", host_ms - paused_ms);
  std::printf("transfer minus 5 ms, over the raw round trip alone: %.3f ms\n", host_ms - 5.0 - median(raw));

  // Auto-detection over silent USB ports.
  constexpr int kSilentPorts = 3;
  std::vector<std::unique_ptr<ModbusRoaster>> silent;
  korvi::test::FakeSysfs sys;
  for (int i = 0; i < kSilentPorts; ++i) {
    silent.push_back(std::make_unique<ModbusRoaster>(map()));
    silent.back()->stay_silent();
    sys.add_usb_serial("ttyUSB" + std::to_string(i), silent.back()->path(), "CH340");
  }
  const auto start = Clock::now();
  auto found = korvi::auto_detect_roaster_at(sys.roots(), 9600, "None", 2, 2, 4, 1000);
  const double per_port = ms(Clock::now() - start) / kSilentPorts;
  if (found.is_ok()) {
    std::fprintf(stderr, "a silent port was taken for a roaster\n");
    return 1;
  }
  std::printf("auto-detection per silent USB port: %.1f ms (goal: about 600 ms, not more)\n", per_port);
  return 0;
}
