#include "serial/serial_commands.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "serial/modbus_frame.h"

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kConnectTimeoutMs = 1000;
constexpr std::uint64_t kMinTransferTimeoutMs = 50;
constexpr auto kTransferPause = std::chrono::milliseconds(5);
constexpr std::size_t kReadChunk = 64;
// The reply is reserved once; a page asking for a huge length must not make it exhaust memory,
// so the reservation stops here and the reply grows past it as bytes arrive.
constexpr std::size_t kMaxReplyReservation = 4096;

constexpr std::uint64_t kProbeTimeoutMs = 500;
constexpr auto kProbePause = std::chrono::milliseconds(100);
constexpr std::size_t kProbeBuffer = 32;
constexpr std::size_t kProbeMinReply = 5;

const char kNotConnected[] = "시리얼 포트가 연결되지 않음";
const char kNotFound[] = "로스터를 찾을 수 없습니다. USB 연결을 확인해주세요.";
const char kListFailed[] = "포트 목록 조회 실패: ";

// Only "odd" and "even" matter after lower-casing, and no character outside ASCII lower-cases to
// one of their letters, so ASCII lower-casing gives the same answer as full Unicode lower-casing.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::uint64_t elapsed_ms(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

std::string port_name_of(const std::string& port_text) { return port_text.substr(0, port_text.find(" (")); }

LineSettings connect_line_settings(std::uint32_t baud_rate, const std::string& parity, std::uint8_t stop_bits,
                                   std::uint8_t data_bits) {
  const std::string p = ascii_lower(parity);
  LineSettings s;
  s.baud_rate = baud_rate;
  s.parity = p == "odd" ? Parity::odd : p == "even" ? Parity::even : Parity::none;
  s.stop_bits = stop_bits == 1 ? StopBits::one : StopBits::two;
  s.data_bits = data_bits == 7 ? DataBits::seven : DataBits::eight;
  return s;
}

LineSettings probe_line_settings(std::uint32_t baud_rate, const std::string& parity, std::uint8_t stop_bits) {
  LineSettings s;
  s.baud_rate = baud_rate;
  s.parity = parity == "Odd" ? Parity::odd : parity == "Even" ? Parity::even : Parity::none;
  s.stop_bits = stop_bits == 1 ? StopBits::one : StopBits::two;
  s.data_bits = DataBits::eight;
  return s;
}

std::string port_display_name(const PortEntry& port) {
  if (port.kind != PortKind::usb) return port.name;
  return port.name + " (" + port.product.value_or("USB Serial") + ")";
}

Outcome<std::string> connect_serial(ConnectionState& state, const std::string& port, std::uint32_t baud_rate,
                                    const std::string& parity, std::uint8_t stop_bits, std::uint8_t data_bits) {
  const std::string name = port_name_of(port);
  auto opened = open_serial_port(name, connect_line_settings(baud_rate, parity, stop_bits, data_bits),
                                 kConnectTimeoutMs);
  if (!opened.is_ok()) return Outcome<std::string>::fail("시리얼 연결 실패: " + opened.error());
  {
    // The previous port closes here, under the lock, after the new one has opened.
    std::lock_guard lock(state.serial_port_mutex);
    state.serial_port = std::move(opened.value());
  }
  {
    std::lock_guard lock(state.connected_mutex);
    state.connected = true;
  }
  {
    std::lock_guard lock(state.connection_type_mutex);
    state.connection_type = "serial";
  }
  return Outcome<std::string>::ok("시리얼 포트 " + name + " 연결 성공 (" + std::to_string(baud_rate) + "bps)");
}

Outcome<Unit> disconnect_serial(ConnectionState& state) {
  {
    std::lock_guard lock(state.serial_port_mutex);
    close_serial_port(state.serial_port);
  }
  {
    std::lock_guard lock(state.connected_mutex);
    state.connected = false;
  }
  {
    std::lock_guard lock(state.connection_type_mutex);
    state.connection_type.reset();
  }
  return Outcome<Unit>::ok({});
}

bool is_connected(ConnectionState& state) {
  std::lock_guard lock(state.connected_mutex);
  return state.connected;
}

std::optional<std::string> get_connection_type(ConnectionState& state) {
  std::lock_guard lock(state.connection_type_mutex);
  return state.connection_type;
}

