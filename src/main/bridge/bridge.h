#pragma once
// Supervision of the bridge program: started when the application is ready, killed at exit.
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/plugins/shell/sidecar.h"

namespace korvi {

struct BridgeChild {
  std::mutex mutex;
  // The running bridge program's handle; filled once by setup_bridge, emptied at exit.
  std::optional<CommandChild> child;
};

// The setup hook: starts the bridge program and keeps its handle. Never fails start-up.
std::optional<std::string> setup_bridge(App& app);
// The run-event callback: kills the bridge program on the exit event.
void on_run_event(App& app, const RunEvent& event);

}  // namespace korvi
