#pragma once
// How a failed system call is told to the pages.
#include <string>
#include <system_error>

namespace korvi {

// The system's message for the error code without trailing white space, then
// " (os error N)", e.g. "No such file or directory (os error 2)".
std::string system_error_text(int code);
std::string system_error_text(const std::error_code& error);

}  // namespace korvi
