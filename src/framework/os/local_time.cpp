#include "framework/os/local_time.h"

#include <ctime>

namespace korvi::os {

std::string format_local_time(const char* pattern) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r reads the zone only once per process; tzset picks up a changed TZ.
  tzset();
  localtime_r(&now, &local);
  char buffer[256];
  std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, n);
}

}  // namespace korvi::os
