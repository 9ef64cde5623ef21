// The host's bridge supervision on the real framework with a scripted event loop instead of
// the window: the shell plugin, BridgeChild, setup_bridge and on_run_event as the host
// assembles them. The loop is ready at once, then takes one order per line of standard input:
//   exit     the application exits (the last window closed)
//   restart  the application restarts through the framework
//   vanish   the process ends at once without the exit event (an update installation)
//   fatal    an internal fault ends the process
//   env      writes "host-env: <KORVI_BRIDGE_EMBEDDED or (unset)>" to standard output
// The end of standard input counts as exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/fatal.h"
#include "framework/os/console_line.h"
#include "framework/os/process_info.h"
#include "framework/plugins/shell/shell_plugin.h"
#include "main/bridge/bridge.h"

namespace {

class ScriptedLoop : public korvi::Backend {
 public:
  void prepare(korvi::App&) override {}
  int run(korvi::App& app) override {
    if (auto error = app.run_setup_hook()) korvi::fatal("Failed to setup app: " + *error);
    app.emit(korvi::run_event::Ready{});
    std::string order;
    while (!quit_ && std::getline(std::cin, order)) {
      if (order == "exit") {
        app.exit_now(std::nullopt);
      } else if (order == "restart") {
        app.restart();
      } else if (order == "vanish") {
        std::fflush(nullptr);
        std::_Exit(0);
      } else if (order == "fatal") {
        korvi::fatal("test fault");
      } else if (order == "env") {
        const char* value = std::getenv("KORVI_BRIDGE_EMBEDDED");
        korvi::os::write_console_line(STDOUT_FILENO, std::string("host-env: ") + (value ? value : "(unset)"));
      }
    }
    if (!quit_) app.exit_now(std::nullopt);
    return code_;
  }
  void quit(int code) override {
    quit_ = true;
    code_ = code;
  }
  std::vector<std::shared_ptr<korvi::Webview>> webviews() override { return {}; }

 private:
  bool quit_ = false;
  int code_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  korvi::os::save_program_arguments(argc, argv);
  korvi::set_current_thread_name("main");
  korvi::install_fault_handlers();

  korvi::AppBuilder builder;
  builder.plugin(korvi::make_shell_plugin());
  builder.manage(std::make_shared<korvi::BridgeChild>());
  builder.setup(korvi::setup_bridge);
  builder.backend(std::make_unique<ScriptedLoop>());
  auto app = builder.build(korvi::Context{});
  int code = app->run(korvi::on_run_event);
  std::fflush(nullptr);
  std::_Exit(code);
}
