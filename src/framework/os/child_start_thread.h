#pragma once
// The one thread that forks every child process.
#include <functional>
#include <optional>
#include <string>

namespace korvi::os {

// Runs job on the child-start thread and waits for it; the system's message when that thread
// cannot be started.
std::optional<std::string> run_on_child_start_thread(std::function<void()> job);

}  // namespace korvi::os
