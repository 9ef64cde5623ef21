#include "main/bridge/bridge.h"

#include <unistd.h>

#include <variant>

#include "framework/os/console_line.h"
#include "framework/plugins/shell/shell_plugin.h"

namespace korvi {
namespace {

constexpr const char* kBridgeProgram = "korvi-bridge";
constexpr const char* kEmbeddedVariable = "KORVI_BRIDGE_EMBEDDED";

}  // namespace

std::optional<std::string> setup_bridge(App& app) {
  auto shell = app.managed_state<Shell>();
  auto command = shell->sidecar(kBridgeProgram);
  if (!command.is_ok()) {
    os::write_console_line(STDERR_FILENO, "[KorviBridge] sidecar 로드 실패: " + command.error());
    return std::nullopt;
  }
  command.value().env(kEmbeddedVariable, "1");
  auto spawned = shell->spawn_sidecar(command.value());
  if (!spawned.is_ok()) {
    os::write_console_line(STDERR_FILENO, "[KorviBridge] sidecar 기동 실패: " + spawned.error());
    return std::nullopt;
  }
  // Written as soon as the process exists; the program opens its socket in its own time.
  os::write_console_line(STDOUT_FILENO, "[KorviBridge] 내장 브릿지 sidecar 기동됨 (ws://localhost:8765)");
  {
    auto bridge = app.managed_state<BridgeChild>();
    std::lock_guard lock(bridge->mutex);
    bridge->child = std::move(spawned.value().child);
  }
  // The program's output and its end are of no interest to the host.
  spawned.value().events.release();
  return std::nullopt;
}

void on_run_event(App& app, const RunEvent& event) {
  if (!std::holds_alternative<run_event::Exit>(event)) return;
  auto bridge = app.managed_state<BridgeChild>();
  std::lock_guard lock(bridge->mutex);
  std::optional<CommandChild> child = std::move(bridge->child);
  bridge->child.reset();
  if (!child) return;
  // A failed kill is not retried; the exit line is written all the same.
  (void)kill_sidecar(std::move(*child));
  os::write_console_line(STDOUT_FILENO, "[KorviBridge] 앱 종료 — 내장 브릿지 종료됨");
}

}  // namespace korvi
