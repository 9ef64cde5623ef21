#pragma once
// Reading the names in a folder.
#include <functional>
#include <string>
#include <string_view>

namespace korvi::os {

// Calls each with every entry name of folder ("." and ".." are not entries), in the order the
// system gives them. Returns 0, or the system's error number when the folder cannot be opened;
// an error while reading ends the listing quietly with what was read.
int list_folder(const std::string& folder, const std::function<void(std::string_view name)>& each);

}  // namespace korvi::os
