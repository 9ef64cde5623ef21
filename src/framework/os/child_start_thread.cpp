#include "framework/os/child_start_thread.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/fatal.h"

namespace korvi::os {
namespace {

// The kernel sends a child's death signal when the thread that forked it ends, not when the
// process does. So every child is forked by this one thread, which waits for work until the
// process ends: a caller on a thread that ends early (a worker of the async run time retires
// its idle threads) cannot take its child down with it.
class StartingThread {
 public:
  // Never destroyed: its thread may wait on it until the very end of the process.
  static StartingThread& instance() {
    static auto* starter = new StartingThread;
    return *starter;
  }

  std::optional<std::string> run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      if (!started_) {
        try {
          std::thread([this] { loop(); }).detach();
        } catch (const std::system_error& e) {
          return std::string("cannot start the thread that starts programs: ") + e.what();
        }
        started_ = true;
      }
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    done.get();
    return std::nullopt;
  }

 private:
  StartingThread() = default;

  void loop() {
    set_current_thread_name("child-start");
    prepare_thread_for_overflow_report();
    for (;;) {
      std::packaged_task<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> queue_;
  bool started_ = false;
};

}  // namespace

std::optional<std::string> run_on_child_start_thread(std::function<void()> job) {
  return StartingThread::instance().run(std::move(job));
}

}  // namespace korvi::os
