#pragma once
// Path text as written, without touching the file system.
#include <string>

namespace korvi {

// "." and ".." taken out and repeated "/" folded; "." for an empty result.
std::string lexically_normal(const std::string& path);

}  // namespace korvi
