#pragma once
// The access check: which grants of the capability set let a command through for a caller.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc/capability_set.h"

namespace korvi {

// The pages' own origin (a development build has its development server's instead); only
// requests from exactly the own origin are local.
inline constexpr std::string_view kPagesOrigin = "korvi://localhost";

struct OriginClass {
  bool local = false;
  std::string origin;  // the Origin as sent, for matching remote grants
};

OriginClass classify_origin(std::string_view origin, std::string_view own_origin = kPagesOrigin);

struct Caller {
  std::string window_label;
  std::string webview_label;
  OriginClass origin;
};

struct AccessResult {
  std::optional<std::vector<CommandGrant>> grants;  // nothing: no grant matched
  bool has_app_manifest = false;
};

// Resolves key for caller under the capability set's lock (held for this call only).
AccessResult resolve_access(const CapabilitySet& set, const std::string& key, const Caller& caller);

// Whether a request for key from origin may run only with a grant.
bool needs_grant(std::string_view key, const OriginClass& origin, bool has_app_manifest);

}  // namespace korvi
