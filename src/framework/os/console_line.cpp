#include "framework/os/console_line.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvi::os {

void write_console_line(int fd, std::string_view text) {
  std::string line(text);
  line.push_back('\n');

  // A write to a pipe whose reader is gone raises SIGPIPE, which would end the host: block
  // it on this thread for the write and swallow the one this write caused.
  sigset_t pipe_only;
  sigset_t previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

  const char* data = line.data();
  std::size_t left = line.size();
  bool broken_pipe = false;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_pipe = n < 0 && errno == EPIPE;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }

  if (broken_pipe && !was_pending) {
    const timespec no_wait{0, 0};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace korvi::os
