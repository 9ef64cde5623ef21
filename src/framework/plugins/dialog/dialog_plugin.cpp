#include "framework/plugins/dialog/dialog_plugin.h"

namespace korvi {
namespace {

// Registered under its name; its commands are not offered yet.
class PlaceholderDialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  bool invoke(App&, const std::string&, InvokeRequest&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<PlaceholderDialogPlugin>(); }

}  // namespace korvi
