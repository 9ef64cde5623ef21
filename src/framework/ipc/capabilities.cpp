/*
 * Turns capabilities into a CapabilitySet. Each entry's identifier expands through the catalogue's
 * sets into concrete permissions, and each permission's catalogue scope is merged with the entry's
 * own scope. Permissions without commands widen their plugin's global scope. The others become
 * grants under "plugin:<plugin>|<command>" keys in allowed or denied, with any scope stored under
 * a fresh numeric id. expand throws on unknown manifests, unknown names or nesting past 16 levels.
 */
#include "framework/ipc/capabilities.h"

#include <stdexcept>
#include <utility>

#include "framework/ipc/permission_catalogue.h"

namespace korvi {
namespace {

// Splits at the last colon: "fs:allow-write-file" gives ("fs", "allow-write-file"), "a:b:c" gives
// ("a:b", "c"), and a text without a colon gives an empty manifest.
std::pair<std::string, std::string> split_identifier(const std::string& identifier) {
  auto colon = identifier.rfind(':');
  if (colon == std::string::npos) return {"", identifier};
  return {identifier.substr(0, colon), identifier.substr(colon + 1)};
}

// Every permission that name (a permission or a set of manifest) stands for, in order.
void expand(const Json& catalogue, const std::string& manifest, const std::string& name,
            std::vector<std::pair<std::string, std::string>>& out, int depth = 0) {
  // Depth counts nesting only, so a set that refers to itself ends here, and so does any chain of
  // sets nested deeper than 16 levels.
  if (depth > 16) throw std::logic_error("permission set " + manifest + ":" + name + " refers to itself");
  if (!catalogue.contains(manifest)) throw std::logic_error("unknown permission manifest " + manifest);
  const Json& m = catalogue.at(manifest);
  // A name is looked up as a set before it is looked up as a permission. Set members without a
  // colon stay in the current manifest.
  if (m.contains("sets") && m.at("sets").contains(name)) {
    for (const auto& member : m.at("sets").at(name)) {
      std::string text = member.get<std::string>();
      auto [other, inner] = split_identifier(text);
      expand(catalogue, other.empty() ? manifest : other, inner, out, depth + 1);
    }
    return;
  }
  if (m.contains("permissions") && m.at("permissions").contains(name)) {
    out.emplace_back(manifest, name);
    return;
  }
  throw std::logic_error("unknown permission " + manifest + ":" + name);
}

void append_values(std::vector<Json>& to, const Json& from, const char* field) {
  if (!from.contains(field)) return;
  for (const auto& v : from.at(field)) to.push_back(v);
}

bool same_grant(const CommandGrant& a, const CommandGrant& b) {
  return a.local == b.local && a.remote_urls == b.remote_urls && a.windows == b.windows && a.webviews == b.webviews &&
         a.scope_id == b.scope_id;
}

// Grants with a scope carry a fresh scope_id, so only unscoped grants are collapsed here, for
// example two permissions that grant the same command to the same windows.
void add_grant(std::map<std::string, std::vector<CommandGrant>>& to, const std::string& key, const CommandGrant& grant) {
  auto& list = to[key];
  for (const auto& g : list) {
    if (same_grant(g, grant)) return;
  }
  list.push_back(grant);
}

}  // namespace

Capability main_capability() {
  PermissionScope files;
  // These paths are added to the scope the catalogue gives fs:allow-write-file. Every grant from
  // this capability applies to the window "main" only.
  files.allow = {Json{{"path", "$DOWNLOAD/*"}}, Json{{"path", "$DOCUMENT/*"}}};
  return Capability{{"main"},
                    {{"core:default", {}},
                     {"dialog:default", {}},
                     {"fs:default", {}},
                     {"opener:default", {}},
                     {"process:default", {}},
                     {"updater:default", {}},
                     {"fs:allow-write-file", files}}};
}

CapabilitySet resolve_capabilities(const std::vector<Capability>& capabilities, const Json& catalogue) {
  CapabilitySet set;
  set.catalogue = catalogue;
  // Scope ids start at 1 and grow by one per scoped grant across all capabilities.
  std::uint64_t next_scope = 1;
  for (const auto& capability : capabilities) {
    for (const auto& entry : capability.entries) {
      auto [manifest, name] = split_identifier(entry.identifier);
      std::vector<std::pair<std::string, std::string>> permissions;
      expand(catalogue, manifest, name, permissions);
      for (const auto& [m, p] : permissions) {
        const Json& manifest_json = catalogue.at(m);
        const Json& permission = manifest_json.at("permissions").at(p);
        const std::string plugin = manifest_json.at("plugin").get<std::string>();

        PermissionScope scope;
        if (permission.contains("scope")) {
          append_values(scope.allow, permission.at("scope"), "allow");
          append_values(scope.deny, permission.at("scope"), "deny");
        }
        if (entry.scope) {
          scope.allow.insert(scope.allow.end(), entry.scope->allow.begin(), entry.scope->allow.end());
          scope.deny.insert(scope.deny.end(), entry.scope->deny.begin(), entry.scope->deny.end());
        }
        // An empty allow or deny list counts as no commands.
        bool has_commands = (permission.contains("allow") && !permission.at("allow").empty()) ||
                            (permission.contains("deny") && !permission.at("deny").empty());
        if (!has_commands) {
          // A permission without commands bounds every command of its plugin.
          PermissionScope& global = set.global_scopes[plugin];
          global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
          global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
          continue;
        }
        CommandGrant grant;
        // Every grant built here is local and has no web view patterns, so resolve_access matches
        // it through the window labels alone.
        grant.local = true;
        grant.windows = capability.windows;
        if (!scope.allow.empty() || !scope.deny.empty()) {
          grant.scope_id = next_scope;
          set.command_scopes[next_scope++] = scope;
        }
        const std::string prefix = "plugin:" + plugin + "|";
        if (permission.contains("allow")) {
          for (const auto& c : permission.at("allow")) add_grant(set.allowed, prefix + c.get<std::string>(), grant);
        }
        if (permission.contains("deny")) {
          for (const auto& c : permission.at("deny")) add_grant(set.denied, prefix + c.get<std::string>(), grant);
        }
      }
    }
  }
  return set;
}

CapabilitySet resolve_capability_set() { return resolve_capabilities({main_capability()}, permission_catalogue()); }

}  // namespace korvi
