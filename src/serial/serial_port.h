#pragma once
// The serial-port layer: one open port for exclusive use, with the read and write time-out
// behaviour the serial commands rely on. POSIX termios underneath, termios2 for the line settings.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/outcome.h"

namespace korvi {

enum class DataBits { seven, eight };
enum class Parity { none, odd, even };
enum class StopBits { one, two };
enum class FlowControl { none };

struct LineSettings {
  std::uint32_t baud_rate = 9600;
  DataBits data_bits = DataBits::eight;
  Parity parity = Parity::none;
  StopBits stop_bits = StopBits::one;
  FlowControl flow_control = FlowControl::none;
  bool operator==(const LineSettings&) const = default;
};

// A stand-in for the driver's transmit queue of a port: what port_flush waits on, and what is
// dropped when the bytes cannot leave in time or the port closes. Tests hand a port one that never
// drains, which a pseudo-terminal cannot do.
class OutputQueue {
 public:
  virtual ~OutputQueue() = default;
  // The bytes written and not sent yet, or -1 with errno set.
  virtual int pending(int fd) = 0;
  // Drops the bytes written and not sent yet.
  virtual void discard(int fd) = 0;
};

// An open port that holds its tty exclusively (it set TIOCEXCL). Letting go of the object drops
// the unsent output, gives up the exclusive use and closes the port (close_serial_port).
class SerialPort {
 public:
  using Clock = std::chrono::steady_clock;

  // device: the tty's device number, entered in this process's list of held ports by
  // open_serial_port; the object takes it out again once the tty is closed.
  SerialPort(int fd, std::string name, std::optional<std::uint64_t> device = std::nullopt);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  std::uint64_t timeout_ms() const { return timeout_ms_; }
  void set_timeout_ms(std::uint64_t ms) { timeout_ms_ = ms; }
  // When the bytes of the last write must have left: its start plus the time-out then set.
  std::optional<Clock::time_point> write_deadline() const { return write_deadline_; }
  void set_write_deadline(Clock::time_point deadline) { write_deadline_ = deadline; }
  // The transmit queue: the bytes written and not sent yet (-1 with errno set when the driver
  // cannot tell), and dropping them. The driver's (TIOCOUTQ, TCOFLUSH) unless a stand-in is set.
  int pending_output();
  void discard_output();
  // Not owned; it must outlive the port. Null gives the driver's queue back.
  void set_output_queue(OutputQueue* queue) { output_queue_ = queue; }

 private:
  int fd_;
  std::string name_;
  std::uint64_t timeout_ms_ = 1000;
  std::optional<Clock::time_point> write_deadline_;
  OutputQueue* output_queue_ = nullptr;
  std::optional<std::uint64_t> device_;
};

// What a failed port operation reports: a time-out, or an I/O error with its description.
struct PortFailure {
  bool timed_out = false;
  std::string description;
};

// Opens name for exclusive use: a second open of a held port fails, from this process or another
// one, root included (flock, then TIOCEXCL). A port that a port object of this process holds,
// under any name, is refused before the system is asked, so it is never opened twice; a port
// another program holds with TIOCEXCL alone is busy as well, and so is a name that leads to
// another device at the open than when it was looked at (a link re-pointed in between). A
// refused open leaves the holder's exclusive use in place. Any rate is passed on
// to the driver, whose refusal is the error. DTR and RTS are left inactive; nothing is sent or
// read. A step that fails after the system handed out the port closes it again before the error
// is given.
Outcome<std::unique_ptr<SerialPort>> open_serial_port(const std::string& name, const LineSettings& settings,
                                                      std::uint64_t timeout_ms);

// Afterwards a read returns at once with the bytes waiting (at most the buffer's size); with none
// waiting it waits up to timeout_ms for the first byte and returns what came with it. A write must
// finish within the same time. A time-out too large for the clock to hold means no limit.
void set_port_timeout(SerialPort& port, std::uint64_t timeout_ms);

// Drops the bytes received and not yet read; the transmit side is untouched.
std::optional<PortFailure> clear_input_buffer(SerialPort& port);

// Writes every byte within the port's time-out, or fails with an I/O error (a time-out included,
// after which the bytes still queued are dropped). The bytes are queued, not yet sent: port_flush
// waits for them until the same deadline.
std::optional<PortFailure> port_write_all(SerialPort& port, const std::uint8_t* data, std::size_t size);

// Returns when the written bytes have left the driver. When they have not by the last write's
// deadline (for a port not written yet, the time-out from now) the unsent bytes are dropped and
// the flush fails with timed_out set.
std::optional<PortFailure> port_flush(SerialPort& port);

// One read, as set_port_timeout describes. A success holds at least one byte: nothing within the
// time-out is a failure with timed_out set, never zero bytes. A hang-up of the other side is an
// I/O error, not a time-out.
struct PortRead {
  std::size_t count = 0;
  std::optional<PortFailure> failure;
};
PortRead port_read(SerialPort& port, std::uint8_t* buffer, std::size_t capacity);

// Closes the port by letting go of it.
void close_serial_port(std::unique_ptr<SerialPort>& port);

}  // namespace korvi
