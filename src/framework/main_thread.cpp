/*
 * Keeps one process-wide dispatcher under a mutex; post_to_main copies it, then dispatches outside
 * the lock, or runs the task inline when none is installed.
 */
#include "framework/main_thread.h"

#include <mutex>

namespace korvi {
namespace {
std::mutex g_dispatcher_mutex;
std::function<void(MainTask)> g_dispatcher;
}  // namespace

void post_to_main(MainTask task) {
  std::function<void(MainTask)> dispatcher;
  {
    std::lock_guard lock(g_dispatcher_mutex);
    // Copied so the lock is released before dispatching, letting a dispatcher post or be replaced
    // without deadlock.
    dispatcher = g_dispatcher;
  }
  if (dispatcher) {
    dispatcher(std::move(task));
  } else {
    task();
  }
}

void set_main_dispatcher(std::function<void(MainTask)> dispatcher) {
  std::lock_guard lock(g_dispatcher_mutex);
  g_dispatcher = std::move(dispatcher);
}

}  // namespace korvi
