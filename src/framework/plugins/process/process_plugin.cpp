#include "framework/plugins/process/process_plugin.h"

namespace korvi {
namespace {

// Registered under its name; its commands are not offered yet.
class PlaceholderProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }
  bool invoke(App&, const std::string&, InvokeRequest&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<PlaceholderProcessPlugin>(); }

}  // namespace korvi
