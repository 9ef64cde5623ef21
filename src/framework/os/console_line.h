#pragma once
// Diagnostic lines on the host's standard output or error that can never fail the caller.
#include <string_view>

namespace korvi::os {

// Writes text followed by a line feed straight to fd (1 or 2), unbuffered. A stream that is
// closed, missing or a pipe without a reader drops the line silently (no SIGPIPE).
void write_console_line(int fd, std::string_view text);

}  // namespace korvi::os
