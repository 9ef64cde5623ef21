#pragma once
// Opening a file for reading that must be a plain file, without waiting on anything else.
#include <cstdio>
#include <string>

namespace korvi::os {

// The error of open_regular_file for something that is neither a regular file nor a folder
// (a FIFO, a device, a socket); the system has no error number of its own for it.
inline constexpr int kNotRegularFile = -1;

// Opens path for reading when it is a regular file (a link is followed). Anything else is
// opened without waiting on a writer and without becoming the controlling terminal, then
// refused: a folder with EISDIR, the rest with kNotRegularFile. On failure nothing is open,
// the result is null and *error holds the reason.
std::FILE* open_regular_file(const std::string& path, int* error);

}  // namespace korvi::os
