#pragma once
// Resolving the built-in capability set from the plugins' permission catalogue.
#include <optional>
#include <string>
#include <vector>

#include "framework/ipc/capability_set.h"

namespace korvi {

// One permission or set of a capability, by "<manifest>:<name>", with a scope of its own.
struct CapabilityEntry {
  std::string identifier;
  std::optional<PermissionScope> scope;
};

// A capability: the entries it grants to local pages of the listed windows.
struct Capability {
  std::vector<std::string> windows;
  std::vector<CapabilityEntry> entries;
};

// The program's one capability: what the pages of the window "main" may call.
Capability main_capability();

// Resolves capabilities against catalogue into grants and scopes; throws std::logic_error
// when an entry names no permission of the catalogue.
CapabilitySet resolve_capabilities(const std::vector<Capability>& capabilities, const Json& catalogue);

// The built-in set: main_capability() resolved against the permission catalogue.
CapabilitySet resolve_capability_set();

}  // namespace korvi
