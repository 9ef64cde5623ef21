/*
 * Decides whether a file command may use a path by gathering "path" glob patterns from the
 * capability set's global "fs" scope and from the command scopes named by the call's grants, then
 * matching them against the tested path. A match in any deny pattern refuses the path, even if
 * something else would allow it. Otherwise a matching allow pattern, or a pattern the user's
 * dialog choices added to FsRuntimeScope, admits it. FsRuntimeScope guards its patterns with a
 * mutex.
 */
#include "framework/plugins/fs/fs_scope.h"

#include "framework/config.h"
#include "framework/ipc/glob.h"
#include "framework/os/real_path.h"
#include "framework/plugins/fs/base_directory.h"

namespace korvi {
namespace {

// A scope pattern with its leading variable replaced; nothing when the variable has no folder.
std::optional<std::string> expand_pattern(const std::string& pattern, const AppConfig& config) {
  if (pattern.empty() || pattern[0] != '$') return pattern;
  std::size_t end = 1;
  while (end < pattern.size() && pattern[end] != '/') ++end;
  auto folder = scope_folder(pattern.substr(1, end - 1), config);
  // An unknown variable drops only this pattern; any_match goes on to the next one.
  if (!folder) return std::nullopt;
  // The folder is escaped so that glob characters in its name match literally. Only the tail stays
  // a pattern.
  return glob_escape(*folder) + pattern.substr(end);
}

void collect(const PermissionScope& scope, std::vector<std::string>& allow, std::vector<std::string>& deny) {
  auto take = [](const std::vector<Json>& values, std::vector<std::string>& to) {
    for (const auto& v : values) {
      // Entries that are not objects with a string "path" are skipped without error.
      if (v.is_object() && v.contains("path") && v["path"].is_string()) to.push_back(v["path"].get<std::string>());
    }
  };
  take(scope.allow, allow);
  take(scope.deny, deny);
}

bool any_match(const std::vector<std::string>& patterns, const std::string& path, const AppConfig& config) {
  for (const auto& p : patterns) {
    auto expanded = expand_pattern(p, config);
    if (expanded && glob_match(*expanded, path, kPathGlobOptions)) return true;
  }
  return false;
}

}  // namespace

void FsRuntimeScope::allow_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  // The path is made canonical and escaped, so it matches exactly the form that path_under_test
  // gives the tested path.
  patterns_.push_back(glob_escape(path_under_test(path)));
}

void FsRuntimeScope::allow_directory(const std::string& path) {
  // This is computed before locking, so the lock covers only the vector.
  std::string base = glob_escape(path_under_test(path));
  std::lock_guard lock(mutex_);
  patterns_.push_back(base);
  patterns_.push_back(base + "/**");
}

bool FsRuntimeScope::allows(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const auto& p : patterns_) {
    if (glob_match(p, path, kPathGlobOptions)) return true;
  }
  return false;
}

std::string path_under_test(const std::string& path) { return os::real_path(path); }

bool path_allowed(const std::string& tested, const std::vector<CommandGrant>& grants, const CapabilitySet& set,
                  const FsRuntimeScope* runtime, const AppConfig& config) {
  std::vector<std::string> allow, deny;
  if (auto global = set.global_scopes.find("fs"); global != set.global_scopes.end()) collect(global->second, allow, deny);
  for (const auto& grant : grants) {
    if (!grant.scope_id) continue;
    if (auto scope = set.command_scopes.find(*grant.scope_id); scope != set.command_scopes.end()) {
      collect(scope->second, allow, deny);
    }
  }
  // Deny is checked first so that it outranks both scope allows and dialog choices.
  if (any_match(deny, tested, config)) return false;
  // runtime may be null, and then only scope patterns count.
  return any_match(allow, tested, config) || (runtime && runtime->allows(tested));
}

}  // namespace korvi
