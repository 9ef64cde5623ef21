// The resources plugin: a page closes a host object it holds by its id.
#include "framework/app.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/core/core_plugins.h"

namespace korvi {
namespace {

class ResourcesPlugin : public Plugin {
 public:
  std::string name() const override { return "resources"; }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    if (command != "close") return false;
    answer_with(request, [&] {
      std::uint32_t rid = rid_arg(command_args(request));
      if (!app.resources(request.webview_label).close(rid)) {
        throw ArgumentError("resource id " + std::to_string(rid) + " is invalid");
      }
      return InvokeResponse::success(nullptr);
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_resources_plugin() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace korvi
