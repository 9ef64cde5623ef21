/*
 * Resolves the folders pages name into paths on this system, from XDG variables and user-dirs
 * entries, the home folder, TMPDIR and the executable's folder. base_directory matches a page's
 * "baseDir" against kFolders by number or exact name, then resolves that entry's variable through
 * path_variable. Application folders add the configured identifier under their XDG base.
 * scope_folder also follows links, and it refuses a user folder that is the home folder or one
 * above it.
 */
#include "framework/plugins/fs/base_directory.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "framework/config.h"
#include "framework/os/known_folders.h"
#include "framework/os/process_info.h"
#include "framework/os/real_path.h"

namespace korvi {
namespace {

// Ties a page-side enumeration number and name to the variable that path_variable resolves.
struct Folder {
  int number;            // the page-side enumeration
  const char* name;      // its name there
  const char* variable;  // the scope variable
};

// Numbered as the page-side enumeration; the web application sends these numbers.
constexpr std::array<Folder, 23> kFolders{{
    {1, "Audio", "AUDIO"},         {2, "Cache", "CACHE"},
    {3, "Config", "CONFIG"},       {4, "Data", "DATA"},
    {5, "LocalData", "LOCALDATA"}, {6, "Document", "DOCUMENT"},
    {7, "Download", "DOWNLOAD"},   {8, "Picture", "PICTURE"},
    {9, "Public", "PUBLIC"},       {10, "Video", "VIDEO"},
    {11, "Resource", "RESOURCE"},  {12, "Temp", "TEMP"},
    {13, "AppConfig", "APPCONFIG"}, {14, "AppData", "APPDATA"},
    {15, "AppLocalData", "APPLOCALDATA"}, {16, "AppCache", "APPCACHE"},
    {17, "AppLog", "APPLOG"},      {18, "Desktop", "DESKTOP"},
    {19, "Executable", "EXE"},     {20, "Font", "FONT"},
    {21, "Home", "HOME"},          {22, "Runtime", "RUNTIME"},
    {23, "Template", "TEMPLATE"},
}};

// A set, non-empty environment variable wins; an empty value counts as unset and gives the
// fallback.
std::optional<std::string> env_or(const char* name, const std::optional<std::string>& fallback) {
  const char* v = std::getenv(name);
  if (v && *v) return std::string(v);
  return fallback;
}

// The name in user-dirs.dirs of a user folder's variable; null for the other variables.
const char* user_dir_name(const std::string& variable) {
  // Maps a scope variable to its user-dirs name where the two differ, such as DOCUMENT to
  // DOCUMENTS and AUDIO to MUSIC.
  static constexpr std::array<std::pair<const char*, const char*>, 8> kUserDirs{{
      {"DOWNLOAD", "DOWNLOAD"},
      {"DOCUMENT", "DOCUMENTS"},
      {"DESKTOP", "DESKTOP"},
      {"AUDIO", "MUSIC"},
      {"PICTURE", "PICTURES"},
      {"VIDEO", "VIDEOS"},
      {"PUBLIC", "PUBLICSHARE"},
      {"TEMPLATE", "TEMPLATES"},
  }};
  for (const auto& [var, user_dir] : kUserDirs) {
    if (variable == var) return user_dir;
  }
  return nullptr;
}

// Appends rest directly, so rest must start with "/". Without a home folder there is no result.
std::optional<std::string> under_home(const char* rest) {
  auto home = os::home_dir();
  if (!home) return std::nullopt;
  return *home + rest;
}

std::optional<std::string> non_empty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace

std::optional<std::string> path_variable(const std::string& name, const AppConfig& config) {
  const std::string& id = config.identifier;
  // User folders are checked first and resolved by their user-dirs name.
  if (auto user_dir = user_dir_name(name)) return os::xdg_user_dir(user_dir);
  if (name == "HOME") return os::home_dir();
  if (name == "CACHE") return non_empty(os::xdg_cache_home());
  // DATA and LOCALDATA both resolve to the XDG data home.
  if (name == "DATA" || name == "LOCALDATA") return non_empty(os::xdg_data_home());
  // XDG_CONFIG_HOME, or else "~/.config", without the app identifier.
  if (name == "CONFIG") return env_or("XDG_CONFIG_HOME", under_home("/.config"));
  if (name == "APPDATA" || name == "APPLOCALDATA") {
    auto d = non_empty(os::xdg_data_home());
    // Data home "/home/u/.local/share" with identifier "com.x" gives "/home/u/.local/share/com.x".
    // An empty data home gives nothing instead of a path at the root.
    return d ? std::optional(*d + "/" + id) : std::nullopt;
  }
  if (name == "APPCACHE") {
    auto d = non_empty(os::xdg_cache_home());
    return d ? std::optional(*d + "/" + id) : std::nullopt;
  }
  if (name == "APPCONFIG") {
    auto d = env_or("XDG_CONFIG_HOME", under_home("/.config"));
    return d ? std::optional(*d + "/" + id) : std::nullopt;
  }
  if (name == "APPLOG") {
    auto d = non_empty(os::xdg_data_home());
    return d ? std::optional(*d + "/" + id + "/logs") : std::nullopt;
  }
  // TMPDIR, or "/tmp" when it is unset or empty.
  if (name == "TEMP") return env_or("TMPDIR", std::string("/tmp"));
  // No fallback: an unset XDG_RUNTIME_DIR means no folder.
  if (name == "RUNTIME") return env_or("XDG_RUNTIME_DIR", std::nullopt);
  if (name == "FONT") {
    auto d = non_empty(os::xdg_data_home());
    return d ? std::optional(*d + "/fonts") : std::nullopt;
  }
  if (name == "EXE" || name == "RESOURCE") {
    auto exe = os::current_executable();
    if (!exe) return std::nullopt;
    // EXE and RESOURCE both give the executable's folder: "/opt/app/bin/app" gives "/opt/app/bin".
    return exe->substr(0, exe->rfind('/'));
  }
  return std::nullopt;
}

std::optional<std::string> scope_folder(const std::string& name, const AppConfig& config) {
  auto folder = path_variable(name, config);
  if (!folder) return std::nullopt;
  // A scope on a user folder that is home, or above it, would reach every file in home.
  if (user_dir_name(name)) return os::folder_of_its_own(*folder);
  // Folders other than user folders are only resolved to their real path, with links followed.
  return os::real_path(*folder);
}

// Takes the first entry whose number or case-sensitive name matches. Both 12 and "Temp" give TEMP;
// a non-integer number such as 12.5 matches nothing.
std::optional<std::string> base_directory(const Json& value, const AppConfig& config) {
  for (const auto& f : kFolders) {
    bool named = (value.is_number_integer() && value.get<std::int64_t>() == f.number) ||
                 (value.is_string() && value.get<std::string>() == f.name);
    if (named) return path_variable(f.variable, config);
  }
  return std::nullopt;
}

}  // namespace korvi
