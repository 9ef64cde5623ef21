/*
 * Covers the parser for the kernel's TCP socket tables and the reader built on it.
 * parse_listening_sockets turns table text into the sockets in the listening state, with address,
 * port and owner uid, and returns nothing for a table it cannot read. listening_sockets reads the
 * machine's own tables. The last test binds real IPv4 and IPv6 listeners and expects to find them
 * there, owned by own_uid().
 */
#include "framework/os/listening_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvi::os {
namespace {

// Builds an expected address by writing tail at the end of its used bytes: the first four for
// IPv4, the whole array for IPv6. So address(false, {127, 0, 0, 1}) fills bytes 0 to 3,
// address(true, {1}) sets only the last byte, and an empty tail leaves every byte zero.
IpAddress address(bool v6, std::initializer_list<std::uint8_t> tail) {
  IpAddress a{v6, {}};
  std::copy(tail.begin(), tail.end(), (v6 ? a.bytes.end() : a.bytes.begin() + 4) - tail.size());
  return a;
}

// Lines as the kernel writes them; only those in the listening state (0A) count.
TEST(ListeningSockets, ReadsTheKernelsTables) {
  const char* tcp =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000:07E8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2252 1 "
      "00000000ef7db595 100 0 0 10 0\n"
      "   1: 0100007F:0BBB 00000000:0000 0A 00000000:00000001 00:00000000 00000000  1000        0 73432 2 "
      "000000005b659ce2 100 0 0 10 0\n"
      "   2: 0100007F:AA59 0100007F:CC60 06 00000000:00000000 03:000008C4 00000000     0        0 0 3 "
      "00000000fdbed9a7\n"
      "   5: 0100007F:0BBB 0100007F:CFE6 01 00000000:00000000 00:00000000 00000000  1000        0 0 1 "
      "00000000ca6f0ee9 20 0 0 10 -1\n";
  // Only rows 0 to 2 are listening. The same reversal per four-byte group holds here: ...01000000
  // becomes an address whose last byte is 1, and ...FFFF00000100007F ends in ff ff 127 0 0 1. Uids
  // 65534 and 7 come from the uid column.
  const char* tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:0BBA 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000     0        0 73431 1 000000004fac1826 100 0 0 10 0\n"
      "   1: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000 65534        0 73429 1 00000000fa8bf9dc 100 0 0 10 0\n"
      "   2: 0000000000000000FFFF00000100007F:0BB9 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000     7        0 73430 1 000000005c8c3e2a 100 0 0 10 0\n"
      "   3: 00000000000000000000000001000000:B50F 00000000000000000000000001000000:B71A 06 00000000:00000000 "
      "03:0000073E 00000000     0        0 0 3 00000000d3c99412\n";
  struct Expected {
    IpAddress address;
    std::uint16_t port;
    unsigned uid;
  };
  struct Case {
    const char* table;
    bool v6;
    std::vector<Expected> sockets;
  };
  // The empty table is a readable table with no rows: the result must be present and empty, not
  // refused.
  const std::vector<Case> cases = {
      {tcp, false, {{address(false, {}), 2024, 0}, {address(false, {127, 0, 0, 1}), 3003, 1000}}},
      {tcp6,
       true,
       {{address(true, {}), 3002, 0},
        {address(true, {1}), 3000, 65534},
        {address(true, {0xff, 0xff, 127, 0, 0, 1}), 3001, 7}}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto sockets = parse_listening_sockets(c.table, c.v6);
    // Failing here means the parser refused a table it should read. The table text is printed to
    // show which one.
    ASSERT_TRUE(sockets) << c.table;
    ASSERT_EQ(sockets->size(), c.sockets.size()) << c.table;
    for (std::size_t i = 0; i < c.sockets.size(); ++i) {
      EXPECT_EQ((*sockets)[i].address, c.sockets[i].address) << i;
      EXPECT_EQ((*sockets)[i].port, c.sockets[i].port) << i;
      EXPECT_EQ((*sockets)[i].uid, c.sockets[i].uid) << i;
    }
  }
}

// Each table has exactly one row with one defect: an address width that does not match the family,
// a missing port or uid, or a field that is not a number. Any one of these makes the whole parse
// return nullopt rather than skip the row.
TEST(ListeningSockets, RefusesATableItCannotRead) {
  struct Case {
    const char* what;
    const char* table;
    bool v6;
  };
  const Case cases[] = {
      {"an IPv6 address in the IPv4 table",
       "   1: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A 0:0 0:0 0 0 0 1\n", false},
      {"an IPv4 address in the IPv6 table", "   1: 0100007F:0BBB 00000000:0000 0A 0:0 0:0 0 0 0 1\n", true},
      {"no port", "   1: 0100007F 00000000:0000 0A 0:0 0:0 0 0 0 1\n", false},
      {"no uid", "   1: 0100007F:0BBB 00000000:0000 0A 0:0 0:0 0\n", false},
      {"a uid that is no number", "   1: 0100007F:0BBB 00000000:0000 0A 0:0 0:0 0 x 0 1\n", false},
      {"an address that is no number", "   1: 0100007G:0BBB 00000000:0000 0A 0:0 0:0 0 0 0 1\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_listening_sockets(c.table, c.v6), std::nullopt) << c.what;
}

// The machine's own tables, with the sockets that this test listens on among them.
TEST(ListeningSockets, FindsTheListeningSocketsOfThisProcess) {
  struct Listener {
    int family;
    IpAddress address;
  };
  // An IPv4 loopback listener and an IPv6 loopback listener, built with the same helper as the
  // expected values, so the comparison at the end uses identical bytes.
  for (const Listener& l : {Listener{AF_INET, address(false, {127, 0, 0, 1})}, Listener{AF_INET6, address(true, {1})}}) {
    const int fd = socket(l.family, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zero-filling leaves the port at 0, so bind lets the kernel pick a free port, which
    // getsockname reads back below.
    sockaddr_storage bound{};
    socklen_t size = 0;
    if (l.family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&bound);
      in->sin_family = AF_INET;
      std::memcpy(&in->sin_addr, l.address.bytes.data(), 4);
      size = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
      in6->sin6_family = AF_INET6;
      std::memcpy(&in6->sin6_addr, l.address.bytes.data(), 16);
      size = sizeof(sockaddr_in6);
    }
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&bound), size), 0) << std::strerror(errno);
    ASSERT_EQ(listen(fd, 1), 0);
    // size is passed in and out. It still holds the length of the matching sockaddr type, which is
    // large enough for getsockname to write the bound address back.
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size), 0);
    const std::uint16_t port = ntohs(l.family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                         : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    std::string error;
    // The tables are read while the socket is still open, because closing it first would remove
    // its row.
    auto sockets = listening_sockets(&error);
    close(fd);
    ASSERT_TRUE(sockets) << error;
    const bool found = std::any_of(sockets->begin(), sockets->end(), [&](const ListeningSocket& s) {
      // A socket matches only when address, port and owner all agree, so a listener on the same
      // port owned by another user does not count.
      return s.address == l.address && s.port == port && s.uid == own_uid();
    });
    EXPECT_TRUE(found) << "port " << port;
  }
}

}  // namespace
}  // namespace korvi::os
