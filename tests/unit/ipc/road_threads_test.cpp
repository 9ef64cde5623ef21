// Answers that come from workers of the run time while the road takes further requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "framework/ipc/command_road.h"
#include "framework/runtime.h"
#include "road/fake_host.h"

namespace korvi {
namespace {

// Each of 300 requests is answered from a spawned task that answers twice. The page callback must
// fire exactly once per request and carry that request's own body.
TEST(RoadThreads, EachRequestGetsItsOwnAnswerOnceFromAnyThread) {
  auto view = std::make_shared<testing::FakeWebview>("main", "main");
  auto app = testing::make_road_app({view}, {}, [](App&, InvokeRequest& request) {
    if (request.cmd != "later") return false;
    // The request is captured by copy because the task outlives the handler, which returns true
    // before any answer exists.
    spawn_task([request] {
      // Two answers race; the page must see exactly one.
      respond_to_page(request, InvokeResponse::success(std::get<Json>(request.body)));
      respond_to_page(request, InvokeResponse::error("second answer"));
    });
    return true;
  });

  constexpr int kRequests = 300;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> counts(kRequests, 0);
  std::vector<std::string> bodies(kRequests);
  int answered = 0;
  for (int i = 0; i < kRequests; ++i) {
    handle_command_request(*app, view, testing::command_request("later", "{\"n\":" + std::to_string(i) + "}"),
                           [&, i](HttpResponse response) {
                             // Callbacks arrive on worker threads, so every shared counter and
                             // body is written under the mutex.
                             std::lock_guard lock(mutex);
                             counts[i] += 1;
                             bodies[i].assign(response.body.begin(), response.body.end());
                             answered += 1;
                             done.notify_all();
                           });
  }
  std::unique_lock lock(mutex);
  // The predicate guards against spurious wakeups. The lock is still held afterwards, so the
  // checks below read the vectors without racing late callbacks.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return answered >= kRequests; }));
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(counts[i], 1) << i;
    EXPECT_EQ(bodies[i], "{\"n\":" + std::to_string(i) + "}") << i;
  }
}

}  // namespace
}  // namespace korvi
