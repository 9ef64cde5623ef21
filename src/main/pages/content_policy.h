#pragma once
// The content-security policy of one HTML page: the configured directives plus the page's
// nonces and script hashes.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/pages/page_table.h"

namespace korvi {

// Directive name -> sources, in the order the names first appeared.
using DirectiveMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Splits a policy text at ";"; each trimmed piece is split at spaces into the name and its
// sources. A later directive with a name already seen replaces the earlier one's sources.
DirectiveMap parse_policy(std::string_view text);

// "name src src; name src": the header text of a directive map.
std::string render_policy(const DirectiveMap& directives);

// Replaces every occurrence of placeholder in page, left to right, by its own fresh nonce
// (8 random bytes as an unsigned 64-bit little-endian number, in decimal). Unless nothing was
// replaced and hashes is empty, the directive gains "'self'" (when missing), one "'nonce-N'"
// per replaced occurrence and then the hash texts.
void insert_nonces(std::string& page, std::string_view placeholder, std::string_view directive,
                   const std::vector<CspHash>& hashes, DirectiveMap& directives);

// A fresh nonce number as decimal text.
std::string make_nonce();

}  // namespace korvi
