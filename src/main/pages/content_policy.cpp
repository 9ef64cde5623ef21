/*
 * Turns a policy text into an ordered list of directives and back, and adds per-response nonces
 * and hashes to one directive. insert_nonces rewrites both the page and the DirectiveMap it is
 * given. serve_page therefore hands it a fresh copy of the configured directives for every
 * response.
 */
#include "main/pages/content_policy.h"

#include <array>
#include <cstdint>

#include "framework/os/random.h"

namespace korvi {
namespace {

// Trims the C white-space set; a piece made only of white space comes back empty.
std::string_view trim_c_space(std::string_view s) {
  const char* kSpace = " \t\r\n\f\v";
  std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// Returns the sources of the first entry with this name. Otherwise it appends an empty entry at
// the end, so names keep the order in which they first appeared.
std::vector<std::string>& directive_sources(DirectiveMap& directives, std::string_view name) {
  for (auto& [n, sources] : directives) {
    if (n == name) return sources;
  }
  return directives.emplace_back(std::string(name), std::vector<std::string>{}).second;
}

}  // namespace

DirectiveMap parse_policy(std::string_view text) {
  DirectiveMap out;
  std::size_t start = 0;
  // The "<=" lets the text after the last ";" be handled too. For "a;b" (size 3) the pieces are
  // "a" and then "b", after which start becomes 4 and the loop ends. For "a;" the final piece is
  // empty and is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = trim_c_space(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at <= piece.size()) {
      std::size_t space = piece.find(' ', at);
      if (space == std::string_view::npos) space = piece.size();
      // Doubled spaces would give empty sources; a browser skips them as well.
      if (space > at) words.emplace_back(piece.substr(at, space - at));
      at = space + 1;
    }
    // words is never empty here: the piece is trimmed and non-empty, so its first word has at
    // least one character. Only spaces split words; a tab inside a piece stays part of a word.
    std::string name = std::move(words.front());
    words.erase(words.begin());
    directive_sources(out, name) = std::move(words);
  }
  return out;
}

std::string render_policy(const DirectiveMap& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

std::string make_nonce() {
  // The eight random bytes are read as a little-endian number. Bytes 01 00 00 00 00 00 00 00 give
  // "1", and the result has at most 20 digits.
  std::array<std::uint8_t, 8> bytes{};
  os::random_bytes(bytes);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return std::to_string(value);
}

namespace {

template <typename Text>
void insert_nonces_in(Text& page, std::string_view placeholder, std::string_view directive,
                      const std::vector<CspHash>& hashes, DirectiveMap& directives) {
  // Views both std::string and Bytes as characters, so one template serves both overloads.
  const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
  std::vector<std::string> nonces;
  // An empty placeholder skips replacement entirely; serve_page passes one when the page holds no
  // placeholder.
  if (!placeholder.empty() && text.find(placeholder) != std::string_view::npos) {
    Text out;
    out.reserve(page.size());
    std::size_t at = 0;
    // The search resumes after each placeholder in the original text, so an inserted nonce is
    // never searched again.
    for (std::size_t hit; (hit = text.find(placeholder, at)) != std::string_view::npos; at = hit + placeholder.size()) {
      out.insert(out.end(), page.begin() + static_cast<std::ptrdiff_t>(at), page.begin() + static_cast<std::ptrdiff_t>(hit));
      nonces.push_back(make_nonce());
      out.insert(out.end(), nonces.back().begin(), nonces.back().end());
    }
    out.insert(out.end(), page.begin() + static_cast<std::ptrdiff_t>(at), page.end());
    page = std::move(out);
  }
  // With nothing to add, the directive is not created if it is missing.
  if (nonces.empty() && hashes.empty()) return;
  std::vector<std::string>& sources = directive_sources(directives, directive);
  bool has_self = false;
  for (const auto& s : sources) has_self = has_self || s == "'self'";
  // "'self'" is added at most once, before the nonces and hashes.
  if (!has_self) sources.emplace_back("'self'");
  for (const auto& n : nonces) sources.push_back("'nonce-" + n + "'");
  for (const auto& h : hashes) sources.emplace_back(h.text);
}

}  // namespace

void insert_nonces(std::string& page, std::string_view placeholder, std::string_view directive,
                   const std::vector<CspHash>& hashes, DirectiveMap& directives) {
  insert_nonces_in(page, placeholder, directive, hashes, directives);
}

void insert_nonces(Bytes& page, std::string_view placeholder, std::string_view directive,
                   const std::vector<CspHash>& hashes, DirectiveMap& directives) {
  insert_nonces_in(page, placeholder, directive, hashes, directives);
}

}  // namespace korvi