Outcome<Bytes> serial_transfer(ConnectionState& state, const Bytes& request, std::size_t expected_len,
                               std::uint64_t timeout_ms) {
  // The whole exchange holds the port: a connect or disconnect meanwhile waits for its end.
  std::lock_guard lock(state.serial_port_mutex);
  if (!state.serial_port) return Outcome<Bytes>::fail(kNotConnected);
  SerialPort& port = *state.serial_port;

  const std::uint64_t t = std::max(timeout_ms, kMinTransferTimeoutMs);
  set_port_timeout(port, t);
  std::this_thread::sleep_for(kTransferPause);
  // Bytes from before the request (a late reply to an earlier one) must not reach this reply.
  (void)clear_input_buffer(port);
  if (auto failure = port_write_all(port, request.data(), request.size())) {
    return Outcome<Bytes>::fail("시리얼 쓰기 실패: " + failure->description);
  }
  // A request that cannot leave within T is a write that did not finish in time; its unsent bytes
  // were dropped, so no reply is waited for. Other flush failures leave the exchange going.
  if (auto failure = port_flush(port); failure && failure->timed_out) {
    return Outcome<Bytes>::fail("시리얼 쓰기 실패: " + failure->description);
  }

  Bytes reply;
  reply.reserve(std::clamp<std::size_t>(expected_len, 8, kMaxReplyReservation));
  const auto start = Clock::now();
  if (expected_len == 0) return Outcome<Bytes>::ok(std::move(reply));

  std::uint8_t chunk[kReadChunk];
  // The time test stands before each read, so a read begun just before T may wait up to T more.
  while (elapsed_ms(start) < t) {
    const PortRead r = port_read(port, chunk, sizeof chunk);
    if (r.failure) {
      if (r.failure->timed_out) break;
      return Outcome<Bytes>::fail("시리얼 읽기 실패: " + r.failure->description);
    }
    if (r.count == 0) break;
    reply.insert(reply.end(), chunk, chunk + r.count);
    if (reply.size() >= expected_len) break;
  }
  return Outcome<Bytes>::ok(std::move(reply));
}

Outcome<std::vector<std::string>> list_serial_ports_at(const PortListRoots& roots) {
  auto ports = enumerate_serial_ports(roots);
  if (!ports.is_ok()) return Outcome<std::vector<std::string>>::fail(kListFailed + ports.error());
  std::vector<std::string> names;
  names.reserve(ports.value().size());
  for (const auto& port : ports.value()) names.push_back(port_display_name(port));
  return Outcome<std::vector<std::string>>::ok(std::move(names));
}

Outcome<std::vector<std::string>> list_serial_ports() { return list_serial_ports_at(PortListRoots{}); }

Outcome<std::string> auto_detect_roaster_at(const PortListRoots& roots, std::uint32_t baud_rate,
                                         const std::string& parity, std::uint8_t stop_bits, std::uint8_t slave_id,
                                         std::uint8_t function_code, std::uint16_t address) {
  auto ports = enumerate_serial_ports(roots);
  if (!ports.is_ok()) return Outcome<std::string>::fail(kListFailed + ports.error());
  const LineSettings settings = probe_line_settings(baud_rate, parity, stop_bits);
  const auto probe = modbus_read_request(slave_id, function_code, address, 1);

  for (const auto& entry : ports.value()) {
    if (entry.kind != PortKind::usb) continue;
    // A port held elsewhere (also by connect_serial) fails to open and is skipped.
    auto opened = open_serial_port(entry.name, settings, kProbeTimeoutMs);
    if (!opened.is_ok()) continue;
    std::unique_ptr<SerialPort> port = std::move(opened.value());
    if (port_write_all(*port, probe.data(), probe.size())) {
      close_serial_port(port);
      continue;
    }
    std::this_thread::sleep_for(kProbePause);
    std::uint8_t reply[kProbeBuffer];
    const PortRead r = port_read(*port, reply, sizeof reply);
    close_serial_port(port);
    // Only the length and the echo of slave id and function code count; an exception reply
    // (function code with its high bit set) does not echo it.
    if (!r.failure && r.count >= kProbeMinReply && reply[0] == slave_id && reply[1] == function_code) {
      return Outcome<std::string>::ok(port_display_name(entry));
    }
  }
  return Outcome<std::string>::fail(kNotFound);
}

Outcome<std::string> auto_detect_roaster(std::uint32_t baud_rate, const std::string& parity, std::uint8_t stop_bits,
                                         std::uint8_t slave_id, std::uint8_t function_code, std::uint16_t address) {
  return auto_detect_roaster_at(PortListRoots{}, baud_rate, parity, stop_bits, slave_id, function_code, address);
}

}  // namespace korvi
