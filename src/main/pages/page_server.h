#pragma once
// Serving the embedded pages to the web view.
#include <memory>

#include "framework/context.h"

namespace korvi {

std::shared_ptr<const AssetServer> make_page_server(const AppConfig& config);

}  // namespace korvi
