#include "serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "serial/line_termios.h"

namespace korvi {

namespace {

using Clock = SerialPort::Clock;

// The system's message for an error code, white space at both ends removed.
std::string system_message(int code) {
  std::string text = std::system_category().message(code);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

PortFailure io_failure(int code) { return PortFailure{false, system_message(code)}; }

// Poll time for the rest of a wait, capped to what poll takes.
int poll_wait(std::uint64_t timeout_ms, Clock::time_point start) {
  const auto elapsed =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  if (elapsed >= timeout_ms) return 0;
  const std::uint64_t rest = timeout_ms - elapsed;
  return rest > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(rest);
}

// The instant timeout_ms after start. A page may send any 64-bit time-out; one past what the
// clock can hold gives the clock's last instant, no practical limit, rather than a deadline
// that overflowed (and wrapped into the past).
Clock::time_point deadline_after(Clock::time_point start, std::uint64_t timeout_ms) {
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
  if (timeout_ms >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
  return start + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(timeout_ms));
}

constexpr auto kDrainPoll = std::chrono::milliseconds(1);

Outcome<std::unique_ptr<SerialPort>> open_failure(int code) {
  return Outcome<std::unique_ptr<SerialPort>>::fail(system_message(code));
}

// The device numbers of the ttys that this process's port objects hold, or are opening.
std::mutex held_devices_mutex;
std::set<std::uint64_t>& held_devices() {
  static std::set<std::uint64_t> devices;
  return devices;
}

// Enters device in the list; false when a port object of this process has it already.
bool claim_device(std::uint64_t device) {
  std::lock_guard lock(held_devices_mutex);
  return held_devices().insert(device).second;
}

void release_device(std::optional<std::uint64_t> device) {
  if (!device) return;
  std::lock_guard lock(held_devices_mutex);
  held_devices().erase(*device);
}

// Leaves a descriptor that does not hold the port. The exclusive flag and the unsent output
// belong to the tty, not to the descriptor: clearing or dropping them here would take them from
// the port's holder.
Outcome<std::unique_ptr<SerialPort>> refuse_open(int fd, int code, std::optional<std::uint64_t> device) {
  close(fd);
  release_device(device);
  return open_failure(code);
}

}  // namespace

SerialPort::SerialPort(int fd, std::string name, std::optional<std::uint64_t> device)
    : fd_(fd), name_(std::move(name)), device_(device) {}

SerialPort::~SerialPort() {
  if (fd_ >= 0) {
    // The last close waits for unsent output up to the driver's closing wait (30 s by default).
    discard_output();
    // A held TIOCEXCL would outlive the descriptor on the device and refuse the next user.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  // Only once the tty is closed may this process open it again.
  release_device(device_);
}

int SerialPort::pending_output() {
  if (output_queue_) return output_queue_->pending(fd_);
  int bytes = 0;
  return ioctl(fd_, TIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

void SerialPort::discard_output() {
  if (output_queue_) return output_queue_->discard(fd_);
  discard_unsent_output(fd_);
}

Outcome<std::unique_ptr<SerialPort>> open_serial_port(const std::string& name, const LineSettings& settings,
                                                      std::uint64_t timeout_ms) {
  // A tty that this process holds is refused before open() reaches its driver: the open alone
  // raises DTR and RTS on a real port, under the live connection, and root gets that far past
  // the exclusive flag. It is known by its device number, whatever name (a link) it is given.
  // Ports of other programs are the system's to refuse, below.
  std::optional<std::uint64_t> device;
  struct stat st {};
  if (stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    if (!claim_device(st.st_rdev)) return open_failure(EBUSY);
    device = st.st_rdev;
  }

  // Non-blocking so that the open does not wait for carrier; reads and writes wait in poll.
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    release_device(device);
    return open_failure(code);
  }

  // flock holds against every other user that locks, root included; TIOCEXCL against the rest.
  // Root opens a TIOCEXCL port all the same, so the flag is read before it is set.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse_open(fd, errno == EWOULDBLOCK ? EBUSY : errno, device);
  int held = 0;
  if (ioctl(fd, TIOCGEXCL, &held) != 0) return refuse_open(fd, errno, device);
  if (held != 0) return refuse_open(fd, EBUSY, device);
  if (ioctl(fd, TIOCEXCL) != 0) return refuse_open(fd, errno, device);

  // From here on the port object holds the tty: letting go of it on a failure releases it.
  auto port = std::make_unique<SerialPort>(fd, name, device);
  port->set_timeout_ms(timeout_ms);
  if (const int code = apply_line_settings(fd, settings)) return open_failure(code);

  // Without flow control DTR and RTS stay inactive; devices without modem lines refuse the request.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return open_failure(errno);

  return Outcome<std::unique_ptr<SerialPort>>::ok(std::move(port));
}

void set_port_timeout(SerialPort& port, std::uint64_t timeout_ms) { port.set_timeout_ms(timeout_ms); }

std::optional<PortFailure> clear_input_buffer(SerialPort& port) {
  if (int error = discard_unread_input(port.fd())) return io_failure(error);
  return std::nullopt;
}

std::optional<PortFailure> port_write_all(SerialPort& port, const std::uint8_t* data, std::size_t size) {
  const auto start = Clock::now();
  port.set_write_deadline(deadline_after(start, port.timeout_ms()));
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(port.fd(), data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return io_failure(errno);
    const int wait = poll_wait(port.timeout_ms(), start);
    pollfd p{port.fd(), POLLOUT, 0};
    const int r = wait > 0 ? poll(&p, 1, wait) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return io_failure(errno);
    if (r == 0) {
      // A part of the request left queued would go out ahead of the next one.
      port.discard_output();
      return PortFailure{true, system_message(ETIMEDOUT)};
    }
    if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLOUT)) return io_failure(EIO);
  }
  return std::nullopt;
}

std::optional<PortFailure> port_flush(SerialPort& port) {
  // Not tcdrain: it has no time limit, and a device that stops taking data would hold the caller
  // (and the port's lock) for good.
  const auto deadline = port.write_deadline().value_or(deadline_after(Clock::now(), port.timeout_ms()));
  for (;;) {
    const int pending = port.pending_output();
    if (pending < 0) return io_failure(errno);
    if (pending == 0) return std::nullopt;
    const auto now = Clock::now();
    if (now >= deadline) {
      port.discard_output();
      return PortFailure{true, system_message(ETIMEDOUT)};
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kDrainPoll, deadline - now));
  }
}

PortRead port_read(SerialPort& port, std::uint8_t* buffer, std::size_t capacity) {
  const auto start = Clock::now();
  for (;;) {
    // Bytes already waiting come back at once.
    const ssize_t n = read(port.fd(), buffer, capacity);
    if (n > 0) return PortRead{static_cast<std::size_t>(n), std::nullopt};
    // End of file on a terminal means the other side hung up.
    if (n == 0) return PortRead{0, io_failure(EIO)};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return PortRead{0, io_failure(errno)};
    const int wait = poll_wait(port.timeout_ms(), start);
    if (wait == 0) return PortRead{0, PortFailure{true, system_message(ETIMEDOUT)}};
    pollfd p{port.fd(), POLLIN, 0};
    const int r = poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return PortRead{0, io_failure(errno)};
    if (r == 0) return PortRead{0, PortFailure{true, system_message(ETIMEDOUT)}};
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) return PortRead{0, io_failure(EIO)};
  }
}

void close_serial_port(std::unique_ptr<SerialPort>& port) { port.reset(); }

}  // namespace korvi
