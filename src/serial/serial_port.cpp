#include "serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <system_error>
#include <utility>

namespace korvi {

namespace {

using Clock = std::chrono::steady_clock;

// The system's message for an error code, white space at both ends removed.
std::string system_message(int code) {
  std::string text = std::system_category().message(code);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

PortFailure io_failure(int code) { return PortFailure{false, system_message(code)}; }

struct BaudEntry {
  std::uint32_t rate;
  speed_t speed;
};
constexpr std::array<BaudEntry, 30> kBaudRates{{
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

std::optional<speed_t> speed_for(std::uint32_t rate) {
  for (const auto& e : kBaudRates) {
    if (e.rate == rate) return e.speed;
  }
  return std::nullopt;
}

// Unix98 pseudo-terminal slaves (major numbers 136-143).
bool is_pseudo_terminal(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

// Poll time for the rest of a wait, capped to what poll takes.
int poll_wait(std::uint64_t timeout_ms, Clock::time_point start) {
  const auto elapsed =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  if (elapsed >= timeout_ms) return 0;
  const std::uint64_t rest = timeout_ms - elapsed;
  return rest > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(rest);
}

void release_fd(int fd) {
  // A held TIOCEXCL would outlive the descriptor on the device and refuse the next user.
  ioctl(fd, TIOCNXCL);
  close(fd);
}

Outcome<std::unique_ptr<SerialPort>> fail_open(int fd, int code) {
  if (fd >= 0) release_fd(fd);
  return Outcome<std::unique_ptr<SerialPort>>::fail(system_message(code));
}

}  // namespace

SerialPort::SerialPort(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

SerialPort::~SerialPort() {
  if (fd_ >= 0) release_fd(fd_);
}

Outcome<std::unique_ptr<SerialPort>> open_serial_port(const std::string& name, const LineSettings& settings,
                                                      std::uint64_t timeout_ms) {
  // Non-blocking so that the open does not wait for carrier; reads and writes wait in poll.
  const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail_open(-1, errno);

  // flock holds against every other user that locks, root included; TIOCEXCL against the rest.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail_open(fd, errno == EWOULDBLOCK ? EBUSY : errno);
  if (ioctl(fd, TIOCEXCL) != 0) return fail_open(fd, errno);

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return fail_open(fd, errno);
  const auto speed = speed_for(settings.baud_rate);
  if (!speed) return fail_open(fd, EINVAL);

  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag |= settings.data_bits == DataBits::seven ? CS7 : CS8;
  if (settings.parity != Parity::none) tio.c_cflag |= PARENB;
  if (settings.parity == Parity::odd) tio.c_cflag |= PARODD;
  if (settings.stop_bits == StopBits::two) tio.c_cflag |= CSTOPB;
  // One byte is enough for a read to return; the time-out is poll's.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, *speed);
  cfsetospeed(&tio, *speed);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    const int code = errno;
    // A pseudo-terminal refuses the data bits and parity it cannot keep yet applies the rest;
    // the read-back speed shows the line settings were taken.
    termios back{};
    const bool taken = code == EINVAL && is_pseudo_terminal(fd) && tcgetattr(fd, &back) == 0 &&
                       cfgetospeed(&back) == *speed;
    if (!taken) return fail_open(fd, code);
  }

  // Without flow control DTR and RTS stay inactive; devices without modem lines refuse the request.
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return fail_open(fd, errno);

  auto port = std::make_unique<SerialPort>(fd, name);
  port->set_timeout_ms(timeout_ms);
  return Outcome<std::unique_ptr<SerialPort>>::ok(std::move(port));
}

void set_port_timeout(SerialPort& port, std::uint64_t timeout_ms) { port.set_timeout_ms(timeout_ms); }

std::optional<PortFailure> clear_input_buffer(SerialPort& port) {
  if (tcflush(port.fd(), TCIFLUSH) != 0) return io_failure(errno);
  return std::nullopt;
}

std::optional<PortFailure> port_write_all(SerialPort& port, const std::uint8_t* data, std::size_t size) {
  const auto start = Clock::now();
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
    if (r == 0) return PortFailure{true, system_message(ETIMEDOUT)};
    if ((p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLOUT)) return io_failure(EIO);
  }
  return std::nullopt;
}

std::optional<PortFailure> port_flush(SerialPort& port) {
  if (tcdrain(port.fd()) != 0) return io_failure(errno);
  return std::nullopt;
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
