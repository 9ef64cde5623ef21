// The framework's internal channel plugin. Channel messages reach the page through its
// callbacks directly; fetch hands over data a channel left waiting under its id.
#include "framework/framework_scripts.h"
#include "framework/plugins/core/channel_data.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/core/core_plugins.h"

namespace korvi {
namespace {

class ChannelPlugin : public Plugin {
 public:
  std::string name() const override {
    std::string_view key = kFetchChannelDataCommand;  // "plugin:<name>|fetch"
    key.remove_prefix(std::string_view("plugin:").size());
    return std::string(key.substr(0, key.find('|')));
  }

  bool invoke(App&, const std::string& command, InvokeRequest& request) override {
    if (command != "fetch") return false;
    answer_with(request, [&] {
      auto id_text = find_header(request.headers, "Korvi-Channel-Id");
      if (!id_text) throw ArgumentError("missing Korvi-Channel-Id header");
      auto data = take_channel_data(*id_text);
      if (!data) throw ArgumentError("no data is waiting for channel " + *id_text);
      return std::move(*data);
    });
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_channel_plugin() { return std::make_unique<ChannelPlugin>(); }

}  // namespace korvi
