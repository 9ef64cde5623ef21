#pragma once
// UTF-8 checks for texts that come from the file system, which stores bytes, not text.
#include <string>
#include <string_view>

namespace korvi {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// bytes with every ill-formed sequence replaced by U+FFFD, one per maximal ill-formed part,
// so that any file name can be answered as a JSON string.
std::string lossy_utf8(std::string_view bytes);

}  // namespace korvi
