/*
 * Drives serial_transfer against a ModbusRoaster that answers from roaster_map(), through a
 * ConnectionState the fixture connects before each test. The tests pin down what a transfer
 * returns: the full reply once expectedLen bytes arrive, whatever arrived once the time-out (at
 * least 50 ms) runs out, and an error string when the request cannot be written or the port fails.
 * Bytes that were waiting before the request are dropped. StuckOutputQueue stands in for the
 * port's output queue to hold requests back; use_queue swaps it in, and the tests put nullptr back
 * before using the port normally again.
 */
#include <gtest/gtest.h>

#include <future>
#include <limits>

#include "serial/serial_commands.h"
#include "serial_test_support.h"

namespace korvi::test {
namespace {

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = connect_serial(state, roaster.path(), 9600, "none", 2, 8);
    ASSERT_TRUE(r.is_ok()) << r.error();
  }
  // Takes the port mutex so the swap does not race a transfer on another thread; it dereferences
  // serial_port, so it needs the connection that SetUp made.
  void use_queue(OutputQueue* queue) {
    std::lock_guard lock(state.serial_port_mutex);
    state.serial_port->set_output_queue(queue);
  }
  // Declared before state, so C++ destroys state and its port first and the roaster's device
  // after.
  ModbusRoaster roaster{roaster_map()};
  ConnectionState state;
};

TEST_F(Transfer, AnswersRegisterReadsOfOneAndTwoRegisters) {
  const struct {
    std::uint8_t fc;
    std::uint16_t address;
    std::uint16_t count;
    std::vector<std::uint16_t> registers;
  } cases[] = {
      {4, 1000, 1, {2345}},             // the usual poll: 8 bytes out, 7 back
      {4, 1001, 2, {0x41BC, 0xCCCD}},   // a 32-bit float: 9 back
      {3, 0, 1, {0x00C8}},
      {3, 1, 2, {0x1234, 0xBEEF}},
  };
  for (const auto& c : cases) {
    // For fc 4 and one register 2345 (0x0929) this is 02 04 02 09 29 plus two CRC bytes, 7 in all,
    // and that size is also the expectedLen passed, so the transfer can return as soon as they
    // arrive.
    const Bytes expected = register_reply(2, c.fc, c.registers);
    auto r = serial_transfer(state, read_request(2, c.fc, c.address, c.count), expected.size(), kReplyTimeoutMs);
    ASSERT_TRUE(r.is_ok()) << r.error();
    EXPECT_EQ(r.value(), expected) << "fc " << int(c.fc) << " address " << c.address;
  }
}

