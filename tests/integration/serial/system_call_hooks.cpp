/*
 * Puts stat() and poll() in front of the C library's definitions and lets tests arm them through
 * two scoped classes whose state lives in file-level globals. Each definition looks up the next
 * one of its name with dlsym(RTLD_NEXT) on its first call and passes every call on. An armed
 * stat() of exactly the stored path runs the stored callback once, after the real call has
 * returned. An armed poll() replaces only an INT_MAX time-out, and counts each time it does.
 */
#include "system_call_hooks.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace korvi::test {
namespace {

template <typename Fn>
Fn next_definition(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) std::abort();  // nothing to stand in front of
  return reinterpret_cast<Fn>(found);
}

std::mutex stat_mutex;
std::optional<std::string> stat_path;
std::function<void()> stat_then;
std::atomic<bool> stat_ran{false};

std::atomic<int> poll_instead_ms{-1};
std::atomic<int> polls_shortened{0};

// The hook of the next stat() of path, taken out so that it runs once.
std::function<void()> take_stat_hook(const char* path) {
  std::lock_guard lock(stat_mutex);
  // Nothing armed, a null path or another path yields an empty function, so the caller runs
  // nothing; resetting stat_path makes later stats of the same path pass straight through.
  if (!stat_path || path == nullptr || *stat_path != path) return {};
  stat_path.reset();
  return std::move(stat_then);
}

}  // namespace

AfterNextStat::AfterNextStat(std::string path, std::function<void()> then) {
  std::lock_guard lock(stat_mutex);
  stat_path = std::move(path);
  stat_then = std::move(then);
  stat_ran = false;
}

AfterNextStat::~AfterNextStat() {
  std::lock_guard lock(stat_mutex);
  stat_path.reset();
  stat_then = {};
}

bool AfterNextStat::ran() const { return stat_ran; }

ShortenedLongestPolls::ShortenedLongestPolls(std::chrono::milliseconds instead) {
  polls_shortened = 0;
  poll_instead_ms = static_cast<int>(instead.count());
}

ShortenedLongestPolls::~ShortenedLongestPolls() { poll_instead_ms = -1; }

int ShortenedLongestPolls::count() const { return polls_shortened; }

}  // namespace korvi::test

// The definitions the program's own calls reach first; they pass on to the C library's.
extern "C" int stat(const char* path, struct stat* buf) noexcept {
  static const auto real = korvi::test::next_definition<int (*)(const char*, struct stat*)>("stat");
  const int result = real(path, buf);
  if (auto then = korvi::test::take_stat_hook(path)) {
    then();
    korvi::test::stat_ran = true;
  }
  return result;
}

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static const auto real = korvi::test::next_definition<int (*)(struct pollfd*, nfds_t, int)>("poll");
  // The disarmed value -1 lets every time-out through unchanged, as does any time-out other than
  // INT_MAX.
  const int instead = korvi::test::poll_instead_ms;
  if (timeout == INT_MAX && instead >= 0) {
    ++korvi::test::polls_shortened;
    return real(fds, count, instead);
  }
  return real(fds, count, timeout);
}
