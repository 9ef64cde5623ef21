#include "framework/plugins/opener/opener_plugin.h"

namespace korvi {
namespace {

// Registered under its name; its commands are not offered yet.
class PlaceholderOpenerPlugin : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  bool invoke(App&, const std::string&, InvokeRequest&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<PlaceholderOpenerPlugin>(); }

}  // namespace korvi
