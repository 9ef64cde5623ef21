/*
 * Parses one HTML page with Gumbo and gathers three things in a single walk over the tree. First,
 * edits that give each written style element a nonce attribute holding the style placeholder.
 * Second, the text of each inline script. Third, the addresses the page loads. The edits are byte
 * offsets into the original text, taken from the parser's pointers into it, and prepare_html_page
 * applies them in order to build the stored page. Walk holds the shared state of that pass, and
 * its source must be the very buffer the parser read.
 */
#include "html_page.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "build_failure.h"
#include "main/pages/nonce_placeholders.h"

namespace korvi::page_table {
namespace {

// A splice into the original text: at byte offset at, drop remove bytes and put insert in their
// place.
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
  PageReferences refs;

  // Valid only for pieces that point into source, which holds because the parser was given that
  // buffer.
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
      // Example: in nonce="abc" the value span is replaced by the quoted placeholder; a bare nonce
      // gets ="…" appended right after its name instead.
      if (!bare && nonce->original_value.length > 0) {
        edits.push_back({offset_of(nonce->original_value), nonce->original_value.length, value});
      } else {
        edits.push_back({offset_of(nonce->original_name) + nonce->original_name.length, 0, "=" + value});
      }
      return;
    }
    // Without a nonce attribute, the attribute goes just before the closing '>' of the written
    // start tag: <style media=x> becomes <style media=x nonce="…">.
    const std::size_t start = offset_of(e.original_tag);
    const std::size_t end = start + e.original_tag.length;
    if (end == 0 || end > source.size() || source[end - 1] != '>') fail("a style tag is not closed");
    edits.push_back({end - 1, 0, " nonce=" + value});
  }

  void script_element(const GumboNode& node) {
    const GumboElement& e = node.v.element;
    // A script with src has no inline text to hash. Text, whitespace and CDATA children are
    // joined, and a script whose joined text is empty adds no entry.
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

  void reference(const GumboElement& e, const char* name) {
    if (const GumboAttribute* a = attribute(e, name)) refs.references.emplace_back(a->value);
  }

  void srcset(const GumboElement& e) {
    if (const GumboAttribute* a = attribute(e, "srcset")) {
      for (std::string& url : srcset_addresses(a->value)) refs.references.push_back(std::move(url));
    }
  }

  // Only the links that the page loads by itself; "alternate" or "canonical" load nothing.
  static bool loads(const GumboElement& link) {
    const GumboAttribute* rel = attribute(link, "rel");
    if (!rel) return false;
    std::string tokens = rel->value;
    // Example: rel="Alternate Stylesheet" is lowered and split on HTML whitespace, and its
    // "stylesheet" token makes the link count.
    std::transform(tokens.begin(), tokens.end(), tokens.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::string_view kLoaded[] = {"stylesheet", "icon", "apple-touch-icon",
                                                   "apple-touch-icon-precomposed", "mask-icon", "preload",
                                                   "modulepreload", "manifest"};
    for (std::size_t at = 0; at < tokens.size();) {
      const std::size_t start = tokens.find_first_not_of(" \t\n\r\f", at);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(tokens.find_first_of(" \t\n\r\f", start), tokens.size());
      const std::string_view token = std::string_view(tokens).substr(start, end - start);
      if (std::find(std::begin(kLoaded), std::end(kLoaded), token) != std::end(kLoaded)) return true;
      at = end;
    }
    return false;
  }

  void collect_references(const GumboElement& e) {
    // Only HTML-namespace elements count, so an SVG or MathML element adds nothing; of several
    // base elements only the first href is kept.
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return;
    switch (e.tag) {
      case GUMBO_TAG_BASE:
        if (const GumboAttribute* href = attribute(e, "href"); href && !refs.base) refs.base = href->value;
        break;
      case GUMBO_TAG_LINK:
        if (loads(e)) reference(e, "href");
        break;
      case GUMBO_TAG_SCRIPT:
      case GUMBO_TAG_AUDIO:
        reference(e, "src");
        break;
      case GUMBO_TAG_IMG:
      case GUMBO_TAG_SOURCE:
        reference(e, "src");
        srcset(e);
        break;
      case GUMBO_TAG_VIDEO:
        reference(e, "src");
        reference(e, "poster");
        break;
      default:
        break;
    }
  }

  void visit(const GumboNode& root) {
    // An explicit stack: deeply nested pages must not exhaust the builder's stack.
    std::vector<const GumboNode*> stack{&root};
    while (!stack.empty()) {
      const GumboNode* node = stack.back();
      stack.pop_back();
      // Text, comment and other leaf nodes have nothing to collect.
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
        collect_references(e);
        children = &e.children;
      }
      // Children are pushed last to first so the first child is popped next, which keeps scripts
      // and references in document order.
      for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
  }
};

}  // namespace

HtmlPage prepare_html_page(std::string_view text, const std::string& file) {
  // A placeholder word already in the page could not be told apart from the ones inserted here, so
  // the page is refused; after this check, each occurrence in the stored text comes from an edit.
  for (const char* word : {kScriptNoncePlaceholder, kStyleNoncePlaceholder}) {
    if (text.find(word) != std::string_view::npos) {
      throw BuildFailure(file + ": the page already contains the nonce placeholder \"" + std::string(word) + "\"");
    }
  }
  // Pages of 0xFFFFFFFF bytes or more are refused before parsing.
  if (text.size() >= 0xFFFFFFFFu) throw BuildFailure(file + ": the page is too large to tokenize");
  // The custom deleter frees the parse tree on every path, including a BuildFailure thrown during
  // the walk, which reads the tree in place.
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  if (!output || !output->document) throw BuildFailure(file + ": the HTML tokenizer could not read the page");

  Walk walk{text, file, {}, {}, {}};
  walk.visit(*output->document);

  // The walk yields edits in tree order; sorting them by offset lets them apply in one forward
  // pass.
  std::sort(walk.edits.begin(), walk.edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  HtmlPage page;
  // About 40 extra bytes per edit are reserved; the string still grows if that falls short.
  page.text.reserve(text.size() + walk.edits.size() * 40);
  std::size_t at = 0;
  // Example: edits at 10 (remove 0) and 30 (remove 4) copy bytes 0–9, the first insert, bytes
  // 10–29, the second insert, and then resume at byte 34.
  for (const Edit& e : walk.edits) {
    page.text.append(text.substr(at, e.at - at));
    page.text += e.insert;
    at = e.at + e.remove;
  }
  page.text.append(text.substr(at));
  page.scripts = std::move(walk.scripts);
  page.references = std::move(walk.refs);
  // Only style elements produce edits, so this tells whether any placeholder was inserted.
  page.has_placeholders = !walk.edits.empty();
  return page;
}

}  // namespace korvi::page_table
