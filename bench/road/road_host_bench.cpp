// The host's share of one command round trip, step by step, without the window: reading the
// request's parts, the access resolution, the whole road for a command that does nothing, and
// against it the road's cheapest answer (a method it refuses at its first step), in
// nanoseconds per request. The window's round trip (road_bench.py) is about 300-400 us.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "framework/ipc/access.h"
#include "framework/ipc/capabilities.h"
#include "framework/ipc/command_request.h"
#include "framework/ipc/command_road.h"
#include "road/fake_host.h"

namespace {
using Clock = std::chrono::steady_clock;

// The best of several rounds, in nanoseconds per call.
double ns_per_call(const std::function<void()>& fn, int calls = 20000, int rounds = 7) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) fn();
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls);
  }
  return best;
}

}  // namespace

int main() {
  using namespace korvi;
  auto view = std::make_shared<testing::FakeWebview>("main", "main");
  auto app = testing::make_road_app({view}, {});
  const HttpRequest command = testing::command_request("plugin%3Aapp%7Csupports_multiple_windows");
  HttpRequest refused = command;
  refused.method = "PUT";
  const auto set = app->context().capabilities;
  const Caller caller{"main", "main", classify_origin("korvi://localhost")};

  std::size_t answers = 0;
  auto count = [&answers](HttpResponse) { ++answers; };
  double parse = ns_per_call([&] { (void)parse_command_request(command); });
  double access = ns_per_call([&] { (void)resolve_access(*set, "plugin:app|supports_multiple_windows", caller); });
  double road = ns_per_call([&] { handle_command_request(*app, view, command, count); });
  double bare = ns_per_call([&] { handle_command_request(*app, view, refused, count); });
  std::printf("road on the host, per request (without the web view's own work):\n");
  std::printf("  reading the request's parts   %8.0f ns\n", parse);
  std::printf("  access resolution             %8.0f ns\n", access);
  std::printf("  the whole road for a command  %8.0f ns (key, access, routing, the command, the answer)\n", road);
  std::printf("  a refused method (baseline)   %8.0f ns\n", bare);
  std::printf("  the command's extra           %8.0f ns\n", road - bare);
  return answers > 0 ? 0 : 1;
}
