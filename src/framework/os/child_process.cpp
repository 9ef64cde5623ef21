#include "framework/os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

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

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int error = 0;
  bool have_actions = false;
  bool have_attr = false;

  SpawnSetup(const UniqueFd& in_read, const UniqueFd& out_write, const UniqueFd& err_write) {
    if ((error = posix_spawn_file_actions_init(&actions)) != 0) return;
    have_actions = true;
    if ((error = posix_spawnattr_init(&attr)) != 0) return;
    have_attr = true;
    if ((error = posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO)) != 0) return;
    if ((error = posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO)) != 0) return;
    if ((error = posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO)) != 0) return;
    // Descriptors that libraries of the host opened without close-on-exec stay behind too.
    if ((error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1)) != 0) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if ((error = posix_spawnattr_setsigmask(&attr, &none)) != 0) return;
    if ((error = posix_spawnattr_setsigdefault(&attr, &all)) != 0) return;
    error = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    if (have_attr) posix_spawnattr_destroy(&attr);
    if (have_actions) posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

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

Outcome<std::pair<std::shared_ptr<ChildProcess>, ChildPipes>> ChildProcess::start(const ChildSpec& spec) {
  using Result = Outcome<std::pair<std::shared_ptr<ChildProcess>, ChildPipes>>;
  ChildPipes host;
  UniqueFd in_read, out_write, err_write;
  int error = 0;
  if (!make_pipe(in_read, host.stdin_write, error) || !make_pipe(host.stdout_read, out_write, error) ||
      !make_pipe(host.stderr_read, err_write, error)) {
    return Result::fail(system_message(error));
  }

  SpawnSetup setup(in_read, out_write, err_write);
  if (setup.error != 0) return Result::fail(system_message(setup.error));

  std::vector<std::string> argv_texts{spec.program};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = child_environment(spec.added_env);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  pid_t pid = 0;
  // posix_spawn reports a program that is missing or cannot be run with the exec's error.
  int rc = posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return Result::fail(system_message(rc));
  // The child's ends live on in the child only; in_read, out_write and err_write close here.
  std::shared_ptr<ChildProcess> child(new ChildProcess(pid));
  return Result::ok({std::move(child), std::move(host)});
}

ChildExit ChildProcess::wait() {
  // Wait without reaping: until the process is reaped below, its id cannot be reused, so a
  // kill() under the lock always reaches this process.
  siginfo_t info{};
  int rc;
  do {
    rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);

  std::lock_guard lock(mutex_);
  ChildExit result;
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == pid_) {
    if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
      if (killed_ && *result.signal == SIGKILL) result.code = 1;
    }
  }
  // Otherwise someone else reaped it (the host ignoring SIGCHLD): it ended, how is unknown.
  ended_ = result;
  ended_cv_.notify_all();
  return result;
}

std::optional<std::string> ChildProcess::kill() {
  std::unique_lock lock(mutex_);
  if (ended_) return std::nullopt;
  if (!killed_) {
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return system_message(errno);
    killed_ = true;
  }
  // A killed process is gone within moments; the bound only keeps a process stuck in the
  // kernel from holding up the host's exit.
  ended_cv_.wait_for(lock, std::chrono::seconds(2), [this] { return ended_.has_value(); });
  return std::nullopt;
}

std::optional<ChildExit> ChildProcess::exit_status() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace korvi::os
