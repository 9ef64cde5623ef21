// The asynchronous commands: taken over into a task, decoded and answered on a worker.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "command_test_app.h"
#include "main/commands/invoke_handler.h"

namespace korvi {
namespace {

using testing::RecordedAnswers;

// A complete set of connect_serial arguments under their camelCase keys. The tests also send it
// with disconnect_serial, which takes no page arguments.
constexpr const char* kConnect = R"({"port":"/dev/ttyUSB0","baudRate":9600,"parity":"N","stopBits":1,"dataBits":8})";

// Bodies that keep the connection flag in the host's state, under its lock, as the serial
// link does, and count their runs.
struct StatefulBodies {
  // Atomic because the asynchronous bodies add to it on worker threads while the test thread reads
  // it. Each body call adds exactly one.
  std::atomic<int> runs{0};
  std::shared_future<void> gate;  // when set, the asynchronous bodies wait for it

  std::shared_ptr<const CommandBodies> make() {
    auto b = std::make_shared<CommandBodies>();
    // The lambda captures this and reads gate only when it is called. A default shared_future is
    // not valid, so without a gate the bodies run straight through.
    auto wait = [this] {
      if (gate.valid()) gate.wait();
    };
    b->connect_serial = [this, wait](ConnectionState& s, const std::string& port, std::uint32_t, const std::string&,
                                     std::uint8_t, std::uint8_t) {
      wait();
      ++runs;
      // Taking connected_mutex lets these writes on workers run beside the is_connected reads that
      // the last test makes from the calling thread.
      std::lock_guard lock(s.connected_mutex);
      s.connected = true;
      return Outcome<std::string>::ok("connected " + port);
    };
    b->disconnect_serial = [this, wait](ConnectionState& s) {
      wait();
      ++runs;
      std::lock_guard lock(s.connected_mutex);
      s.connected = false;
      return Outcome<Unit>::ok({});
    };
    // No gate here, because is_connected is answered on the calling thread before dispatch_command
    // returns.
    b->is_connected = [this](ConnectionState& s) {
      ++runs;
      std::lock_guard lock(s.connected_mutex);
      return s.connected;
    };
    return b;
  }
};

class AsyncDispatch : public ::testing::Test {
 protected:
  // Each test gets a fresh App whose managed ConnectionState starts from its default flag.
  void SetUp() override { app_ = testing::make_command_test_app(std::make_shared<ConnectionState>()); }
  std::unique_ptr<App> app_;
};

TEST_F(AsyncDispatch, ReturnsAtOnceAndAnswersOnceFromAWorkerAfterTheBody) {
  for (auto [cmd, expected] : {std::pair{"connect_serial", "ok \"connected /dev/ttyUSB0\""},
                               std::pair{"disconnect_serial", "ok null"}}) {
    SCOPED_TRACE(cmd);
    // A new promise per command, so opening the gate for connect_serial cannot release
    // disconnect_serial's body.
    std::promise<void> gate;
    StatefulBodies bodies;
    bodies.gate = gate.get_future().share();
    auto record = std::make_shared<RecordedAnswers>();
    InvokeRequest request = testing::make_request(cmd, Json::parse(kConnect), record);
    // true means the dispatcher took the request. It must return while the body is still blocked
    // on the unset gate, or the test would hang here.
    ASSERT_TRUE(dispatch_command(*app_, request, bodies.make()));
    {
      std::lock_guard lock(record->mutex);
      EXPECT_TRUE(record->answers.empty());  // the body has not finished yet
    }
    // Opening the gate lets the worker's body finish. wait_first then blocks until the answer
    // lands, for at most its 30-second bound.
    gate.set_value();
    EXPECT_EQ(record->wait_first(), expected);
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->answers.size(), 1u);
    // The answer came from a worker thread, not from this test thread.
    EXPECT_NE(record->threads.front(), std::this_thread::get_id());
    EXPECT_EQ(bodies.runs, 1);
  }
}

TEST_F(AsyncDispatch, ADecodingFailureIsAnsweredByTheTaskAndRunsNoBody) {
  StatefulBodies bodies;
  auto record = std::make_shared<RecordedAnswers>();
  // "p" decodes as port first, then -1 fails as a u32, so the error names baudRate.
  InvokeRequest request = testing::make_request("connect_serial", Json::parse(R"({"port":"p","baudRate":-1})"), record);
  ASSERT_TRUE(dispatch_command(*app_, request, bodies.make()));
  EXPECT_EQ(record->wait_first(),
            "error invalid args `baudRate` for command `connect_serial`: invalid value: integer `-1`, expected u32");
  std::lock_guard lock(record->mutex);
  // Even a decoding failure is answered on a worker, so the asynchronous commands decode inside
  // their task.
  EXPECT_NE(record->threads.front(), std::this_thread::get_id());
  // Decoding failed, so neither body ran and runs stays 0.
  EXPECT_EQ(bodies.runs, 0);
}

TEST_F(AsyncDispatch, TasksAndSynchronousCommandsShareTheStateSafely) {
  // Many tasks on the workers while the calling thread keeps asking for the flag: every
  // request gets its one answer and every body runs once.
  StatefulBodies bodies;
  auto table = bodies.make();
  // Even i sends connect_serial and odd i sends disconnect_serial, so 32 tasks of each kind race
  // on the shared flag.
  constexpr int kTasks = 64;
  std::vector<std::shared_ptr<RecordedAnswers>> records;
  for (int i = 0; i < kTasks; ++i) {
    auto record = std::make_shared<RecordedAnswers>();
    records.push_back(record);
    InvokeRequest request =
        testing::make_request(i % 2 ? "disconnect_serial" : "connect_serial", Json::parse(kConnect), record);
    ASSERT_TRUE(dispatch_command(*app_, request, table));
    auto flag = std::make_shared<RecordedAnswers>();
    InvokeRequest query = testing::make_request("is_connected", Json(), flag);
    // Each is_connected query is answered before the loop goes on, while earlier tasks may still
    // be running.
    ASSERT_TRUE(dispatch_command(*app_, query, table));
    auto answer = flag->wait_first();
    // Either value is accepted because the racing tasks set the flag in no fixed order. Only a
    // well-formed answer is required.
    EXPECT_TRUE(answer == "ok true" || answer == "ok false") << answer.value_or("none");
  }
  // The waits start only after every dispatch, so they overlap with tasks still queued on the
  // workers.
  for (auto& record : records) {
    auto answer = record->wait_first();
    EXPECT_TRUE(answer == "ok null" || answer == "ok \"connected /dev/ttyUSB0\"") << answer.value_or("none");
    std::lock_guard lock(record->mutex);
    EXPECT_EQ(record->answers.size(), 1u);
  }
  // Each of the 64 tasks and each of the 64 queries adds one to runs, which gives 128.
  EXPECT_EQ(bodies.runs, 2 * kTasks);
}

}  // namespace
}  // namespace korvi
