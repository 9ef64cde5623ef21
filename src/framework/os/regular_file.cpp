#include "framework/os/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvi::os {

std::FILE* open_regular_file(const std::string& path, int* error) {
  // O_NONBLOCK: a FIFO would otherwise hold the open until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  auto refuse = [fd, error](int why) -> std::FILE* {
    *error = why;
    ::close(fd);
    return nullptr;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  if (!S_ISREG(st.st_mode)) return refuse(kNotRegularFile);
  // A regular file never blocks; the flag is dropped so reads behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) return refuse(errno);
  return file;
}

}  // namespace korvi::os
