#pragma once
// The shell plugin: registered for its companion-program facility, which the host reaches
// through the managed state Shell. It offers the pages no command.
#include <memory>
#include <optional>
#include <string>

#include "framework/plugin.h"
#include "framework/plugins/shell/sidecar.h"

namespace korvi {

// The shell plugin's state, managed by the plugin when the application is built.
class Shell {
 public:
  Outcome<SidecarCommand> sidecar(const std::string& name) const { return resolve_sidecar(name); }
  Outcome<SpawnedSidecar> spawn_sidecar(const SidecarCommand& command) const { return korvi::spawn_sidecar(command); }
  std::optional<std::string> kill_sidecar(CommandChild child) const { return korvi::kill_sidecar(std::move(child)); }
};

std::unique_ptr<Plugin> make_shell_plugin();

}  // namespace korvi
