#pragma once
// The addresses that a host name stands for, as the web view's resolver finds them.
#include <optional>
#include <string>
#include <vector>

#include "framework/os/listening_sockets.h"

namespace korvi::os {

// The addresses of name, in the order the web view would try them, without repeats. Nothing,
// with the resolver's message in *error, when the name has none.
std::optional<std::vector<IpAddress>> host_addresses(const std::string& name, std::string* error);

}  // namespace korvi::os
