#pragma once
// The line settings of an open tty, set and read through termios2, which carries any rate the
// driver takes. The kernel's termios2 header cannot share a file with <termios.h>, so it stays in
// this file pair's source alone.
#include <cstdint>
#include <optional>

#include "serial/serial_port.h"

namespace korvi {

// Puts fd into raw mode with the given settings: 0, or the errno with which the driver refused
// them. The size, parity, stop-bit and flow-control bits start clean, whatever another program
// left in the tty. A rate with a standard code is set by that code, every other by its number.
int apply_line_settings(int fd, const LineSettings& settings);

// The output rate the tty keeps, as any descriptor of it reads it; none when it cannot be read.
std::optional<std::uint32_t> line_rate(int fd);

}  // namespace korvi
