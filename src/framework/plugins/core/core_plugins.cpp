/*
 * Builds the framework's own plugin list in a fixed order, and provides a plugin that only
 * recognizes a given list of command names and answers each with one fixed error text. Menu and
 * tray are built that way, so their known commands fail with a message while unknown names fall
 * through as not found.
 */
#include "framework/plugins/core/core_plugins.h"

#include <algorithm>

#include "framework/plugins/core/command_args.h"

namespace korvi {
namespace {

// Knowing the command names lets a listed command answer error_, while any other name returns
// false so the road reports it as not found.
class UnavailablePlugin : public Plugin {
 public:
  UnavailablePlugin(std::string name, std::vector<std::string> commands, std::string error)
      : name_(std::move(name)), commands_(std::move(commands)), error_(std::move(error)) {}
  std::string name() const override { return name_; }
  bool invoke(App&, const std::string& command, InvokeRequest& request) override {
    if (std::find(commands_.begin(), commands_.end(), command) == commands_.end()) return false;
    respond_to_page(request, InvokeResponse::error(error_));
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string> commands_;
  std::string error_;
};

}  // namespace

std::unique_ptr<Plugin> make_unavailable_plugin(std::string name, std::vector<std::string> commands,
                                                std::string error_text) {
  return std::make_unique<UnavailablePlugin>(std::move(name), std::move(commands), std::move(error_text));
}

std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(make_path_plugin());
  out.push_back(make_event_plugin());
  out.push_back(make_window_plugin());
  out.push_back(make_webview_plugin());
  out.push_back(make_app_plugin());
  out.push_back(make_resources_plugin());
  // These lists hold the command names pages may send for menus and trays, so each one gets this
  // host's error instead of "not found".
  out.push_back(make_unavailable_plugin(
      "menu",
      {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
       "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
       "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"},
      "this host has no menus"));
  out.push_back(make_unavailable_plugin(
      "tray",
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
       "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
      "this host has no tray icon"));
  out.push_back(make_image_plugin());
  out.push_back(make_channel_plugin());
  return out;
}

}  // namespace korvi
