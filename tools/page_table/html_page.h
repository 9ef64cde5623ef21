#pragma once
// What the page-table builder does to one HTML file.
#include <string>
#include <string_view>
#include <vector>

#include "page_references.h"

namespace korvi::page_table {

struct HtmlPage {
  std::string text;                 // the page as stored: every style element has the nonce placeholder
  std::vector<std::string> scripts; // inline script texts, in document order
  bool has_placeholders = false;    // at least one style element got the placeholder
  PageReferences references;        // what the page loads: scripts, style sheets, icons, images, media
};

// Tokenizes the page (valid UTF-8) with a real HTML parser. Throws BuildFailure (naming file) when the page
// cannot be parsed or already holds a placeholder word.
HtmlPage prepare_html_page(std::string_view text, const std::string& file);

}  // namespace korvi::page_table
