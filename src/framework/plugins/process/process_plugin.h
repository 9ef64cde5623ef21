#pragma once
#include <memory>

#include "framework/plugin.h"

namespace korvi {

std::unique_ptr<Plugin> make_process_plugin();

}  // namespace korvi
