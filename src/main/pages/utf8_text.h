#pragma once
// Reading bytes as UTF-8 text the way a browser's decoder does.
#include <string>
#include <string_view>

namespace korvi {

// bytes with every invalid sequence (overlong forms, surrogates, values past U+10FFFF,
// stray or missing continuation bytes) replaced by U+FFFD, one per maximal bad subpart.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace korvi
