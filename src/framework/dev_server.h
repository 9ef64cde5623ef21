#pragma once
// The development server of a development build: the pages come from its address instead of
// the page table, and its origin is the program's own pages.
#include <optional>
#include <string>
#include <string_view>

namespace korvi {

// The origin of a development server address "http[s]://host[:port][/]", as a web view writes
// it in an Origin header (scheme and host in lower case, no default port), or nothing when the
// address is not of that form: a path, a query, a user part or another scheme is refused.
std::optional<std::string> dev_server_origin(std::string_view address);

}  // namespace korvi
