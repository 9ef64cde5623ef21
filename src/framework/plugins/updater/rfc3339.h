#pragma once
// RFC 3339 timestamps ("2026-03-01T09:30:00Z", "2026-03-01T18:30:00.25+09:00").
#include <string>
#include <string_view>

#include "framework/outcome.h"

namespace korvi::updater {

// Reads text as an RFC 3339 date-time and writes it again in the canonical form: upper-case
// "T", fractional seconds without trailing zeros, "Z" for a zero offset. The error is the
// reason the text is not RFC 3339.
Outcome<std::string> normalize_rfc3339(std::string_view text);

}  // namespace korvi::updater
