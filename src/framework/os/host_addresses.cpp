#include "framework/os/host_addresses.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace korvi::os {
namespace {

bool is_localhost_name(std::string name) {
  // One trailing dot marks a fully qualified name: "localhost." and "a.localhost" match, while
  // "mylocalhost" does not, since the byte before the suffix must be a dot.
  if (!name.empty() && name.back() == '.') name.pop_back();
  constexpr std::string_view kLocalhost = "localhost";
  return name == kLocalhost ||
         (name.size() > kLocalhost.size() && name.ends_with(kLocalhost) && name[name.size() - kLocalhost.size() - 1] == '.');
}

}  // namespace

std::optional<std::vector<IpAddress>> host_addresses(const std::string& name, std::string* error) {
  // The web view's resolver answers "localhost" and every "*.localhost" itself, whatever
  // /etc/hosts says: IPv6 first.
  if (is_localhost_name(name)) {
    IpAddress v6{true, {}};
    // ::1 is fifteen zero bytes followed by 1.
    v6.bytes[15] = 1;
    IpAddress v4{false, {127, 0, 0, 1}};
    return std::vector<IpAddress>{v6, v4};
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo lists each address once per type; SOCK_STREAM keeps one
  // entry each.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found); rc != 0) {
    if (error) *error = gai_strerror(rc);
    return std::nullopt;
  }
  std::vector<IpAddress> addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    IpAddress address;
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      std::memcpy(address.bytes.data(), &in->sin_addr, 4);
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      address.v6 = true;
      std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
    } else {
      continue;
    }
    // A linear search keeps the first occurrence of each address in the resolver's order.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  freeaddrinfo(found);
  // Only other families were returned, so the message is this code's own rather than
  // gai_strerror's.
  if (addresses.empty()) {
    if (error) *error = "no IPv4 or IPv6 address";
    return std::nullopt;
  }
  return addresses;
}

}  // namespace korvi::os
