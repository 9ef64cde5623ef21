#pragma once
// What the page-table builder does to one HTML file.
#include <string>
#include <string_view>
#include <vector>

namespace korvi::page_table {

struct HtmlPage {
  std::string text;                 // the page as stored: every style element has the nonce placeholder
  std::vector<std::string> scripts; // inline script texts, in document order
};

// Tokenizes the page with a real HTML parser. Throws BuildFailure (naming file) when the page
// cannot be parsed or already holds a placeholder word.
HtmlPage prepare_html_page(std::string_view text, const std::string& file);

}  // namespace korvi::page_table
