#include "html_page.h"

#include <gumbo.h>

#include <algorithm>
#include <memory>

#include "build_failure.h"
#include "main/pages/nonce_placeholders.h"

namespace korvi::page_table {
namespace {

struct Edit {
  std::size_t at;
  std::size_t remove;
  std::string insert;
};

struct Walk {
  std::string_view source;
  const std::string& file;
  std::vector<Edit> edits;
  std::vector<std::string> scripts;

  std::size_t offset_of(const GumboStringPiece& piece) const {
    return static_cast<std::size_t>(piece.data - source.data());
  }

  void fail(const std::string& what) const { throw BuildFailure(file + ": " + what); }

  static const GumboAttribute* attribute(const GumboElement& e, const char* name) {
    return gumbo_get_attribute(&e.attributes, name);
  }

  void style_element(const GumboElement& e) {
    if (e.original_tag.length == 0) return;  // implied by the parser, not in the text
    const std::string value = std::string("\"") + kStyleNoncePlaceholder + "\"";
    if (const GumboAttribute* nonce = attribute(e, "nonce")) {
      // A bare "nonce" has no value of its own: the parser points its value at the name.
      const bool bare = nonce->original_value.data <= nonce->original_name.data;
      if (!bare && nonce->original_value.length > 0) {
        edits.push_back({offset_of(nonce->original_value), nonce->original_value.length, value});
      } else {
        edits.push_back({offset_of(nonce->original_name) + nonce->original_name.length, 0, "=" + value});
      }
      return;
    }
    const std::size_t start = offset_of(e.original_tag);
    const std::size_t end = start + e.original_tag.length;
    if (end == 0 || end > source.size() || source[end - 1] != '>') fail("a style tag is not closed");
    edits.push_back({end - 1, 0, " nonce=" + value});
  }

  void script_element(const GumboNode& node) {
    const GumboElement& e = node.v.element;
    if (e.original_tag.length == 0 || attribute(e, "src")) return;
    std::string text;
    for (unsigned i = 0; i < e.children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(e.children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
        text += child->v.text.text;
      }
    }
    if (!text.empty()) scripts.push_back(std::move(text));
  }

  void visit(const GumboNode& root) {
    // An explicit stack: deeply nested pages must not exhaust the builder's stack.
    std::vector<const GumboNode*> stack{&root};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT) {
        continue;
      }
      const GumboVector* children = nullptr;
      if (node->type == GUMBO_NODE_DOCUMENT) {
        children = &node->v.document.children;
      } else {
        const GumboElement& e = node->v.element;
        if (e.tag == GUMBO_TAG_STYLE) style_element(e);
        if (e.tag == GUMBO_TAG_SCRIPT) script_element(*node);
        children = &e.children;
      }
      for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
  }
};

}  // namespace

HtmlPage prepare_html_page(std::string_view text, const std::string& file) {
  for (const char* word : {kScriptNoncePlaceholder, kStyleNoncePlaceholder}) {
    if (text.find(word) != std::string_view::npos) {
      throw BuildFailure(file + ": the page already contains the nonce placeholder \"" + std::string(word) + "\"");
    }
  }
  if (text.size() >= 0xFFFFFFFFu) throw BuildFailure(file + ": the page is too large to tokenize");
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  if (!output || !output->document) throw BuildFailure(file + ": the HTML tokenizer could not read the page");

  Walk walk{text, file, {}, {}};
  walk.visit(*output->document);

  std::sort(walk.edits.begin(), walk.edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  HtmlPage page;
  page.text.reserve(text.size() + walk.edits.size() * 40);
  std::size_t at = 0;
  for (const Edit& e : walk.edits) {
    page.text.append(text.substr(at, e.at - at));
    page.text += e.insert;
    at = e.at + e.remove;
  }
  page.text.append(text.substr(at));
  page.scripts = std::move(walk.scripts);
  return page;
}

}  // namespace korvi::page_table
