#pragma once
// The dialog plugin: native message boxes and file choosers for the pages, and the page
// script that makes window.alert one of its message boxes.
#include <memory>

#include "framework/plugin.h"

namespace korvi {

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace korvi
