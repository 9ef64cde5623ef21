#pragma once
// Companion programs: programs installed beside the host, started with three pipes and
// watched until they end.
#include <memory>
#include <optional>
#include <string>

#include "framework/os/child_process.h"
#include "framework/outcome.h"
#include "framework/plugins/shell/command_events.h"

namespace korvi {

// The handle of a started companion program: a shared reference to the process (and, once it
// has ended, its recorded exit) plus the host's write end of its standard input. Dropping the
// handle does not stop the program: it only closes that pipe and drops the reference.
class CommandChild {
 public:
  CommandChild(std::shared_ptr<os::ChildProcess> process, os::UniqueFd stdin_pipe)
      : process_(std::move(process)), stdin_(std::move(stdin_pipe)) {}
  CommandChild(CommandChild&&) noexcept = default;
  CommandChild& operator=(CommandChild&&) noexcept = default;

  int pid() const { return process_->pid(); }
  std::optional<os::ChildExit> exit_status() const { return process_->exit_status(); }

 private:
  friend std::optional<std::string> kill_sidecar(CommandChild child);
  std::shared_ptr<os::ChildProcess> process_;
  os::UniqueFd stdin_;
};

// A start command: the program, no arguments, the host's current folder and environment.
class SidecarCommand {
 public:
  explicit SidecarCommand(std::string program) { spec_.program = std::move(program); }
  // Adds a variable to the child's environment only.
  SidecarCommand& env(std::string name, std::string value) {
    spec_.added_env.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  const os::ChildSpec& spec() const { return spec_; }

 private:
  os::ChildSpec spec_;
};

struct SpawnedSidecar {
  CommandChild child;
  CommandEventReceiver events;
};

// The path of the companion program name beside the program file executable; fails with
// "current executable path has no parent" when that path has no folder.
Outcome<std::string> sidecar_path(const std::string& executable, const std::string& name);

// A start command for name beside the host's own program file. The file is not looked at yet.
Outcome<SidecarCommand> resolve_sidecar(const std::string& name);

// Starts the command. Afterwards two threads read the program's output and error line by line
// until their end and post each line, and a third waits for the program, records its exit and,
// once both readers are done, posts Terminated. Fails with the system's message.
Outcome<SpawnedSidecar> spawn_sidecar(const SidecarCommand& command);

// Terminates the program at once (one that already ended counts as success), then closes its
// standard input and drops the handle. Returns the system's message on failure.
std::optional<std::string> kill_sidecar(CommandChild child);

}  // namespace korvi
