#include "framework/os/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace korvi::os {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::string base_dir(const char* variable, const char* fallback) {
  // Relative values are invalid for the XDG variables and are ignored.
  if (auto v = env(variable); v && (*v)[0] == '/') return *v;
  if (auto home = home_dir()) return *home + "/" + fallback;
  return {};
}

// path with "." and ".." taken out as written and no trailing "/"; links are not followed.
std::string plain_path(const std::string& path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Where a folder really is: links followed when it exists; as written (plain) when it does not,
// since a later write is resolved before it is matched against it.
std::string real_folder(const std::string& path) {
  std::string plain = plain_path(path);
  std::error_code ec;
  auto canonical = std::filesystem::canonical(plain, ec);
  return ec ? plain : canonical.string();
}

// Whether folder is inner or a folder above it.
bool holds(const std::string& folder, const std::string& inner) {
  if (folder == "/" || folder == inner) return true;
  return inner.size() > folder.size() && inner.compare(0, folder.size(), folder) == 0 && inner[folder.size()] == '/';
}

}  // namespace

std::optional<std::string> home_dir() {
  // A relative $HOME would make every folder under it relative, and every check that
  // compares those folders with absolute paths fail: it is taken from the current folder.
  if (auto h = env("HOME")) {
    if ((*h)[0] == '/') return h;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*h, ec).lexically_normal();
    if (!absolute.has_filename()) absolute = absolute.parent_path();  // "dir/" or "."
    if (!ec) return absolute.string();
  }
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

std::string xdg_data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }
std::string xdg_cache_home() { return base_dir("XDG_CACHE_HOME", ".cache"); }

std::optional<std::string> xdg_user_dir(const std::string& name) {
  auto home_value = home_dir();
  if (!home_value) return std::nullopt;
  const std::string home = plain_path(*home_value);
  const std::string real_home = real_folder(home);
  std::string config = base_dir("XDG_CONFIG_HOME", ".config");
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_" + name + "_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') continue;
    value = real_folder(value);
    // xdg-user-dirs writes "$HOME/" for a folder the user turned off or deleted. Such a folder,
    // and any folder above home (the root too), is no folder of its own: scopes built on it
    // would reach every file in home. It is judged by where it really is, so a link or another
    // spelling of home cannot pass for a folder of its own.
    if (holds(value, real_home) || holds(value, home)) continue;
    return value;
  }
  if (name == "DOWNLOAD") return home + "/Downloads";
  if (name == "DOCUMENTS") return home + "/Documents";
  if (name == "DESKTOP") return home + "/Desktop";
  return std::nullopt;
}

}  // namespace korvi::os
