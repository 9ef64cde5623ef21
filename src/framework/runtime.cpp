#include "framework/runtime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "framework/fatal.h"

namespace korvi {
namespace {

// A queue served by threads that are started on demand up to a limit. Idle threads of an
// elastic pool leave after a while, fixed ones stay.
class Pool {
 public:
  Pool(const char* name, std::size_t limit, bool elastic) : name_(name), limit_(limit), elastic_(elastic) {}

  void push(Task task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // A woken thread counts as idle until it has taken its task, so compare with the queue:
    // every queued task needs an idle thread of its own, or a new one.
    if (queue_.size() > idle_ && threads_ < limit_) {
      std::thread(&Pool::serve, this).detach();
      ++threads_;
      ++idle_;  // it takes a task as soon as it runs
    } else {
      ready_.notify_one();
    }
  }

  std::size_t limit() const { return limit_; }

 private:
  // idle_ counts this thread whenever it is not running a task.
  void serve() {
    set_current_thread_name(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
      bool woke = ready_.wait_for(lock, std::chrono::seconds(10), [&] { return !queue_.empty(); });
      if (!woke) {
        if (elastic_) {
          --idle_;
          --threads_;
          return;
        }
        continue;
      }
      --idle_;
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_guarded(task);
      lock.lock();
      ++idle_;
    }
  }

  const char* name_;
  std::size_t limit_;
  bool elastic_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
};

Pool& workers() {
  static Pool* pool = new Pool("korvi-worker",
                               std::max<std::size_t>(1, std::thread::hardware_concurrency()), false);
  return *pool;
}

Pool& blocking() {
  static Pool* pool = new Pool("korvi-blocking", blocking_pool_limit(), true);
  return *pool;
}

}  // namespace

void spawn_task(Task task) { workers().push(std::move(task)); }
void spawn_blocking(Task task) { blocking().push(std::move(task)); }
std::size_t runtime_worker_count() { return workers().limit(); }

}  // namespace korvi
