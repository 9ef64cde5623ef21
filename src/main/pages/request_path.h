#pragma once
// From a request address to the names and keys that the page table is searched by.
#include <array>
#include <string>
#include <string_view>

#include "framework/percent_encoding.h"

namespace korvi {

// The pages' origin; the "Access-Control-Allow-Origin" of every answer.
inline constexpr std::string_view kPagesOrigin = "korvi://localhost";

// The address's text after the pages' origin, cut before the first "?" or "#"; empty for the
// bare origin and for any address that is not under the origin.
std::string request_path(std::string_view uri);

// The name looked up for a request path: one trailing "/" removed, percent-decoded, read as
// UTF-8; "index.html" for the empty path, else the path without its leading "/".
std::string lookup_name(std::string_view path);

// The table key of a name: segments split at "/" and "\", empty and "." segments dropped,
// ".." kept as it is, joined by "/" after a leading "/".
std::string asset_key(std::string_view name);

// The page that answers every name that no file answers.
inline constexpr std::string_view kRootPageKey = "/index.html";

// The keys a lookup name is answered from, the first one found winning: the name, name + ".html",
// name + "/index.html" and, last, the root page.
std::array<std::string, 4> page_key_candidates(const std::string& name);

}  // namespace korvi
