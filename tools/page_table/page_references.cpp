/*
 * Resolves the addresses a page refers to the way a browser would, and checks them against the
 * export's keys the way the page server looks them up. resolve_reference turns one attribute value
 * into a request path through cleaned, has_scheme and without_dot_segments, and srcset_addresses
 * splits a srcset into such values. ExportAddresses keeps a set of views over the keys. Its
 * unreachable method finds each address a page is served at and the base each address gives, then
 * lists the references that land on no file.
 */
#include "page_references.h"

#include <algorithm>
#include <cctype>

#include "main/pages/request_path.h"

namespace korvi::page_table {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// As the browser's address parser takes an attribute: outer spaces and control characters
// dropped, tabs and line breaks inside removed.
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

bool has_scheme(std::string_view text) {
  // Example: "https:" and "c+x.y:z" have a scheme; "./a:b" and "a/b:c" do not, since the first
  // character or a '/' before the colon fails the test.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text.substr(1)) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool equals_lower(std::string_view text, std::string_view lower) {
  // lower must already be lower case, and the lengths must match for a true result.
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// Browsers read "%2e" as "." in a path segment.
bool single_dot(std::string_view s) { return s == "." || equals_lower(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") || equals_lower(s, "%2e%2e");
}

// path must begin with '/'. Example: "/a/b/../c/." splits into a, b, .., c and "."; the .. drops b
// and the final dot leaves an empty segment, giving "/a/c/". A .. at the root drops nothing, so
// "/.." gives "/".
std::string without_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::string_view rest = path.substr(1);
  for (bool last = false; !last;) {
    const std::size_t slash = rest.find('/');
    last = slash == std::string_view::npos;
    const std::string_view segment = rest.substr(0, slash);
    if (!last) rest.remove_prefix(slash + 1);
    if (double_dot(segment)) {
      if (!out.empty()) out.pop_back();
      // A final dot segment keeps the trailing slash.
      if (last) out.emplace_back();
    } else if (single_dot(segment)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(segment);
    }
  }
  std::string joined;
  for (std::string_view segment : out) {
    joined += '/';
    joined += segment;
  }
  return joined.empty() ? "/" : joined;
}

}  // namespace

std::optional<std::string> resolve_reference(std::string_view address, std::string_view reference) {
  std::string ref = cleaned(reference);
  // A protocol-relative "//host/…" leaves the origin just like an address with a scheme.
  if (ref.empty() || ref[0] == '#' || ref.starts_with("//")) return std::nullopt;
  if (has_scheme(ref)) {
    // Only an address of the pages' own origin stays among the export's files.
    const std::string_view after = std::string_view(ref).substr(std::min(ref.size(), kPagesOrigin.size()));
    // The origin must end the address or be followed by '/', '?' or '#', so an address that merely
    // starts with the origin's characters and continues with others is refused.
    if (!ref.starts_with(kPagesOrigin) || (!after.empty() && after.find_first_of("/?#") != 0)) return std::nullopt;
    const std::string path = request_path(ref);
    return without_dot_segments(path.empty() ? "/" : path);
  }
  const std::string_view path = std::string_view(ref).substr(0, ref.find_first_of("?#"));
  if (path.empty()) return std::string(address);  // a query alone: the page's own address
  if (path[0] == '/') return without_dot_segments(path);
  // The folder runs through the last '/': from "/ko/login", "./app.css" becomes "/ko/./app.css"
  // and then "/ko/app.css".
  const std::string_view folder = address.substr(0, address.rfind('/') + 1);
  return without_dot_segments(std::string(folder) + std::string(path));
}

// Example: "small.png 480w, large.png 2x" gives small.png and large.png. In "a.png, b.png" the
// comma ending the first token is stripped, while "a.png,b.png" has no space and stays one
// address.
std::vector<std::string> srcset_addresses(std::string_view srcset) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    while (at < srcset.size() && (is_space(srcset[at]) || srcset[at] == ',')) ++at;
    if (at == srcset.size()) break;
    const std::size_t start = at;
    while (at < srcset.size() && !is_space(srcset[at])) ++at;
    std::string_view url = srcset.substr(start, at - start);
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
    } else {
      // The descriptors ("2x", "480w") run to the next comma outside parentheses.
      for (int depth = 0; at < srcset.size() && (depth > 0 || srcset[at] != ','); ++at) {
        if (srcset[at] == '(') ++depth;
        if (srcset[at] == ')' && depth > 0) --depth;
      }
    }
    if (!url.empty()) out.emplace_back(url);
  }
  return out;
}

ExportAddresses::ExportAddresses(const std::vector<std::string_view>& keys, std::string start_page)
    : keys_(keys.begin(), keys.end()), start_page_(std::move(start_page)) {}

std::optional<std::string> ExportAddresses::page_at(std::string_view path) const {
  // Candidates come in the server's order of preference, so the first key present is the one
  // served.
  for (std::string& key : page_key_candidates(lookup_name(path))) {
    if (keys_.contains(key)) return std::move(key);
  }
  return std::nullopt;
}

bool ExportAddresses::reaches_file(std::string_view path) const {
  const auto candidates = page_key_candidates(lookup_name(path));
  // The last candidate is the root page, which the server sends for a name that no file answers.
  return std::any_of(candidates.begin(), candidates.end() - 1,
                     [&](const std::string& key) { return keys_.contains(key); });
}

std::vector<std::string> ExportAddresses::addresses_of(const std::string& page) const {
  std::string own = page;
  constexpr std::string_view index = "index.html";
  // Example: "/docs/index.html" is served at "/docs/" when that folder address looks up this very
  // page; otherwise its key stays its only own address.
  if (page.ends_with(std::string("/").append(index))) {
    std::string folder = page.substr(0, page.size() - index.size());
    if (page_at(folder) == page) own = std::move(folder);
  }
  std::vector<std::string> out{own};
  // The start page is added only when it is a different address that the server answers with this
  // page, so that page is checked from both places.
  if (start_page_ != own && page_at(start_page_) == page) out.push_back(start_page_);
  return out;
}

std::vector<UnreachableReference> ExportAddresses::unreachable(const std::string& page,
                                                               const PageReferences& refs) const {
  const std::vector<std::string> addresses = addresses_of(page);
  // What relative references resolve from, at each address.
  std::vector<std::string> bases;
  for (const std::string& address : addresses) {
    // Without a base element, relative references resolve from the address itself.
    if (!refs.base) {
      bases.push_back(address);
      continue;
    }
    const std::string base = cleaned(*refs.base);
    std::optional<std::string> resolved = resolve_reference(address, base);
    if (!resolved && !base.empty() && base[0] != '#') return {};  // every reference leaves the origin
    // An empty or fragment-only base resolves to nothing and leaves the address in place.
    bases.push_back(resolved ? *resolved : address);
  }
  std::vector<UnreachableReference> out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& ref : refs.references) {
    // A reference written several times is checked once. seen holds views into refs, which stays
    // alive for this call.
    if (!seen.insert(ref).second) continue;
    std::vector<std::string> named;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      std::optional<std::string> resolved = resolve_reference(bases[i], ref);
      // Whether a reference resolves at all depends only on the reference, so one that leaves the
      // origin from the first base leaves it from every base.
      if (!resolved) break;
      // named keeps the same resolved path from being reported twice for one reference when two
      // addresses lead there.
      if (reaches_file(*resolved) || std::find(named.begin(), named.end(), *resolved) != named.end()) continue;
      named.push_back(*resolved);
      out.push_back({page, addresses[i], ref, std::move(*resolved)});
    }
  }
  return out;
}

}  // namespace korvi::page_table
