#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "serial/serial_commands.h"
#include "serial_test_support.h"

namespace korvi::test {
namespace {

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Connects and disconnects from two threads while two more transfer and ask for the markers:
// every call is answered with one of its own answers, and nothing is left open at the end.
TEST(SerialConcurrency, OverlappingConnectDisconnectAndTransfersAreAllAnswered) {
  ModbusRoaster a(roaster_map(2));
  ModbusRoaster b(roaster_map(2));
  ConnectionState state;
  const Bytes expected = register_reply(2, 4, {2345});
  constexpr int kRounds = 15;
  std::atomic<int> unexpected{0};
  std::atomic<bool> done{false};

  auto connector = [&](const std::string& path) {
    for (int i = 0; i < kRounds; ++i) {
      auto c = connect_serial(state, path, 9600, "none", 2, 8);
      // The other thread may hold this very port as the current one: then the open is refused.
      if (!(c.is_ok() ? c.value() == "시리얼 포트 " + path + " 연결 성공 (9600bps)"
                      : starts_with(c.error(), "시리얼 연결 실패: "))) {
        ++unexpected;
      }
      if (!disconnect_serial(state).is_ok()) ++unexpected;
    }
  };
  auto transferer = [&] {
    while (!done) {
      auto r = serial_transfer(state, read_request(2, 4, 1000, 1), 7, 50);
      if (r.is_ok()) {
        // Both roasters answer alike; a reply is that answer, or silence from a port that
        // was just opened, never stray bytes.
        if (!r.value().empty() && r.value() != expected) ++unexpected;
      } else if (r.error() != "시리얼 포트가 연결되지 않음") {
        ++unexpected;
      }
    }
  };
  auto asker = [&] {
    while (!done) {
      (void)is_connected(state);
      const auto type = get_connection_type(state);
      if (type && *type != "serial") ++unexpected;
      std::this_thread::yield();
    }
  };

  std::thread t1(connector, a.path());
  std::thread t2(connector, b.path());
  std::thread t3(transferer);
  std::thread t4(asker);
  t1.join();
  t2.join();
  done = true;
  t3.join();
  t4.join();

  EXPECT_EQ(unexpected.load(), 0);
  ASSERT_TRUE(disconnect_serial(state).is_ok());
  EXPECT_FALSE(is_connected(state));
  EXPECT_EQ(get_connection_type(state), std::nullopt);
  EXPECT_TRUE(other_program_can_open(a.path()));
  EXPECT_TRUE(other_program_can_open(b.path()));
  // The state still works as one.
  ASSERT_TRUE(connect_serial(state, a.path(), 9600, "none", 2, 8).is_ok());
  auto r = serial_transfer(state, read_request(2, 4, 1000, 1), 7, kReplyTimeoutMs);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), expected);
}

}  // namespace
}  // namespace korvi::test
