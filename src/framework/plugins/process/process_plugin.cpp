#include "framework/plugins/process/process_plugin.h"

#include <climits>

#include "framework/app.h"
#include "framework/plugins/core/command_args.h"

namespace korvi {
namespace {

class ProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    if (command == "exit") {
      answer_with(request, [&] {
        std::int64_t code = optional_int_arg(command_args(request), "code").value_or(0);
        if (code < INT_MIN || code > INT_MAX) throw ArgumentError("invalid args `code`: expected a 32-bit integer");
        // The exit events run after this answer, once the road has returned to the loop.
        app.exit(static_cast<int>(code));
        return InvokeResponse::success(nullptr);
      });
      return true;
    }
    if (command == "restart") {
      // The exit events are handed out (the bridge program is stopped), then a new host
      // process starts with the same arguments.
      respond_to_page(request, InvokeResponse::success(nullptr));
      app.restart();
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace korvi
