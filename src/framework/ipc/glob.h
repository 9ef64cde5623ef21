#pragma once
// Glob patterns over window labels, file paths and addresses: "*" (any run), "?" (one
// character), "[...]" / "[!...]" (a class), and "**" as a whole path component (any number of
// components). A malformed class is matched literally.
#include <string>
#include <string_view>

namespace korvi {

struct GlobOptions {
  bool case_sensitive = true;
  // "*", "?" and classes never match "/" (file paths).
  bool require_literal_separator = false;
  // A "." at the start of a name matches only a literal ".".
  bool require_literal_leading_dot = false;
};

// The options for file paths: no crossing of "/", leading dots free, and letter case kept
// apart, since the file systems here hold "Downloads" and "downloads" as two folders.
inline constexpr GlobOptions kPathGlobOptions{true, true, false};

bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options = {});

// text with every glob metacharacter made literal, so a folder path can be put into a pattern.
std::string glob_escape(std::string_view text);

}  // namespace korvi
