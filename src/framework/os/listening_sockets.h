#pragma once
// The TCP sockets of this machine that listen, with their owners, as the kernel lists them in
// /proc/net/tcp and /proc/net/tcp6.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvi::os {

// An IPv4 or IPv6 address in network byte order; IPv4 uses the first four bytes.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

struct ListeningSocket {
  IpAddress address;
  std::uint16_t port = 0;
  unsigned uid = 0;
};

// The listening sockets in text, a /proc/net/tcp (v6 false) or /proc/net/tcp6 (v6 true) table;
// nothing when a line of it cannot be read.
std::optional<std::vector<ListeningSocket>> parse_listening_sockets(std::string_view text, bool v6);

// Both tables of this network namespace; a missing table (no IPv6) counts as empty. Nothing,
// with the reason in *error, when a table cannot be read.
std::optional<std::vector<ListeningSocket>> listening_sockets(std::string* error);

// The user whose sockets count as this process's own.
unsigned own_uid();

}  // namespace korvi::os
