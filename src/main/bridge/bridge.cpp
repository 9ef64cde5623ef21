#include "main/bridge/bridge.h"

namespace korvi {

// The bridge program is not started yet.
std::optional<std::string> setup_bridge(App&) { return std::nullopt; }

void on_run_event(App&, const RunEvent&) {}

}  // namespace korvi
