#pragma once
// The plugins' permission catalogue: one manifest per plugin, with named permissions (each
// allows or denies commands and may carry a scope) and named sets of permissions.
#include "framework/json.h"

namespace korvi {

// {"<manifest>": {"plugin": "<plugin name>", "permissions": {"<name>": {"allow": [...],
// "deny": [...], "scope": {"allow": [...], "deny": [...]}}}, "sets": {"<name>": [...]}}}
// A set member is a permission or set of the same manifest, or "<manifest>:<name>".
Json permission_catalogue();

}  // namespace korvi
