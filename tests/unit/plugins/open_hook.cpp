#include "open_hook.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace korvi::test {
namespace {

std::mutex hook_mutex;
std::optional<std::string> hook_folder;
std::function<void()> hook_then;
std::atomic<bool> hook_ran{false};

// The hook when path is its folder or below it, taken out so that it runs once.
std::function<void()> take_hook(const char* path) {
  std::lock_guard lock(hook_mutex);
  if (!hook_folder || path == nullptr) return {};
  const std::string p = path;
  if (p != *hook_folder && p.rfind(*hook_folder + "/", 0) != 0) return {};
  hook_folder.reset();
  return std::move(hook_then);
}

}  // namespace

BeforeNextOpenBelow::BeforeNextOpenBelow(std::string folder, std::function<void()> then) {
  std::lock_guard lock(hook_mutex);
  hook_folder = std::move(folder);
  hook_then = std::move(then);
  hook_ran = false;
}

BeforeNextOpenBelow::~BeforeNextOpenBelow() {
  std::lock_guard lock(hook_mutex);
  hook_folder.reset();
  hook_then = {};
}

bool BeforeNextOpenBelow::ran() const { return hook_ran; }

}  // namespace korvi::test

// The definition the program's own calls reach first; it passes on to the C library's.
extern "C" int open(const char* path, int flags, ...) {
  static const auto real = [] {
    void* found = dlsym(RTLD_NEXT, "open");
    if (found == nullptr) std::abort();  // nothing to stand in front of
    return reinterpret_cast<int (*)(const char*, int, ...)>(found);
  }();
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (auto then = korvi::test::take_hook(path)) {
    then();
    korvi::test::hook_ran = true;
  }
  return real(path, flags, mode);
}
