/*
 * Looks up headers by name and builds plain-text answers; lookups scan the list in order and
 * compare lengths before a case-insensitive compare.
 */
#include "framework/http.h"

#include <strings.h>

namespace korvi {

const std::string* header_value(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return &value;
  }
  return nullptr;
}

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  if (const std::string* value = header_value(headers, name)) return *value;
  return std::nullopt;
}

HttpResponse HttpResponse::text(int status, std::string_view body, HeaderList extra) {
  HttpResponse r;
  r.status = status;
  // Content-Type comes first, so a Content-Type in extra follows it and lookups still find
  // text/plain.
  r.headers.emplace_back("Content-Type", "text/plain");
  for (auto& h : extra) r.headers.push_back(std::move(h));
  r.body.assign(body.begin(), body.end());
  return r;
}

}  // namespace korvi
