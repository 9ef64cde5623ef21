#include "framework/os/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvi::os {

std::FILE* create_locked_file(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  auto refuse = [fd, error](int why) -> std::FILE* {
    *error = why;
    ::close(fd);
    return nullptr;
  };
  // Until the lock is held, another writer's clean-up may take the new file for a dead one; a
  // waiting lock ends once that clean-up lets go, and then the name tells whether it removed it.
  int locked;
  while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked == 0) {
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) != 0) return refuse(errno);
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
      return refuse(ENOENT);
    }
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) return refuse(errno);
  return file;
}

void remove_if_unlocked(const std::string& path) {
  // O_NONBLOCK: a FIFO under such a name would otherwise hold the open until a writer comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // The name is removed while the lock is held, so a writer that locks its file later sees that
  // its name is gone.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace korvi::os
