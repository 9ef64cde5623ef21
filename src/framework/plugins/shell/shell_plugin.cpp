#include "framework/plugins/shell/shell_plugin.h"

namespace korvi {
namespace {

// Registered under its name; its commands are not offered yet.
class PlaceholderShellPlugin : public Plugin {
 public:
  std::string name() const override { return "shell"; }
  bool invoke(App&, const std::string&, InvokeRequest&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<PlaceholderShellPlugin>(); }

}  // namespace korvi
