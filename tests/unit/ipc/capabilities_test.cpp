/*
 * Pins down the capability set the framework resolves from its permission catalogue. The tests
 * check the exact command keys granted, the shape of every grant, the command and global scopes,
 * and how many permissions and sets each manifest holds. Two further tests build sets by hand: one
 * shows that a denial overrides a grant and that remote grants match on address and window, the
 * other shows that an unknown permission makes resolution throw.
 */
#include "framework/ipc/capabilities.h"

#include <gtest/gtest.h>

#include <set>

#include "framework/ipc/access.h"
#include "framework/ipc/permission_catalogue.h"

namespace korvi {
namespace {

// The granted commands, plugin by plugin.
const std::map<std::string, std::vector<std::string>> kGranted = {
    {"app", {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
            "read_text_file_lines_next", "scope-app-index", "scope-app-recursive", "write", "write_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                "title"}},
};

// Keys are built as "plugin:" + plugin + "|" + command. The table also holds the two fs entries
// named scope-app-*, which are granted as keys even though the road tests find no command by those
// names.
TEST(CapabilitySet, GrantsExactlyTheTableKeyForKey) {
  CapabilitySet set = resolve_capability_set();
  std::set<std::string> expected;
  for (const auto& [plugin, commands] : kGranted) {
    for (const auto& c : commands) expected.insert("plugin:" + plugin + "|" + c);
  }
  std::set<std::string> actual;
  for (const auto& [key, grants] : set.allowed) actual.insert(key);
  EXPECT_EQ(actual, expected);
  // Guards the table itself: adding or dropping an entry changes this count as well as the
  // comparison above.
  EXPECT_EQ(expected.size(), 115u);

  // Only these three fs keys carry a command scope, and they all point to scope id 1, the one
  // entry in command_scopes checked in the next test.
  const std::set<std::string> scoped = {"plugin:fs|open", "plugin:fs|write", "plugin:fs|write_file"};
  for (const auto& [key, grants] : set.allowed) {
    // Every key must have exactly one grant. That grant is local, limited to the window "main",
    // and not limited by webview.
    ASSERT_EQ(grants.size(), 1u) << key;
    const CommandGrant& g = grants[0];
    EXPECT_TRUE(g.local) << key;
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(g.webviews.empty()) << key;
    EXPECT_EQ(g.scope_id, scoped.count(key) ? std::optional<std::uint64_t>(1) : std::nullopt) << key;
  }
  EXPECT_TRUE(set.denied.empty());
  // The resolved set has no denials and does not come from an application manifest.
  EXPECT_FALSE(set.has_app_manifest);
}

TEST(CapabilitySet, Scopes) {
  CapabilitySet set = resolve_capability_set();
  ASSERT_EQ(set.command_scopes.size(), 1u);
  // Id 1 is the scope_id the three fs grants point to. Its allow list limits paths to the download
  // and document folders.
  const PermissionScope& files = set.command_scopes.at(1);
  EXPECT_EQ(files.allow, (std::vector<Json>{{{"path", "$DOWNLOAD/*"}}, {{"path", "$DOCUMENT/*"}}}));
  EXPECT_TRUE(files.deny.empty());

  // Exactly two global scopes: fs has empty allow and deny lists, and opener allows mail, phone
  // and web addresses.
  ASSERT_EQ(set.global_scopes.size(), 2u);
  EXPECT_TRUE(set.global_scopes.at("fs").allow.empty());
  EXPECT_TRUE(set.global_scopes.at("fs").deny.empty());
  EXPECT_EQ(set.global_scopes.at("opener").allow,
            (std::vector<Json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
}

// The catalogue's shape: what each manifest holds, as the set was resolved from it.
TEST(CapabilitySet, CatalogueHoldsEveryManifest) {
  Json catalogue = permission_catalogue();
  struct Shape {
    const char* manifest;
    std::size_t permissions;
    // Each manifest counts its "default" set among its sets, so a count of 1 means "default" is
    // the only set. fs has 152.
    std::size_t sets;  // "default" included
    std::size_t defaults;
  };
  const Shape shapes[] = {
      {"core", 0, 1, 9},          {"core:app", 30, 1, 8},    {"core:event", 8, 1, 4},  {"core:image", 10, 1, 5},
      {"core:menu", 44, 1, 22},   {"core:path", 16, 1, 8},   {"core:resources", 2, 1, 1},
      {"core:tray", 24, 1, 12},   {"core:webview", 36, 1, 4}, {"core:window", 156, 1, 28},
      {"dialog", 10, 1, 3},       {"fs", 140, 152, 3},       {"opener", 7, 1, 3},      {"process", 4, 1, 2},
      {"shell", 10, 1, 1},        {"updater", 8, 1, 4},
  };
  // The catalogue holds exactly the sixteen manifests listed, no more.
  EXPECT_EQ(catalogue.size(), std::size(shapes));
  for (const auto& s : shapes) {
    ASSERT_TRUE(catalogue.contains(s.manifest)) << s.manifest;
    const Json& m = catalogue.at(s.manifest);
    EXPECT_EQ(m.at("permissions").size(), s.permissions) << s.manifest;
    EXPECT_EQ(m.at("sets").size(), s.sets) << s.manifest;
    EXPECT_EQ(m.at("sets").at("default").size(), s.defaults) << s.manifest;
  }
  // The resolved set keeps the catalogue it was resolved from.
  EXPECT_EQ(resolve_capability_set().catalogue, catalogue);
}

// Key a is allowed by a remote-only grant. Key b has the same grant both allowed and denied.
TEST(CapabilitySet, ADenialWinsAndRemoteGrantsMatchTheirAddresses) {
  CapabilitySet set;
  CommandGrant remote;
  remote.local = false;
  remote.remote_urls = {"https://*.korvi.example"};
  remote.windows = {"main"};
  set.allowed["plugin:x|a"] = {remote};
  set.allowed["plugin:x|b"] = {remote};
  set.denied["plugin:x|b"] = {remote};
  auto ask = [&](const char* key, const char* origin, const char* window) {
    // The window label is passed as both of the caller's first two fields. Only the presence of
    // grants in the result is checked.
    return resolve_access(set, key, Caller{window, window, classify_origin(origin)}).grants.has_value();
  };
  // Allowed: the host matches the wildcard pattern and the window is "main".
  EXPECT_TRUE(ask("plugin:x|a", "https://app.korvi.example", "main"));
  EXPECT_FALSE(ask("plugin:x|a", "https://app.korvi.example", "other"));
  // Refused: the own pages' origin does not match, because this grant is not local.
  EXPECT_FALSE(ask("plugin:x|a", "korvi://localhost", "main"));
  EXPECT_FALSE(ask("plugin:x|a", "https://evil.example", "main"));
  // Refused: the denial of b overrides its identical grant.
  EXPECT_FALSE(ask("plugin:x|b", "https://app.korvi.example", "main"));
}

TEST(CapabilitySet, AnUnknownEntryIsRefused) {
  // A capability for "main" whose only entry names a permission that does not exist in the
  // catalogue. Resolution throws instead of ignoring it.
  Capability wrong{{"main"}, {{"fs:allow-everything", {}}}};
  EXPECT_THROW(resolve_capabilities({wrong}, permission_catalogue()), std::logic_error);
}

}  // namespace
}  // namespace korvi
