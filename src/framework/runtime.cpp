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
    if (idle_ == 0 && threads_ < limit_) {
      ++threads_;
      std::thread(&Pool::serve, this).detach();
    } else {
      ready_.notify_one();
    }
  }

  std::size_t limit() const { return limit_; }

 private:
  void serve() {
    set_current_thread_name(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool woke = ready_.wait_for(lock, std::chrono::seconds(10), [&] { return !queue_.empty(); });
      --idle_;
      if (!woke) {
        if (elastic_) {
          --threads_;
          return;
        }
        continue;
      }
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_guarded(task);
      lock.lock();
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
