#pragma once
// Supervision of the bridge program: started when the application is ready, killed at exit.
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"

namespace korvi {

struct BridgeChild {
  std::mutex mutex;
  // The running bridge program's handle; filled once by setup_bridge, emptied at exit.
  std::optional<int> child;
};

std::optional<std::string> setup_bridge(App& app);
void on_run_event(App& app, const RunEvent& event);

}  // namespace korvi
