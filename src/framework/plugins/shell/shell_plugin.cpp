#include "framework/plugins/shell/shell_plugin.h"

#include "framework/app.h"

namespace korvi {
namespace {

// The capability set grants no shell command, so none is offered: programs are started and
// stopped only by the host itself.
class ShellPlugin : public Plugin {
 public:
  std::string name() const override { return "shell"; }
  void initialize(App& app, const Json&) override { app.state().manage(std::make_shared<Shell>()); }
  bool invoke(App&, const std::string&, InvokeRequest&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}  // namespace korvi
