#pragma once
// The content-security-policy hash of a script's text.
#include <string>
#include <string_view>

namespace korvi::page_table {

// "'sha256-" + standard Base64 (with padding) of the SHA-256 of text with every CR LF pair
// replaced by LF + "'".
std::string csp_sha256(std::string_view text);

}  // namespace korvi::page_table
