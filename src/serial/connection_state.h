#pragma once
// The serial link's shared state: each field behind its own lock.
#include <mutex>
#include <optional>
#include <string>

namespace korvi {

struct ConnectionState {
  std::mutex connection_type_mutex;
  std::optional<std::string> connection_type;
  std::mutex connected_mutex;
  bool connected = false;
};

}  // namespace korvi
