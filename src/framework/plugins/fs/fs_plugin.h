#pragma once
// The file-system plugin: files and folders for the pages, each path bounded by the
// capability set's scopes ("forbidden path: " otherwise).
#include <memory>

#include "framework/plugin.h"

namespace korvi {

std::unique_ptr<Plugin> make_fs_plugin();

}  // namespace korvi
