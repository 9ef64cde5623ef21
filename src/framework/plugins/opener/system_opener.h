#pragma once
// Handing an address or a file to the program the user chose for its kind.
#include <optional>
#include <string>

namespace korvi {

// Opens uri with the user's default handler; the system's message on failure.
std::optional<std::string> open_with_default_handler(const std::string& uri);

}  // namespace korvi