TEST_F(Transfer, ShortOrMissingRepliesAnswerWhatArrivedAfterTheTimeout) {
  const Bytes full = register_reply(2, 4, {2345});
  const struct {
    const char* what;
    std::function<void()> arrange;
    Bytes request;
    Bytes expected;
  } cases[] = {
      {"exception reply for an unmapped address", [&] { roaster.answer_as_modbus(); }, read_request(2, 4, 5000, 1),
       exception_reply(2, 4, 2)},
      {"another slave id: the roaster stays silent", [&] { roaster.answer_as_modbus(); }, read_request(9, 4, 1000, 1),
       {}},
      {"the slave id again after that", [&] { roaster.answer_as_modbus(); }, read_request(2, 4, 1000, 1), full},
      {"incomplete reply", [&] { roaster.answer_with(Bytes(full.begin(), full.begin() + 4)); },
       read_request(2, 4, 1000, 1), Bytes(full.begin(), full.begin() + 4)},
      {"silent roaster", [&] { roaster.stay_silent(); }, read_request(2, 4, 1000, 1), {}},
  };
  for (const auto& c : cases) {
    c.arrange();
    // 7 bytes is the shortest full register reply (one register); the exception reply has 5 bytes
    // and the cut reply 4, so those cases are judged by the time-out.
    const bool complete = c.expected.size() >= 7;
    // A short reply is only known to be complete at T: long enough for its bytes to arrive.
    const std::uint64_t t = complete ? kReplyTimeoutMs : c.expected.empty() ? 100 : 500;
    const auto start = Clock::now();
    // expectedLen is 7 in every case, so any shorter reply ends the transfer only when t runs out.
    auto r = serial_transfer(state, c.request, 7, t);
    const auto took = ms_since(start);
    ASSERT_TRUE(r.is_ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << c.what;
    if (!complete) {
      EXPECT_GE(took, static_cast<long long>(t)) << c.what;  // waited out T before giving up
      // The upper bound leaves scheduling slack of twice t plus 2 s; for t = 100 that is under
      // 2200 ms.
      EXPECT_LT(took, 2 * static_cast<long long>(t) + 2000) << c.what;
    }
  }
}

TEST_F(Transfer, EffectiveTimeoutIsAtLeastFiftyMilliseconds) {
  roaster.stay_silent();
  const struct {
    std::uint64_t timeout_ms;
    long long effective;
  } cases[] = {{0, 50}, {1, 50}, {49, 50}, {50, 50}, {51, 51}, {130, 130}};
  for (const auto& c : cases) {
    const auto start = Clock::now();
    auto r = serial_transfer(state, read_request(2, 4, 1000, 1), 7, c.timeout_ms);
    const auto took = ms_since(start);
    ASSERT_TRUE(r.is_ok()) << r.error();
    EXPECT_TRUE(r.value().empty());
    EXPECT_GE(took, c.effective) << "timeoutMs " << c.timeout_ms;
    EXPECT_LT(took, 2 * c.effective + 2000) << "timeoutMs " << c.timeout_ms;
  }
}

TEST_F(Transfer, BytesWaitingBeforeTheRequestNeverReachTheReply) {
  // A reply to a request sent with expectedLen 0 stays waiting...
  auto none = serial_transfer(state, read_request(2, 3, 0, 1), 0, 100);
  ASSERT_TRUE(none.is_ok()) << none.error();
  EXPECT_TRUE(none.value().empty());
  // The 7-byte reply to that read now sits unread in the port's input.
  ASSERT_TRUE(wait_for_waiting_bytes(state, 7));
  // ...and so do bytes the line carried meanwhile.
  roaster.inject({0xDE, 0xAD, 0xBE, 0xEF, 0x02, 0x04});
  // 7 reply bytes plus the 6 injected make 13; the next transfer must drop all of them, including
  // the 0x02 0x04 that look like a reply's start, and return only the new reply.
  ASSERT_TRUE(wait_for_waiting_bytes(state, 13));
  auto r = serial_transfer(state, read_request(2, 4, 1000, 1), 7, kReplyTimeoutMs);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_EQ(r.value(), register_reply(2, 4, {2345}));
}

TEST_F(Transfer, EmptyRequestWritesNothingButStillDropsAndReads) {
  roaster.answer_with(register_reply(2, 4, {1}));
  roaster.inject({1, 2, 3});
  ASSERT_TRUE(wait_for_waiting_bytes(state, 3));
  // With no request bytes nothing reaches the roaster, so its prepared reply never comes; the
  // three stray bytes are dropped rather than returned, and the read ends empty after 50 ms.
  auto r = serial_transfer(state, {}, 7, 50);
  ASSERT_TRUE(r.is_ok()) << r.error();
  EXPECT_TRUE(r.value().empty());
  EXPECT_EQ(roaster.requests_seen(), 0u);
}

TEST_F(Transfer, LastReadMayBringMoreThanWasMissing) {
  Bytes reply = register_reply(2, 4, {2345});
  const Bytes expected_prefix = reply;
  // 20 extra bytes follow the 7-byte reply; the result must start with the reply and may carry
  // some of the extras, at most 63 beyond expectedLen by this bound.
  reply.insert(reply.end(), 20, 0xAA);
  roaster.answer_with(reply);
  auto r = serial_transfer(state, read_request(2, 4, 1000, 1), 7, kReplyTimeoutMs);
  ASSERT_TRUE(r.is_ok()) << r.error();
  ASSERT_GE(r.value().size(), 7u);
  EXPECT_LE(r.value().size(), 7u + 63u);
  EXPECT_TRUE(std::equal(expected_prefix.begin(), expected_prefix.end(), r.value().begin()));
}

TEST_F(Transfer, FloodingRoasterOrHugeLengthEndsWithinTwiceTheTimeout) {
  // Both lengths are far more than 100 ms at 9600 baud can carry, so only the time-out can end the
  // transfer.
  const std::size_t lengths[] = {1'000'000'000, std::numeric_limits<std::size_t>::max()};
  for (const std::size_t len : lengths) {
    roaster.flood();
    const auto start = Clock::now();
    auto r = serial_transfer(state, read_request(2, 4, 1000, 1), len, 100);
    const auto took = ms_since(start);
    ASSERT_TRUE(r.is_ok()) << r.error();
    EXPECT_FALSE(r.value().empty());
    EXPECT_LT(took, 2 * 100 + 1000);
    // Once the flood stops, the quiet transfer must return nothing, so any flood bytes still
    // queued have to be dropped at its start.
    roaster.stay_silent();
    auto quiet = serial_transfer(state, read_request(2, 4, 1000, 1), len, 50);
    ASSERT_TRUE(quiet.is_ok()) << quiet.error();
    EXPECT_TRUE(quiet.value().empty()) << "flood bytes left over reached the next reply";
  }
}

TEST_F(Transfer, ARequestThatCannotLeaveIsAFailedWriteWithinTheTimeoutAndThePortStays) {
  // With the default count of -1 the queue never drains, so the write can only run out of time.
  StuckOutputQueue queue;
  use_queue(&queue);
  const auto start = Clock::now();
  auto r = serial_transfer(state, read_request(2, 4, 1000, 1), 7, 100);
  const auto took = ms_since(start);
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "시리얼 쓰기 실패: Connection timed out");
  // The stuck bytes are dropped exactly once, when the write gives up.
  EXPECT_EQ(queue.discards(), 1);
  EXPECT_LT(took, 100 + 2000);

  // Restores the port's own queue; the same port, still connected, then answers normally.
  use_queue(nullptr);
  EXPECT_TRUE(is_connected(state));
  auto again = serial_transfer(state, read_request(2, 4, 1000, 1), 7, kReplyTimeoutMs);
  ASSERT_TRUE(again.is_ok()) << again.error();
  EXPECT_EQ(again.value(), register_reply(2, 4, {2345}));
}

TEST_F(Transfer, ATimeoutTooLargeForTheClockMeansNoPracticalLimit) {
  // A page may send any 64-bit time-out. Its deadline must neither overflow (a sanitizer
  // build stops on that) nor wrap into the past, which would fail a request that needs a
  // little time to leave.
  for (const std::uint64_t timeout_ms : {(std::uint64_t{1} << 53) - 1, std::numeric_limits<std::uint64_t>::max()}) {
    StuckOutputQueue queue(50);  // the request leaves after 50 looks at the queue, about 50 ms
    use_queue(&queue);
    auto r = serial_transfer(state, read_request(2, 4, 1000, 1), 7, timeout_ms);
    // Put back before the assertions, so a failing one does not leave the port using this loop's
    // queue.
    use_queue(nullptr);
    ASSERT_TRUE(r.is_ok()) << "timeoutMs " << timeout_ms << ": " << r.error();
    EXPECT_EQ(r.value(), register_reply(2, 4, {2345})) << "timeoutMs " << timeout_ms;
    // No discard means the write was not judged past its deadline; a deadline in the past would
    // give up before the 50 polls were done.
    EXPECT_EQ(queue.discards(), 0) << "timeoutMs " << timeout_ms;
  }
}

// No fixture here: the state is never connected, so the first call fails before any port exists.
TEST(TransferWithoutPort, AnswersNotConnectedBeforeConnectAndAfterDisconnect) {
  ConnectionState state;
  auto before = serial_transfer(state, {1, 2, 3}, 7, 100);
  ASSERT_FALSE(before.is_ok());
  EXPECT_EQ(before.error(), "시리얼 포트가 연결되지 않음");

  ModbusRoaster roaster(roaster_map());
  ASSERT_TRUE(connect_serial(state, roaster.path(), 9600, "none", 2, 8).is_ok());
  ASSERT_TRUE(disconnect_serial(state).is_ok());
  auto after = serial_transfer(state, read_request(2, 4, 1000, 1), 7, 100);
  ASSERT_FALSE(after.is_ok());
  EXPECT_EQ(after.error(), "시리얼 포트가 연결되지 않음");
  // Zero requests seen shows that the transfer after disconnect failed without writing anything.
  EXPECT_EQ(roaster.requests_seen(), 0u);
}

TEST(TransferOnVanishingPort, AnswersTheIoErrorKeepsTheStateAndTheNextConnectWorks) {
  ConnectionState state;
  auto roaster = std::make_unique<ModbusRoaster>(roaster_map());
  ASSERT_TRUE(connect_serial(state, roaster->path(), 9600, "none", 2, 8).is_ok());
  // Requests are received but not answered, so the transfer is still reading when hang_up() closes
  // the line.
  roaster->hold_replies();
  // Runs on its own thread because the test must hang up while the transfer waits; 5000 ms keeps
  // the time-out well past that moment.
  auto pending = std::async(std::launch::async,
                            [&] { return serial_transfer(state, read_request(2, 4, 1000, 1), 7, 5000); });
  // Makes sure the request was written before the hang-up, so the failure comes from the read.
  ASSERT_TRUE(roaster->wait_for_requests(1));
  roaster->hang_up();
  auto r = pending.get();
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "시리얼 읽기 실패: Input/output error");

  // The port stays current; a transfer on it now fails on the write.
  EXPECT_TRUE(is_connected(state));
  auto again = serial_transfer(state, read_request(2, 4, 1000, 1), 7, 100);
  ASSERT_FALSE(again.is_ok());
  EXPECT_EQ(again.error(), "시리얼 쓰기 실패: Input/output error");

  ModbusRoaster next(roaster_map());
  // Connecting again while the failed port is current replaces it, and transfers then work on the
  // new one.
  auto c = connect_serial(state, next.path(), 9600, "none", 2, 8);
  ASSERT_TRUE(c.is_ok()) << c.error();
  auto ok = serial_transfer(state, read_request(2, 4, 1000, 1), 7, kReplyTimeoutMs);
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  EXPECT_EQ(ok.value(), register_reply(2, 4, {2345}));
}

}  // namespace
}  // namespace korvi::test
