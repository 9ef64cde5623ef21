#pragma once
// Child processes with three pipes: started with nothing of the host but its environment and
// current folder, waited for on a thread of the caller's choice, killed at once with every
// process they started, and never left running after the host has ended.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/outcome.h"

namespace korvi::os {

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Reads up to size bytes; 0 at end of file, -1 on a read error (interruptions are retried).
long read_some(int fd, char* buffer, std::size_t size);

struct ChildSpec {
  std::string program;                                        // path of the program file
  std::vector<std::string> args;                              // argv[1..]
  std::vector<std::pair<std::string, std::string>> added_env; // for the child only
};

// How a child ended. A child ended by kill() counts as exit code 1, the code a forced
// termination carries for the program's callers.
struct ChildExit {
  std::optional<int> code;    // none when it was ended by a signal of someone else
  std::optional<int> signal;  // the signal that ended it, if any
};

// The host's ends of the child's standard input, output and error.
struct ChildPipes {
  UniqueFd stdin_write;
  UniqueFd stdout_read;
  UniqueFd stderr_read;
};

class ChildProcess {
 public:
  // Starts spec as a new process: no working folder of its own (it inherits the host's),
  // the host's environment plus spec.added_env, each standard stream a new pipe, every other
  // descriptor of the host closed, signals at their defaults, the leader of a process group of
  // its own. The system kills it (SIGKILL) when the host process ends, however it ends; an
  // internal fault of the host kills its whole group. Any thread may call this. Fails with the
  // system's message.
  static Outcome<std::pair<std::shared_ptr<ChildProcess>, ChildPipes>> start(const ChildSpec& spec);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  int pid() const { return pid_; }

  // Blocks until the process has ended and records how it ended. Called once, by one watching
  // thread; the lock is not held while waiting, so kill() never waits for it. The process stays
  // unreaped until kill() or the last reference: its id, which is its group's, is not reused
  // while the group may still be killed.
  ChildExit wait();

  // Terminates the process and every member of its group at once (SIGKILL; they get no request
  // to stop first) and waits briefly for its end to be recorded, so the program is gone when
  // this returns. A process that already ended counts as success, and what it left running in
  // its group is killed all the same. Returns the system's message on failure.
  std::optional<std::string> kill();

  // How the process ended, once wait() has recorded it.
  std::optional<ChildExit> exit_status() const;

 private:
  ChildProcess(int pid, int group_place) : pid_(pid), group_place_(group_place) {}
  // start() on the thread that lives as long as the process.
  static Outcome<std::pair<std::shared_ptr<ChildProcess>, ChildPipes>> start_here(const ChildSpec& spec);

  // Frees the group's place and reaps the ended process; under the lock or by the last owner.
  void reap();

  const int pid_;
  const int group_place_;  // the place of its group among those a fault kills
  mutable std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::optional<ChildExit> ended_;
  bool killed_ = false;
  bool reaped_ = false;
};

}  // namespace korvi::os
