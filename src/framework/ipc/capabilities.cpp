#include "framework/ipc/capabilities.h"

namespace korvi {

// No plugin command is granted yet.
CapabilitySet resolve_capability_set() { return {}; }

}  // namespace korvi
