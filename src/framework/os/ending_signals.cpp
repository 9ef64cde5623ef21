#include "framework/os/ending_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>

namespace korvi::os {

bool signal_ignored(int signal) {
  struct sigaction current{};
  return sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
         current.sa_handler == SIG_IGN;
}

void end_by_signal(int signal) {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // Not reached for these signals; the shell's code for an end by a signal otherwise.
  std::_Exit(128 + signal);
}

}  // namespace korvi::os
