#pragma once
// The framework's own plugins, added after the application's when it is built: app, event,
// image, menu, path, resources, tray, webview, window and the internal channel plugin.
#include <memory>
#include <vector>

#include "framework/plugin.h"

namespace korvi {

std::vector<std::unique_ptr<Plugin>> make_core_plugins();

std::unique_ptr<Plugin> make_app_plugin();
std::unique_ptr<Plugin> make_event_plugin();
std::unique_ptr<Plugin> make_image_plugin();
std::unique_ptr<Plugin> make_path_plugin();
std::unique_ptr<Plugin> make_resources_plugin();
std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_webview_plugin();
std::unique_ptr<Plugin> make_channel_plugin();
// A plugin whose every command of commands answers error_text (what this host lacks).
std::unique_ptr<Plugin> make_unavailable_plugin(std::string name, std::vector<std::string> commands,
                                                std::string error_text);

}  // namespace korvi
