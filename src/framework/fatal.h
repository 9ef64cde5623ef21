#pragma once
// Internal faults are fatal: the text goes to standard error and the process ends at once,
// with no clean-up, no further answer and no exit event.
#include <functional>
#include <string_view>

namespace korvi {

[[noreturn]] void fatal(std::string_view text);

// Runs fn; an exception that escapes it is a fatal fault.
void run_guarded(const std::function<void()>& fn);

// Names the calling thread for the stack-overflow report and, except on the main thread
// (whose system name is the process's), for debuggers and the system's thread lists.
void set_current_thread_name(const char* name);

// Installs the process-wide handlers: uncaught exceptions and std::terminate become fatal
// faults, and a stack overflow on any thread is reported with the thread's name, from an
// alternate signal stack of kOverflowReserve bytes.
void install_fault_handlers();

// Gives the calling thread its own alternate signal stack, so an overflow of its stack can
// still be reported. Threads started by the framework call it.
void prepare_thread_for_overflow_report();

constexpr std::size_t kOverflowReserve = 20480;

}  // namespace korvi
