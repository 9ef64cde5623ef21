/*
 * Tests parse_dev_server_address, which turns an address into a scheme, a host or IP, and a port,
 * and gives the origin a page from that server would send. The tests also check how IP literals
 * are normalised and which addresses are refused. They then check is_loopback for IPv4 and IPv6.
 * Finally they check socket_refusal, which takes the listening sockets, the address and port to
 * reach, and this user's uid. In every case shown it returns nothing when the connection would
 * reach this user's socket, and otherwise a message saying why not.
 */
#include "framework/dev_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace korvi {
namespace {

// The origin that a page of the address sends, as WebKit writes it; nothing for what is no
// server address.
TEST(DevServerOrigin, IsTheOriginAPageOfTheServerSends) {
  struct Case {
    const char* address;
    std::optional<std::string> origin;
  };
  // A default port is dropped from the origin only when it matches the scheme, so https with port
  // 80 keeps it. IPv4 literals are normalised from short, single-number, hex, octal and
  // trailing-dot forms, and IPv6 ones to their shortest zero-compressed form. An invalid octal
  // part such as 08, or a last label that is all digits, makes the address fail. dev.0x1g stays a
  // host name.
  const std::vector<Case> cases = {
      {"http://localhost:3000/", "http://localhost:3000"},
      {"http://localhost:3000", "http://localhost:3000"},
      {"HTTP://LocalHost:3000/", "http://localhost:3000"},
      {"http://127.0.0.1:45011/", "http://127.0.0.1:45011"},
      {"https://dev.korvi.example/", "https://dev.korvi.example"},
      {"http://localhost:80/", "http://localhost"},
      {"https://localhost:443/", "https://localhost"},
      {"https://localhost:80/", "https://localhost:80"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"http://[::1]/", "http://[::1]"},
      // IP addresses in the form the web view writes them.
      {"http://127.1:3000/", "http://127.0.0.1:3000"},
      {"http://127.0.1:3000/", "http://127.0.0.1:3000"},
      {"http://2130706433:3000/", "http://127.0.0.1:3000"},
      {"http://0x7F.0.0.1:3000/", "http://127.0.0.1:3000"},
      {"http://0177.0.0.01:3000/", "http://127.0.0.1:3000"},
      {"http://127.0.0.1.:3000/", "http://127.0.0.1:3000"},
      {"http://0x:3000/", "http://0.0.0.0:3000"},
      {"http://[0:0:0:0:0:0:0:1]:3000/", "http://[::1]:3000"},
      {"http://[0000:0000::0001]:3000/", "http://[::1]:3000"},
      {"http://[::FFFF:127.0.0.1]:3000/", "http://[::ffff:7f00:1]:3000"},
      {"http://[1:0:0:2:0:0:0:3]:3000/", "http://[1:0:0:2::3]:3000"},
      {"http://[1:0:0:2:0:0:3:4]:3000/", "http://[1::2:0:0:3:4]:3000"},
      {"http://[1:2:3:4:5:6:7:0]:3000/", "http://[1:2:3:4:5:6:7:0]:3000"},
      {"http://[::]:3000/", "http://[::]:3000"},
      {"http://localhost.:3000/", "http://localhost.:3000"},
      {"http://dev-1.example:3000/", "http://dev-1.example:3000"},
      {"http://127.0.0.256:3000/", std::nullopt},
      {"http://127.0.0.1.2:3000/", std::nullopt},
      {"http://1.2.3.4.5:3000/", std::nullopt},
      {"http://08.0.0.1:3000/", std::nullopt},
      {"http://dev.123:3000/", std::nullopt},
      {"http://dev.0x1g:3000/", "http://dev.0x1g:3000"},
      {"http://[::1::2]:3000/", std::nullopt},
      {"http://[1:2:3:4:5:6:7:8:9]:3000/", std::nullopt},
      {"http://[1:2:3:4:5:6:7]:3000/", std::nullopt},
      {"http://[::1.2.3]:3000/", std::nullopt},
      {"http://[::01.2.3.4]:3000/", std::nullopt},
      {"http://[12345::]:3000/", std::nullopt},
      {"http://[]:3000/", std::nullopt},
      {"http://localhost:03000/", "http://localhost:3000"},
      {"localhost:3000", std::nullopt},
      {"ftp://localhost:3000/", std::nullopt},
      {"korvi://localhost/", std::nullopt},
      {"http:///", std::nullopt},
      {"http://:3000/", std::nullopt},
      {"http://localhost:/", std::nullopt},
      {"http://localhost:0/", std::nullopt},
      {"http://localhost:65536/", std::nullopt},
      {"http://localhost:3x/", std::nullopt},
      {"http://user@localhost:3000/", std::nullopt},
      {"http://localhost:3000/app/", std::nullopt},
      {"http://localhost:3000/?x=1", std::nullopt},
      {"http://localhost:3000/#top", std::nullopt},
      {"http://local host/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
  };
  // An address fails when it has anything beyond a bare "/" path, userinfo, an empty, zero or
  // out-of-range port, or any scheme other than http or https.
  for (const auto& c : cases) {
    const auto server = parse_dev_server_address(c.address);
    // The origin is taken only when parsing succeeds, so a wrong failure and a wrong origin both
    // show up in this one comparison.
    EXPECT_EQ(server ? std::optional(server->origin()) : std::nullopt, c.origin) << c.address;
  }
}

// Builds an IPv4 address. The false first field marks it as not IPv6.
os::IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) { return {false, {a, b, c, d}}; }

// Builds an IPv6 address whose given bytes are right-aligned over zeros. v6({1}) is ::1, and
// v6({0xff,0xff,127,0,0,1}) is ::ffff:127.0.0.1.
os::IpAddress v6(std::initializer_list<std::uint8_t> tail) {
  os::IpAddress address{true, {}};
  // tail must be no longer than bytes, so that the copy starts inside the array.
  std::copy(tail.begin(), tail.end(), address.bytes.end() - tail.size());
  return address;
}

TEST(DevServerAddress, KeepsTheAddressThatIsConnectedTo) {
  // [0:0::1] is stored as ::1, and with no port given the scheme's default of 80 is stored.
  auto server = parse_dev_server_address("http://[0:0::1]/");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->ip, v6({1}));
  EXPECT_EQ(server->port, 80);
  server = parse_dev_server_address("https://127.1/");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->ip, v4(127, 0, 0, 1));
  EXPECT_EQ(server->port, 443);
  server = parse_dev_server_address("http://localhost:3000/");
  ASSERT_TRUE(server);
  // A name leaves ip empty and keeps the host text as written.
  EXPECT_EQ(server->ip, std::nullopt);
  EXPECT_EQ(server->host, "localhost");
}

