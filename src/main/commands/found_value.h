#pragma once
// How an argument value that failed to convert is told in the error text.
#include <string>

#include "framework/json.h"

namespace korvi {

// "null", "boolean `true`", "integer `-1`", "floating point `9600.0`", "string \"a\\\"b\"",
// "sequence" or "map".
std::string describe_found_value(const Json& value);

// The shortest decimal digits that read back as value, written without an exponent; an
// integral value keeps ".0" (9600.0, 0.0001, 18446744073709552000.0).
std::string float_text(double value);

// text in double quotes, with backslash escapes for double quotes, backslashes and control
// characters (\n, \r, \t, \0, others as \u{1b}).
std::string quoted_text(const std::string& text);

}  // namespace korvi
