#include "framework/plugins/updater/updater_plugin.h"

namespace korvi {
namespace {

// Registered under its name; its commands are not offered yet.
class PlaceholderUpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  bool invoke(App&, const std::string&, InvokeRequest&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<PlaceholderUpdaterPlugin>(); }

}  // namespace korvi
