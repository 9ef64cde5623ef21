/*
 * Resolves paths to canonical form even when their last parts don't exist yet, by making the
 * longest existing folder prefix canonical and appending the rest as normalized text; real_path_of
 * reads the system's name for a descriptor from /proc.
 */
#include "framework/os/real_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace korvi::os {
namespace {

std::optional<std::string> canonical_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace

std::string plain_path(const std::string& path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string real_path(const std::string& path) {
  if (auto canonical = canonical_path(path)) return *canonical;
  const std::string normal = plain_path(path);
  // Walk up to the nearest folder that exists and make that part canonical.
  std::string rest;
  std::string head = normal;
  while (true) {
    auto slash = head.rfind('/');
    // No slash is left, or only the root one, and nothing above was found: "/x" comes back as "/x"
    // as written, and a relative path comes back normalized.
    if (slash == std::string::npos || slash == 0) {
      if (slash == 0 && head.size() > 1) {
        rest = head.substr(1) + (rest.empty() ? "" : "/" + rest);
        return "/" + rest;
      }
      return normal;
    }
    rest = head.substr(slash + 1) + (rest.empty() ? "" : "/" + rest);
    head = head.substr(0, slash);
    // A root result is emptied before joining, so "/" plus "a/b" gives "/a/b", not "//a/b".
    if (auto canonical = canonical_path(head)) return (*canonical == "/" ? "" : *canonical) + "/" + rest;
  }
}

std::optional<std::string> real_path_of(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    if (n < 0) return std::nullopt;
    // readlink does not terminate its output and cuts it silently, so a result that fills the
    // whole buffer may be incomplete; only a shorter one is known to be whole.
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    out.resize(out.size() * 2);  // cut short: try again with room to spare
  }
}

}  // namespace korvi::os
