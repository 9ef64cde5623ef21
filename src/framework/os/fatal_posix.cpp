// Fatal faults and the stack-overflow report on POSIX systems.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "framework/fatal.h"
#include "framework/os/child_groups.h"

namespace korvi {
namespace {

// Per-thread facts the signal handler may read without allocating.
thread_local char t_name[16] = "unnamed";
thread_local std::uintptr_t t_stack_low = 0;   // lowest usable address of the thread's stack
thread_local std::uintptr_t t_guard_size = 0;

void write_stderr(const char* text, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, len);
    if (n <= 0) return;  // nowhere to report to: end anyway
    text += n;
    len -= static_cast<std::size_t>(n);
  }
}

void record_stack_bounds() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  std::size_t size = 0;
  std::size_t guard = 0;
  pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_getguardsize(&attr, &guard);
  pthread_attr_destroy(&attr);
  t_stack_low = reinterpret_cast<std::uintptr_t>(addr);
  // The main thread's stack grows on demand and has no pthread guard; one page below its
  // lowest address still tells an overflow from a stray pointer.
  t_guard_size = guard ? guard : static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
}

void on_segv(int sig, siginfo_t* info, void*) {
  auto fault = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (t_stack_low != 0 && fault < t_stack_low + t_guard_size && fault + t_guard_size * 16 >= t_stack_low) {
    const char head[] = "thread '";
    const char tail[] = "' overflowed its stack\nfatal error: stack overflow\n";
    write_stderr(head, sizeof head - 1);
    write_stderr(t_name, std::strlen(t_name));
    write_stderr(tail, sizeof tail - 1);
    os::kill_held_child_groups();
    std::_Exit(134);
  }
  // Not an overflow: let the default action report the fault, once the children are gone.
  os::kill_held_child_groups();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void fatal(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  write_stderr(line.data(), line.size());
  // Only the children themselves get the system's death signal; what they started would live on.
  os::kill_held_child_groups();
  std::_Exit(101);
}

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    fatal(std::string("thread '") + t_name + "' failed: " + e.what());
  } catch (...) {
    fatal(std::string("thread '") + t_name + "' failed: unknown exception");
  }
}

void set_current_thread_name(const char* name) {
  std::strncpy(t_name, name, sizeof t_name - 1);
  t_name[sizeof t_name - 1] = '\0';
  // The main thread's system name is the process's name (ps, pgrep, task managers) and the
  // name every later thread inherits: it keeps the program's name, the report keeps its own.
  if (gettid() != getpid()) prctl(PR_SET_NAME, t_name, 0, 0, 0);
  prepare_thread_for_overflow_report();
}

void prepare_thread_for_overflow_report() {
  thread_local bool prepared = false;
  if (prepared) return;
  prepared = true;
  record_stack_bounds();
  // The alternate stack lives as long as the thread; threads of this program are few.
  void* stack = mmap(nullptr, kOverflowReserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = kOverflowReserve;
  sigaltstack(&ss, nullptr);
}

void install_fault_handlers() {
  std::set_terminate([] {
    std::string text = "fatal error: terminate called";
    if (auto e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        text = std::string("thread '") + t_name + "' failed: " + ex.what();
      } catch (...) {
        text = std::string("thread '") + t_name + "' failed: unknown exception";
      }
    }
    fatal(text);
  });
  struct sigaction sa{};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace korvi
