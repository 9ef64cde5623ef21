#pragma once
// Where a path really leads.
#include <optional>
#include <string>

namespace korvi::os {

// path with "." and ".." taken out as written, repeated "/" folded and no trailing "/"; links
// are not followed.
std::string plain_path(const std::string& path);

// path with its links followed as far as it exists: canonical when it exists; otherwise "."
// and ".." taken out as written and the longest existing folder above it made canonical. So a
// file not made yet is judged by the folder it would really land in, and no link can carry it
// out of the folder it seems to be in.
std::string real_path(const std::string& path);

// Where the open descriptor fd really is, as the system names it; nothing, with errno set, when
// it cannot tell.
std::optional<std::string> real_path_of(int fd);

}  // namespace korvi::os