// The whole 127 network counts as loopback. For IPv6, only ::1 and IPv4-mapped 127 addresses
// count, and neither wildcard address does.
TEST(DevServerAddress, LoopbackIsThe127NetworkAndTheOneIpv6Address) {
  EXPECT_TRUE(is_loopback(v4(127, 0, 0, 1)));
  EXPECT_TRUE(is_loopback(v4(127, 8, 9, 10)));
  EXPECT_TRUE(is_loopback(v6({1})));
  EXPECT_TRUE(is_loopback(v6({0xff, 0xff, 127, 0, 0, 1})));
  EXPECT_FALSE(is_loopback(v4(0, 0, 0, 0)));
  EXPECT_FALSE(is_loopback(v4(192, 0, 2, 1)));
  EXPECT_FALSE(is_loopback(v6({})));
  EXPECT_FALSE(is_loopback(v6({1, 0, 1})));
  EXPECT_FALSE(is_loopback(v6({0xff, 0xff, 192, 0, 2, 1})));
}

// The kernel hands a connection to the sockets bound to its address itself, else to those
// bound to any address; an IPv6 socket may take IPv4 connections.
TEST(SocketRefusal, JudgesTheSocketsThatWouldTakeTheConnection) {
  // me is the uid of the user asking, and other belongs to a different user.
  const unsigned me = 1000;
  const unsigned other = 65534;
  const os::IpAddress any4 = v4(0, 0, 0, 0);
  const os::IpAddress any6 = v6({});
  const os::IpAddress lo4 = v4(127, 0, 0, 1);
  const os::IpAddress lo6 = v6({1});
  const os::IpAddress mapped = v6({0xff, 0xff, 127, 0, 0, 1});
  struct Case {
    const char* what;
    std::vector<os::ListeningSocket> sockets;
    os::IpAddress address;
    std::optional<std::string> refusal;
  };
  const std::string other_on_lo4 = "the socket on 127.0.0.1:3000 belongs to uid 65534, not to this user (uid 1000)";
  const std::string other_on_lo6 = "the socket on [::1]:3000 belongs to uid 65534, not to this user (uid 1000)";
  const std::vector<Case> cases = {
      {"nothing", {}, lo4, "nothing listens on 127.0.0.1:3000"},
      {"another port only", {{lo4, 3001, me}}, lo4, "nothing listens on 127.0.0.1:3000"},
      {"own on the address", {{lo4, 3000, me}}, lo4, std::nullopt},
      {"own on IPv6", {{lo6, 3000, me}}, lo6, std::nullopt},
      {"own on the other address, another user's here", {{lo4, 3000, me}, {lo6, 3000, other}}, lo6, other_on_lo6},
      {"another user's on the address", {{lo4, 3000, other}}, lo4, other_on_lo4},
      {"own on the address, another user's on any", {{lo4, 3000, me}, {any4, 3000, other}}, lo4, std::nullopt},
      {"own on any", {{any4, 3000, me}}, lo4, std::nullopt},
      {"another user's on any", {{any4, 3000, other}}, lo4, other_on_lo4},
      {"another user's IPv6 on any takes IPv4", {{any6, 3000, other}}, lo4, other_on_lo4},
      {"an IPv4 socket on any takes no IPv6", {{any4, 3000, other}}, lo6, "nothing listens on [::1]:3000"},
      {"another user's IPv6 on any", {{any4, 3000, me}, {any6, 3000, other}}, lo6, other_on_lo6},
      {"another user's on the mapped address", {{mapped, 3000, other}}, lo4, other_on_lo4},
      {"own and another user's on any", {{any4, 3000, me}, {any6, 3000, other}}, lo4, other_on_lo4},
      {"a mapped address given", {{lo4, 3000, other}}, mapped,
       "the socket on [::ffff:7f00:1]:3000 belongs to uid 65534, not to this user (uid 1000)"},
  };
  // 3000 is the port sought, and me is the uid compared against each socket's owner.
  for (const auto& c : cases) EXPECT_EQ(socket_refusal(c.sockets, c.address, 3000, me), c.refusal) << c.what;
}

}  // namespace
}  // namespace korvi
