#pragma once
// The development server of a development build: the pages come from its address instead of
// the page table, and its origin is the program's own pages, as long as the socket that
// serves them belongs to the user who runs the host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/os/listening_sockets.h"

namespace korvi {

// A development server address "http[s]://host[:port][/]", with its host as a web view writes
// it: a name in lower case, an IP address in its canonical form ("127.1" is "127.0.0.1",
// "[0:0:0:0:0:0:0:1]" is "[::1]").
struct DevServerAddress {
  std::string scheme;  // "http" or "https"
  std::string host;
  std::optional<os::IpAddress> ip;  // when the host is an IP address
  std::uint16_t port = 0;           // the default port of the scheme when none was given

  // As in an Origin header: no default port.
  std::string origin() const;
};

// Nothing when the address is not of that form: a path, a query, a user part, another
// scheme, or a host that a web view refuses.
std::optional<DevServerAddress> parse_dev_server_address(std::string_view address);

// "127.0.0.1", "[::1]": an IP address as a web view writes it in an address.
std::string ip_address_text(const os::IpAddress& address);

bool is_loopback(const os::IpAddress& address);

// The owners of the listening sockets to which the kernel would hand a connection to
// address:port: those bound to that address itself, else those bound to any address.
std::vector<unsigned> socket_owners(const std::vector<os::ListeningSocket>& sockets, const os::IpAddress& address,
                                    std::uint16_t port);

// Why a page served from address:port is not one of the own pages of user own_uid ("nothing
// listens on ...", "the socket on ... belongs to uid ..."), or nothing when every socket that
// would serve it is that user's.
std::optional<std::string> socket_refusal(const std::vector<os::ListeningSocket>& sockets,
                                          const os::IpAddress& address, std::uint16_t port, unsigned own_uid);

}  // namespace korvi
