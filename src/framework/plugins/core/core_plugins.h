#pragma once
// The framework's own plugins, added after the application's when it is built.
#include <memory>
#include <vector>

#include "framework/plugin.h"

namespace korvi {

std::vector<std::unique_ptr<Plugin>> make_core_plugins();

}  // namespace korvi
