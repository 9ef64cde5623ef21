#pragma once
// Percent-encoding of address parts.
#include <string>
#include <string_view>

namespace korvi {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as it is.
// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) and the extra characters in keep
// becomes "%XY" with upper-case digits.
std::string percent_encode(std::string_view text, std::string_view keep = {});

}  // namespace korvi
