#pragma once
// The line settings of an open tty, set and read through termios2, which carries any rate the
// driver takes. The kernel's termios2 header cannot share a file with <termios.h>, so it stays in
// this file pair's source alone.
#include <cstdint>
#include <optional>

#include "serial/serial_port.h"

struct termios2;  // <asm/termbits.h>

namespace korvi {

// What hands a tty the line settings: the driver itself (TCSETS2) unless a stand-in is set. A
// pseudo-terminal keeps neither parity nor a character size other than eight bits, so tests
// put a stand-in here to see what the port layer asks of a real port's driver.
class LineDriver {
 public:
  virtual ~LineDriver() = default;
  // 0, or the errno with which the driver refused them.
  virtual int set(int fd, const termios2& settings);
};

// Not owned; it must outlive every open made while it is set. Null gives the driver back.
void set_line_driver(LineDriver* driver);

// Puts fd into raw mode with the given settings: 0, or the errno with which the driver refused
// them. The size, parity, stop-bit and flow-control bits start clean, whatever another program
// left in the tty. A rate with a standard code is set by that code, every other by its number.
int apply_line_settings(int fd, const LineSettings& settings);

// Throws away what the tty holds: output not yet sent, or input not yet read. 0, or the errno.
int discard_unsent_output(int fd);
int discard_unread_input(int fd);

// The output rate the tty keeps, as any descriptor of it reads it; none when it cannot be read.
std::optional<std::uint32_t> line_rate(int fd);

}  // namespace korvi
