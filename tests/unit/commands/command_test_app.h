#pragma once
// An application without a window for the dispatcher's tests, and requests whose answers
// are recorded.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "serial/connection_state.h"

namespace korvi::testing {

class NoWindowBackend : public Backend {
 public:
  void prepare(App&) override {}
  int run(App&) override { return 0; }
  void quit(int) override {}
  std::vector<std::shared_ptr<Webview>> webviews() override { return {}; }
};

inline std::unique_ptr<App> make_command_test_app(std::shared_ptr<ConnectionState> state) {
  AppBuilder builder;
  builder.manage(std::move(state));
  builder.backend(std::make_unique<NoWindowBackend>());
  return builder.build(Context{});
}

// Every answer a request's channel was handed (the channel passes on only the first), with
// the thread that sent it.
struct RecordedAnswers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<InvokeResponse> answers;
  std::vector<std::thread::id> threads;

  // The answer as the page would see it: "ok <compact JSON>" or "error <text>".
  static std::string describe(const InvokeResponse& r) {
    const Json& value = std::get<Json>(r.value);
    return r.ok ? "ok " + value.dump() : "error " + value.get<std::string>();
  }

  // Waits for the first answer; the bound only keeps a broken build from hanging.
  std::optional<std::string> wait_first() {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !answers.empty(); })) return std::nullopt;
    return describe(answers.front());
  }
};

inline InvokeRequest make_request(std::string cmd, InvokeBody body, const std::shared_ptr<RecordedAnswers>& record) {
  InvokeRequest request;
  request.cmd = std::move(cmd);
  request.body = std::move(body);
  request.responder = std::make_shared<Responder>([record](InvokeResponse response) {
    std::lock_guard lock(record->mutex);
    record->answers.push_back(std::move(response));
    record->threads.push_back(std::this_thread::get_id());
    record->arrived.notify_all();
  });
  return request;
}

}  // namespace korvi::testing
