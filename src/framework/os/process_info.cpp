/*
 * Keeps the program's arguments under a mutex, finds the running program file through
 * /proc/self/exe, and starts another program with posix_spawn and the current environment without
 * waiting for it. program_arguments returns an empty list until save_program_arguments has run.
 */
#include "framework/os/process_info.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

extern char** environ;

namespace korvi::os {
namespace {
std::mutex g_args_mutex;
std::vector<std::string> g_args;
}  // namespace

void save_program_arguments(int argc, char** argv) {
  std::lock_guard lock(g_args_mutex);
  // argv[0], the program name, is dropped; with argc 0 nothing is skipped and the list stays
  // empty.
  g_args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::vector<std::string> program_arguments() {
  std::lock_guard lock(g_args_mutex);
  // A copy, so no caller reads the vector while it is being replaced.
  return g_args;
}

std::optional<std::string> current_executable(std::string* error) {
  char buffer[PATH_MAX];
  // readlink writes no terminator; its returned length sizes the string.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> start_detached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so rc goes to strerror; the
  // child is not waited for.
  int rc = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::string(std::strerror(rc));
  return std::nullopt;
}

}  // namespace korvi::os
