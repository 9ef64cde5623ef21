#include "framework/plugins/fs/fs_plugin.h"

namespace korvi {
namespace {

// Registered under its name; its commands are not offered yet.
class PlaceholderFsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }
  bool invoke(App&, const std::string&, InvokeRequest&) override { return false; }
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<PlaceholderFsPlugin>(); }

}  // namespace korvi
