#pragma once
// A thread with a chosen stack size, run to its end.
#include <cstddef>
#include <functional>

namespace korvi::os {

// Runs fn on a new thread named name with a stack of stack_size bytes and waits for it.
// Returns false when the thread cannot be started (fn has then not run).
bool run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> fn);

}  // namespace korvi::os
