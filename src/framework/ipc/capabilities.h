#pragma once
// Resolving the built-in capability set from the plugins' permission catalogue.
#include "framework/ipc/capability_set.h"

namespace korvi {

CapabilitySet resolve_capability_set();

}  // namespace korvi
