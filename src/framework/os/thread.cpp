/*
 * Runs a function on a new pthread with a chosen stack size and blocks until it ends, passing the
 * name and the function in a Start record.
 */
#include "framework/os/thread.h"

#include <pthread.h>

#include "framework/fatal.h"

namespace korvi::os {
namespace {

struct Start {
  const char* name;
  std::function<void()> fn;
};

void* thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  set_current_thread_name(start->name);
  run_guarded(start->fn);
  return nullptr;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> fn) {
  Start start{name, std::move(fn)};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  bool ok = pthread_attr_setstacksize(&attr, stack_size) == 0 && pthread_create(&thread, &attr, thread_main, &start) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  // Joining before returning keeps start, which lives on this stack, alive for the whole thread.
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace korvi::os
