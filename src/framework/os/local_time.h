#pragma once
// The current wall-clock time in the system's time zone.
#include <string>

namespace korvi::os {

// The current local time (the system's zone, daylight-saving time applied) formatted with a
// strftime pattern, e.g. "%Y%m%d_%H%M%S".
std::string format_local_time(const char* pattern);

}  // namespace korvi::os
