/*
 * Opens the folder part of an absolute path with O_PATH, checks with real_path_of that the opened
 * folder still sits at the path named, then opens the last name relative to that descriptor with
 * O_NOFOLLOW. Every failure closes the folder and reports through *error.
 */
#include "framework/os/file_in_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/os/real_path.h"

namespace korvi::os {

int open_in_named_folder(const std::string& path, int flags, mode_t mode, int* error) {
  auto fail = [error](int why) {
    *error = why;
    return -1;
  };
  if (path.empty() || path[0] != '/') return fail(EINVAL);
  const auto slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // A trailing slash leaves no last name, so "/a/b/" opens "." inside "/a/b", the folder itself;
  // "/x" splits into "/" and "x".
  const std::string name = slash + 1 < path.size() ? path.substr(slash + 1) : ".";
  // O_PATH asks for no more right on the folder than walking the path does.
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(errno);
  const auto where = real_path_of(dir);
  if (!where || *where != folder) {
    const int why = where ? kFolderElsewhere : errno;
    ::close(dir);
    return fail(why);
  }
  const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  // errno is kept before close, which may overwrite it.
  const int why = errno;
  ::close(dir);
  return fd < 0 ? fail(why) : fd;
}

}  // namespace korvi::os
