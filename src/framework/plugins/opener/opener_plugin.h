#pragma once
// The opener plugin: addresses and files handed to the user's default programs, within the
// "url" scope of the capability set; also the page script that sends outside links there.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/plugin.h"

namespace korvi {

// Opens one address; the failure's text, or nothing.
using UriLauncher = std::function<std::optional<std::string>(const std::string& uri)>;

std::unique_ptr<Plugin> make_opener_plugin();
std::unique_ptr<Plugin> make_opener_plugin(UriLauncher launcher);

}  // namespace korvi
