/*
 * Turns a request address from the web view into the keys the page table is searched by.
 * request_path cuts off the origin and any query or fragment, lookup_name makes that path a
 * relative name, asset_key normalizes the name into a "/"-led key, and page_key_candidates lists
 * the four keys tried in order.
 */
#include "main/pages/request_path.h"

#include "framework/percent_encoding.h"
#include "framework/utf8_text.h"

namespace korvi {

std::string request_path(std::string_view uri) {
  if (!uri.starts_with(kPagesOrigin)) return {};
  std::string_view rest = uri.substr(kPagesOrigin.size());
  // "korvi://localhost.example/..." or "korvi://localhost:8080/" are other origins.
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return {};
  // When neither "?" nor "#" is present, find_first_of gives npos and substr keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest);
}

std::string lookup_name(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = lossy_utf8(percent_decode(path));
  if (name.empty()) return "index.html";
  if (name[0] == '/') name.erase(0, 1);
  return name;
}

std::string asset_key(std::string_view name) {
  std::string key;
  key.reserve(name.size() + 1);
  std::size_t start = 0;
  // Runs once past the last separator, so the final segment is also taken; for example, "a//./b"
  // yields the segments "a", "", "." and "b", which give "/a/b".
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view segment = name.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  // An empty name, or one made only of separators and "." segments, maps to "/".
  if (key.empty()) key.push_back('/');
  return key;
}

std::array<std::string, 4> page_key_candidates(const std::string& name) {
  return {asset_key(name), asset_key(name + ".html"), asset_key(name + "/index.html"), std::string(kRootPageKey)};
}

}  // namespace korvi
