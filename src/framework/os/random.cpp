/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked; an
 * interrupted call is retried and any other error is fatal.
 */
#include "framework/os/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/fatal.h"

namespace korvi::os {

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(std::string("the system's random generator failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace korvi::os
