// The system opener: GIO's default handler for an address's scheme or a file's type.
#include <gio/gio.h>

#include "framework/plugins/opener/system_opener.h"

namespace korvi {

std::optional<std::string> open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  std::string message = error ? error->message : "no program opens this address";
  g_clear_error(&error);
  return message;
}

}  // namespace korvi
