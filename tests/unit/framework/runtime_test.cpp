// The run time's pools under a burst: tasks pushed at once run side by side, as many at a
// time as the pool may have threads, so a burst takes about one task's time per round. Timed as
// a ratio against one task of the same run.
#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <latch>
#include <thread>

namespace korvi {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pushes n tasks that each wait for length, all at once; the time until every one has ended.
Clock::duration burst(void (*spawn)(Task), std::ptrdiff_t n, Clock::duration length) {
  std::latch done(n);
  const auto start = Clock::now();
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    spawn([&done, length] {
      std::this_thread::sleep_for(length);
      done.count_down();
    });
  }
  done.wait();
  return Clock::now() - start;
}

TEST(RunTime, ABurstPushedWhileOneThreadIdlesRunsSideBySide) {
  // Each burst is larger than the pool has threads before it: a pool that grows only when no
  // thread is idle sends it all to the one idle thread, whatever the number of processors.
  // The workers get twice their number, so even with all of them started the burst takes two
  // rounds.
  const auto workers = static_cast<std::ptrdiff_t>(runtime_worker_count());
  struct Case {
    const char* pool;
    void (*spawn)(Task);
    std::ptrdiff_t tasks;
    int rounds;  // tasks that one thread runs one after another when the pool grows as it should
  } cases[] = {
      {"blocking pool", spawn_blocking, 8, 1},
      {"workers", spawn_task, 2 * workers, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pool);
    // One task first: it leaves one thread of the pool idle, which the burst then wakes.
    const auto single = burst(c.spawn, 1, 200ms);
    std::this_thread::sleep_for(50ms);
    const auto all = burst(c.spawn, c.tasks, 200ms);
    const double ratio = std::chrono::duration<double>(all) / std::chrono::duration<double>(single);
    std::printf("%s: %td tasks of 200 ms took %.2f times one task\n", c.pool, c.tasks, ratio);
    EXPECT_LT(ratio, c.rounds + 1.0) << c.tasks << " tasks ran one after another";
  }
}

}  // namespace
}  // namespace korvi
