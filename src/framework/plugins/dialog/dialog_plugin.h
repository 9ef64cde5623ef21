#pragma once
#include <memory>

#include "framework/plugin.h"

namespace korvi {

std::unique_ptr<Plugin> make_dialog_plugin();

}  // namespace korvi
