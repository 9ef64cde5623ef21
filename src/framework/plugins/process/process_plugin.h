#pragma once
// The process plugin: the pages end the host with an exit code, or restart it.
#include <memory>

#include "framework/plugin.h"

namespace korvi {

std::unique_ptr<Plugin> make_process_plugin();

}  // namespace korvi
