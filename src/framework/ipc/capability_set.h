#pragma once
// The capability set: which plugin commands the pages may call, from which windows and
// origins, and the scopes that bound the paths and addresses the plugins accept.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"

namespace korvi {

struct CommandGrant {
  // Local: the program's own pages. Remote: pages whose address matches remote_urls.
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web view labels
  std::optional<std::uint64_t> scope_id;
};

struct PermissionScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct CapabilitySet {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, PermissionScope> command_scopes;
  std::map<std::string, PermissionScope> global_scopes;
  bool has_app_manifest = false;
  Json catalogue = Json::object();  // carried as data; no decision reads it
};

}  // namespace korvi
