#include "main/main_entry.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "framework/app.h"
#include "framework/fatal.h"
#include "framework/framework_scripts.h"
#include "framework/ipc/capabilities.h"
#include "framework/os/ending_signals.h"
#include "framework/os/thread.h"
#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/fs/fs_plugin.h"
#include "framework/plugins/opener/opener_plugin.h"
#include "framework/plugins/process/process_plugin.h"
#include "framework/plugins/shell/shell_plugin.h"
#include "framework/plugins/updater/updater_plugin.h"
#include "main/bridge/bridge.h"
#include "main/commands/invoke_handler.h"
#include "main/configuration.h"
#include "main/pages/page_server.h"
#include "main/run_key.h"
#include "serial/connection_state.h"

#ifdef KORVI_DEV_SERVER
extern const char korvi_script_policy_violations[];
#endif

namespace korvi {

Context build_context() {
  Context c;
  c.config = built_in_config();
  c.package = package_info();
  c.default_icon = default_window_icon();
  c.capabilities = std::make_shared<const CapabilitySet>(resolve_capability_set());
  c.assets = make_page_server(c.config, embedded_page_table());
#ifdef KORVI_DIAGNOSTIC_HOOKS
  c.test_hooks = true;
#endif
#ifdef KORVI_DEV_SERVER
  c.development = true;
  c.development_script = korvi_script_policy_violations;
#endif
  return c;
}

namespace {

#ifdef KORVI_DIAGNOSTIC_HOOKS
// Test builds: KORVI_E2E_SIGNAL_DURING_UPDATE ("prepared", "hidden" or "launched") sends the host
// SIGTERM at that step of the update hand-over.
UpdaterHooks updater_hooks() {
  UpdaterHooks hooks;
  const char* at = std::getenv("KORVI_E2E_SIGNAL_DURING_UPDATE");
  if (!at || !*at) return hooks;
  hooks.reached = [step = std::string(at)](HandOverStep reached) {
    static const char* const names[] = {"prepared", "hidden", "launched"};
    if (step != names[static_cast<int>(reached)]) return false;
    ::kill(::getpid(), SIGTERM);
    return true;
  };
  return hooks;
}
#else
UpdaterHooks updater_hooks() { return {}; }
#endif

}  // namespace

void main_entry() {
  // 1. The per-run key and the command script that carries it.
  const std::string key = make_run_key();
  std::string script = fill_command_script(command_script_template(), message_encoding_function(), "linux",
                                           kFetchChannelDataCommand, key);

  // 2.-4. The builder, the six plugins in order, the managed state and the handlers.
  AppBuilder builder;
  builder.command_script(std::move(script)).invoke_key(key);
  builder.plugin(make_shell_plugin())
      .plugin(make_updater_plugin(updater_hooks()))
      .plugin(make_process_plugin())
      .plugin(make_opener_plugin())
      .plugin(make_dialog_plugin())
      .plugin(make_fs_plugin());
  builder.manage(std::make_shared<BridgeChild>());
  builder.setup(setup_bridge);
  builder.manage(std::make_shared<ConnectionState>());
  builder.invoke_handler(invoke_handler);

  // 5. The context, on a thread with an 8 MiB stack.
  std::optional<Context> context;
  if (!os::run_on_thread_with_stack(8 * 1024 * 1024, "context", [&] { context = build_context(); })) {
    fatal("unable to create thread with 8MiB stack");
  }

  // 6. Building.
  std::unique_ptr<App> app;
  try {
    app = builder.build(std::move(*context));
  } catch (const BuildError& e) {
    fatal(std::string("error while building the application: ") + e.what());
  }

  // 7. The event loop; the process ends with its exit code.
#ifdef KORVI_DIAGNOSTIC_HOOKS
  // Test builds tell the tests which run events the callback saw.
  int code = app->run([](App& a, const RunEvent& event) {
    on_run_event(a, event);
    static const char* const names[] = {"ready", "exit-requested", "exit", "window"};
    std::printf("[test] run event: %s\n", names[event.index()]);
    std::fflush(stdout);
  });
#else
  int code = app->run(on_run_event);
#endif
  // Nothing is left to clean up; ending here keeps GTK's and WebKit's threads out of the way.
  std::fflush(nullptr);
  if (auto signal = app->exit_signal()) os::end_by_signal(*signal);
  std::_Exit(code);
}

}  // namespace korvi
