// Feeds arbitrary requests to the command road's parser and, for every request it accepts, to
// the access check against the built-in capability set. Input: a method line, an address line,
// header lines "name: value", an empty line, then the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/ipc/access.h"
#include "framework/ipc/capabilities.h"
#include "framework/ipc/command_request.h"
#include "framework/ipc/glob.h"

namespace {

std::string_view next_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const korvi::CapabilitySet kSet = korvi::resolve_capability_set();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  korvi::HttpRequest request;
  request.method = std::string(next_line(rest));
  request.uri = "ipc://localhost" + std::string(next_line(rest));
  while (!rest.empty()) {
    std::string_view line = next_line(rest);
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  request.body.assign(rest.begin(), rest.end());

  auto parsed = korvi::parse_command_request(request);
  if (auto* r = std::get_if<korvi::CommandRequest>(&parsed)) {
    korvi::Caller caller{"main", "main", korvi::classify_origin(r->origin)};
    auto access = korvi::resolve_access(kSet, r->key, caller);
    (void)korvi::needs_grant(r->key, caller.origin, access.has_app_manifest);
    // The key as a pattern against the origin, both ways round, with both option sets.
    (void)korvi::glob_match(r->key, r->origin);
    (void)korvi::glob_match(r->key, r->origin, korvi::kPathGlobOptions);
    (void)korvi::glob_match(korvi::glob_escape(r->origin), r->origin, korvi::kPathGlobOptions);
  }
  return 0;
}
