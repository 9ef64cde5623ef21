/*
 * Turns a system error number into the system's own message followed by that number; the
 * error_code form passes its value through.
 */
#include "main/backup/system_error_text.h"

namespace korvi {

std::string system_error_text(int code) {
  std::string message = std::system_category().message(code);
  // Trimmed so the suffix follows the last word directly.
  while (!message.empty() &&
         (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' || message.back() == '\t')) {
    message.pop_back();
  }
  return message + " (os error " + std::to_string(code) + ")";
}

std::string system_error_text(const std::error_code& error) { return system_error_text(error.value()); }

}  // namespace korvi
