#include "framework/plugins/core/core_plugins.h"

namespace korvi {

std::vector<std::unique_ptr<Plugin>> make_core_plugins() { return {}; }

}  // namespace korvi
