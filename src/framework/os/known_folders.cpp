#include "framework/os/known_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "framework/os/real_path.h"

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

// Whether folder is inner or a folder above it, by their paths.
bool holds(const std::string& folder, const std::string& inner) {
  if (folder == "/" || folder == inner) return true;
  return inner.size() > folder.size() && inner.compare(0, folder.size(), folder) == 0 && inner[folder.size()] == '/';
}

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Whether real (a path with its links followed) is the home folder or a folder above it: by
// path, against home as written and as it really is, and by identity, against home and each
// folder above it, so that a second mount of home (or of a folder above) is seen through too.
bool holds_home(const std::string& real) {
  auto home_value = home_dir();
  if (!home_value) return false;
  const std::string home = plain_path(*home_value);
  const std::string real_home = real_path(home);
  if (holds(real, real_home) || holds(real, home)) return true;
  const auto id = file_id(real);
  if (!id) return false;
  for (std::string above = real_home;;) {
    if (file_id(above) == id) return true;
    const auto slash = above.rfind('/');
    if (slash == std::string::npos || above == "/") return false;
    above = slash == 0 ? "/" : above.substr(0, slash);
  }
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

std::optional<std::string> folder_of_its_own(const std::string& folder) {
  std::string real = real_path(folder);
  if (holds_home(real)) return std::nullopt;
  return real;
}

std::optional<std::string> xdg_user_dir(const std::string& name) {
  auto home_value = home_dir();
  if (!home_value) return std::nullopt;
  const std::string home = plain_path(*home_value);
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
    // xdg-user-dirs writes "$HOME/" for a folder the user turned off or deleted: such a value
    // stands for the conventional folder, as does any other that is no folder of its own.
    if (auto own = folder_of_its_own(value)) return own;
  }
  if (name == "DOWNLOAD") return home + "/Downloads";
  if (name == "DOCUMENTS") return home + "/Documents";
  if (name == "DESKTOP") return home + "/Desktop";
  return std::nullopt;
}

}  // namespace korvi::os
