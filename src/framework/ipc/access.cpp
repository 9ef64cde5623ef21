/*
 * Decides which grants let a command through. A denied grant matching the caller's origin ends the
 * check with no grants; otherwise an allowed grant must match both the origin and a web view or
 * window label.
 */
#include "framework/ipc/access.h"

#include <mutex>

#include "framework/framework_scripts.h"
#include "framework/ipc/glob.h"

namespace korvi {
namespace {

// Guards every access resolution; the set never changes, but decisions are taken one at a time.
std::mutex g_capability_lock;

// Local callers match only local grants. Remote callers match only remote grants that have a
// pattern matching their Origin.
bool matches_origin(const CommandGrant& grant, const OriginClass& origin) {
  if (origin.local) return grant.local;
  if (grant.local) return false;
  for (const auto& pattern : grant.remote_urls) {
    if (glob_match(pattern, origin.origin)) return true;
  }
  return false;
}

bool any_matches(const std::vector<std::string>& patterns, const std::string& label) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, label)) return true;
  }
  return false;
}

}  // namespace

OriginClass classify_origin(std::string_view origin, std::string_view own_origin) {
  // Any other origin, a local server on another port included, is a page we do not ship.
  return OriginClass{origin == own_origin, std::string(origin)};
}

AccessResult resolve_access(const CapabilitySet& set, const std::string& key, const Caller& caller) {
  std::lock_guard lock(g_capability_lock);
  AccessResult result;
  result.has_app_manifest = set.has_app_manifest;
  // Deny ignores window and web view labels: a matching origin alone blocks the command.
  if (auto denied = set.denied.find(key); denied != set.denied.end()) {
    for (const auto& grant : denied->second) {
      if (matches_origin(grant, caller.origin)) return result;
    }
  }
  auto allowed = set.allowed.find(key);
  if (allowed == set.allowed.end()) return result;
  std::vector<CommandGrant> grants;
  for (const auto& grant : allowed->second) {
    if (!matches_origin(grant, caller.origin)) continue;
    if (any_matches(grant.webviews, caller.webview_label) || any_matches(grant.windows, caller.window_label)) {
      grants.push_back(grant);
    }
  }
  if (!grants.empty()) result.grants = std::move(grants);
  return result;
}

bool needs_grant(std::string_view key, const OriginClass& origin, bool has_app_manifest) {
  // The channel-data command never needs a grant. Plugin commands always need one, and other
  // commands need one for remote callers or when an app manifest exists.
  if (key == kFetchChannelDataCommand) return false;
  return key.rfind("plugin:", 0) == 0 || !origin.local || has_app_manifest;
}

}  // namespace korvi
