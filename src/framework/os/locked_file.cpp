#include "framework/os/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvi::os {

std::FILE* create_locked_file(const std::string& path, int* error) {
  // The owner's alone: nobody else can open it, let alone lock it, before its writer does.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  auto refuse = [fd, error](int why) -> std::FILE* {
    *error = why;
    ::close(fd);
    return nullptr;
  };
  // Until the lock is held, another writer's clean-up may take the new file for a dead one. The
  // lock is not waited for: whoever holds it (that clean-up, or anyone else of this user) could
  // hold the writer, and the window with it, for as long as they like. A file locked already is
  // given up to them, and the caller tries another name; once its lock is held, the name tells
  // whether a clean-up removed it meanwhile.
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EWOULDBLOCK) return refuse(EWOULDBLOCK);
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
