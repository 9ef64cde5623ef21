// The run time's pools under a burst: tasks pushed at once run side by side, as many at a
// time as the pool may have threads, so a burst takes about one task's time per round. Timed as
// a ratio against one task of the same run.
#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <string>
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

// The threads of this process now, the main thread and the pools' included; with a name, only
// those that have taken that name.
std::size_t process_threads(const char* name = nullptr) {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    if (name) std::getline(std::ifstream(task.path() / "comm"), comm);
    if (!name || comm == name) ++n;
  }
  return n;
}

TEST(RunTime, ABurstNeverStartsMoreThreadsThanThePoolMayHave) {
  // Tasks that hold their thread until the gate opens, more than twice as many as the pool may
  // have threads: a pool without a limit starts a thread for every one of them. A pool starts
  // its threads while the tasks are pushed, so the count right after the pushes is the whole
  // count of the burst.
  struct Case {
    const char* pool;
    const char* thread_name;
    void (*spawn)(Task);
    std::size_t limit;
  } cases[] = {
      {"workers", "korvi-worker", spawn_task, runtime_worker_count()},
      {"blocking pool", "korvi-blocking", spawn_blocking, blocking_pool_limit()},
  };
  // A thread that the program's run-time support starts with the first new thread (the thread
  // sanitizer's own) is there before anything is counted.
  std::thread([] {}).join();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pool);
    const std::size_t tasks = 2 * c.limit + 1;
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::latch done(static_cast<std::ptrdiff_t>(tasks));
    // Threads the pool started before (idle now, and named long since) count against its limit.
    const std::size_t had = process_threads(c.thread_name);
    const std::size_t before = process_threads();
    for (std::size_t i = 0; i < tasks; ++i) {
      c.spawn([&] {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
        lock.unlock();
        done.count_down();
      });
    }
    const std::size_t during = process_threads();
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
    done.wait();  // every task ran: those past the limit waited in line
    std::printf("%s: %zu held tasks started %zu threads beside %zu (limit %zu)\n", c.pool, tasks, during - before, had,
                c.limit);
    EXPECT_LE(had + (during - before), c.limit) << "the pool started a thread for each task";
  }
}

}  // namespace
}  // namespace korvi
