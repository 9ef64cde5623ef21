// The app plugin: the program's name, version and identifier, and listeners for its events.
#include "framework/app.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/core/core_plugins.h"

namespace korvi {
namespace {

// The version of this framework layer, as pages may ask for it.
constexpr const char* kFrameworkVersion = "1.0.0";

class AppPlugin : public Plugin {
 public:
  std::string name() const override { return "app"; }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    const AppConfig& config = app.config();
    if (command == "name") return answer(request, config.product_name);
    if (command == "version") return answer(request, config.version);
    if (command == "identifier") return answer(request, config.identifier);
    if (command == "framework_version") return answer(request, kFrameworkVersion);
    if (command == "bundle_type") return answer(request, nullptr);  // not run from an installer's bundle
    if (command == "supports_multiple_windows") return answer(request, true);
    // App-level events (such as a back button) do not occur on this platform; listeners are
    // accepted and never called.
    if (command == "register_listener" || command == "remove_listener") {
      answer_with(request, [&] {
        (void)string_arg(command_args(request), "event");
        return InvokeResponse::success(nullptr);
      });
      return true;
    }
    return false;
  }

 private:
  static bool answer(const InvokeRequest& request, Json value) {
    respond_to_page(request, InvokeResponse::success(std::move(value)));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

}  // namespace korvi
