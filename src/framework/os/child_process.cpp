#include "framework/os/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "framework/os/child_groups.h"
#include "framework/os/child_start_thread.h"

extern char** environ;

namespace korvi::os {
namespace {

std::string system_message(int error) { return std::strerror(error); }

// A pipe whose two ends are close-on-exec and never take 0, 1 or 2. A host started without
// standard streams would otherwise get pipe ends there, and putting the child's streams in
// place would then depend on how the C library treats a descriptor duplicated onto itself or
// onto the number of another pipe end.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end, int& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = errno;
    return false;
  }
  UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
  for (auto& end : ends) {
    if (end.get() > STDERR_FILENO) continue;
    int moved = fcntl(end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
      error = errno;
      return false;
    }
    end = UniqueFd(moved);
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return true;
}

// The host's environment with the added variables set (replacing a variable of the same name).
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : added) {
      if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env.push_back(std::move(text));
  }
  for (const auto& [name, value] : added) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (auto& t : texts) list.push_back(t.data());
  list.push_back(nullptr);
  return list;
}

// Runs in the new child, between the fork and the exec. The host's other threads may hold any
// lock at the fork, so only async-signal-safe calls are made here, on values made before it.
struct ChildStart {
  const char* program;
  char* const* argv;
  char* const* envp;
  int stdin_read, stdout_write, stderr_write;
  int report_write;  // gets the exec's errno if it fails; closed by a successful exec
  pid_t host;
  long max_fd;
};

[[noreturn]] void report_and_exit(const ChildStart& start, int error) {
  ssize_t ignored = ::write(start.report_write, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Closes the descriptors low to high; one by one where the kernel has no close_range.
void close_between(unsigned low, unsigned high, long max_fd) {
  if (low > high) return;
  if (close_range(low, high, 0) == 0) return;
  for (long fd = low; fd <= static_cast<long>(high) && fd < max_fd; ++fd) ::close(static_cast<int>(fd));
}

[[noreturn]] void become_child(const ChildStart& start) {
  // Every signal at its default; the mask that blocks them all until then is lifted last.
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  // The leader of a group of its own, so that what it starts can be ended with it. The host
  // sets it too, so neither side depends on which runs first.
  if (setpgid(0, 0) != 0) report_and_exit(start, errno);
  // The program ends with the host however the host ends, a SIGKILL or a crash included.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(start, errno);
  // A host that ended before the line above sends no signal any more: the child was handed to
  // another parent, so it ends here.
  if (getppid() != start.host) _exit(127);
  if (dup2(start.stdin_read, STDIN_FILENO) < 0 || dup2(start.stdout_write, STDOUT_FILENO) < 0 ||
      dup2(start.stderr_write, STDERR_FILENO) < 0) {
    report_and_exit(start, errno);
  }
  // Descriptors that libraries of the host opened without close-on-exec stay behind too.
  const auto report = static_cast<unsigned>(start.report_write);
  close_between(STDERR_FILENO + 1, report - 1, start.max_fd);
  close_between(report + 1, ~0u, start.max_fd);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(start.program, start.argv, start.envp);
  report_and_exit(start, errno);
}

using StartResult = Outcome<std::pair<std::shared_ptr<ChildProcess>, ChildPipes>>;

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

long read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

StartResult ChildProcess::start(const ChildSpec& spec) {
  std::optional<StartResult> result;
  if (auto error = run_on_child_start_thread([&] { result = start_here(spec); })) {
    return StartResult::fail(*error);
  }
  return std::move(*result);
}

StartResult ChildProcess::start_here(const ChildSpec& spec) {
  ChildPipes host;
  UniqueFd in_read, out_write, err_write, report_read, report_write;
  int error = 0;
  if (!make_pipe(in_read, host.stdin_write, error) || !make_pipe(host.stdout_read, out_write, error) ||
      !make_pipe(host.stderr_read, err_write, error) || !make_pipe(report_read, report_write, error)) {
    return StartResult::fail(system_message(error));
  }

  std::vector<std::string> argv_texts{spec.program};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = child_environment(spec.added_env);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);
  const ChildStart start{spec.program.c_str(), argv.data(), envp.data(), in_read.get(), out_write.get(),
                         err_write.get(), report_write.get(), getpid(), sysconf(_SC_OPEN_MAX)};

  const int group_place = reserve_child_group();
  if (group_place < 0) return StartResult::fail("too many programs running");

  // No handler of the host may run in the child before the child has reset them all.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid_t pid = fork();
  if (pid == 0) become_child(start);
  const int fork_error = errno;
  if (pid > 0) {
    // Fails only once the child has set it itself (it has run its program) or has ended.
    (void)setpgid(pid, pid);
    hold_child_group(group_place, pid);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    release_child_group(group_place, -1);
    return StartResult::fail(system_message(fork_error));
  }

  // The child's ends live on in the child only; the report pipe reaches its end at the exec.
  in_read.reset();
  out_write.reset();
  err_write.reset();
  report_write.reset();
  int exec_error = 0;
  long got;
  do {
    got = ::read(report_read.get(), &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  if (got == sizeof exec_error) {
    if (release_child_group(group_place, pid)) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    return StartResult::fail(system_message(exec_error));
  }
  std::shared_ptr<ChildProcess> child(new ChildProcess(pid, group_place));
  return StartResult::ok({std::move(child), std::move(host)});
}

ChildProcess::~ChildProcess() {
  if (ended_ && !reaped_) reap();
}

void ChildProcess::reap() {
  reaped_ = true;
  if (!release_child_group(group_place_, pid_)) return;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

ChildExit ChildProcess::wait() {
  // Wait without reaping: until the process is reaped, its id cannot be reused, so a kill()
  // under the lock always reaches this process and its group.
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);

  std::lock_guard lock(mutex_);
  ChildExit result;
  if (rc == 0 && info.si_code == CLD_EXITED) result.code = info.si_status;
  if (rc == 0 && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)) {
    result.signal = info.si_status;
    if (killed_ && *result.signal == SIGKILL) result.code = 1;
  }
  ended_ = result;
  // Someone else reaped it (the host ignoring SIGCHLD): how it ended is unknown, and its id
  // is no longer this group's.
  if (rc != 0) {
    reaped_ = true;
    release_child_group(group_place_, pid_);
  } else if (killed_) {
    // Its group was killed already; nothing is left to kill through its id.
    reap();
  }
  ended_cv_.notify_all();
  return result;
}

std::optional<std::string> ChildProcess::kill() {
  std::unique_lock lock(mutex_);
  if (reaped_) return std::nullopt;
  if (!killed_) {
    // The group first: it holds what the program started, even once the program itself has
    // ended (its id stays the group's while it is unreaped). The program may have left its
    // group, so it is killed by its own id too.
    (void)::kill(-pid_, SIGKILL);
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return system_message(errno);
    killed_ = true;
  }
  // A killed process is gone within moments; the bound only keeps a process stuck in the
  // kernel from holding up the host's exit.
  ended_cv_.wait_for(lock, std::chrono::seconds(2), [this] { return ended_.has_value(); });
  if (ended_ && !reaped_) reap();
  return std::nullopt;
}

std::optional<ChildExit> ChildProcess::exit_status() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace korvi::os
