/*
 * Builds, as one JSON object, the permission manifests of the core parts and the bundled plugins,
 * keyed by the names capabilities use ("core:window", "fs" and so on). Most manifests come from
 * command_manifest, which gives each command an allow- and a deny- permission plus a default set
 * that allows the listed commands. Command names keep their underscores, while permission names
 * turn them into dashes. fs, dialog and opener are built by hand because their permissions group
 * several commands, share one command among several names, or carry path or URL scopes. The whole
 * catalogue is built anew on every call.
 */
#include "framework/ipc/permission_catalogue.h"

#include <string>
#include <vector>

namespace korvi {
namespace {

using Names = std::vector<std::string>;

// Only "_" changes: "read_text_file" gives "read-text-file".
std::string dashed(std::string name) {
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

// A manifest whose permissions are allow-<command> and deny-<command> for each command, and
// whose default set allows the listed ones.
Json command_manifest(const std::string& plugin, const Names& commands, const Names& defaults) {
  Json permissions = Json::object();
  // "set_title" gives "allow-set-title" = {"allow": ["set_title"]} and, in the next loop,
  // "deny-set-title" = {"deny": ["set_title"]}. A command listed twice just rewrites the same
  // entries.
  for (const auto& c : commands) permissions["allow-" + dashed(c)] = {{"allow", Json::array({c})}};
  for (const auto& c : commands) permissions["deny-" + dashed(c)] = {{"deny", Json::array({c})}};
  Json default_set = Json::array();
  // The default set names permissions, not commands: defaults {"emit"} give ["allow-emit"].
  for (const auto& c : defaults) default_set.push_back("allow-" + dashed(c));
  // Every manifest has this shape: the plugin name, a map from permission name to its allow, deny
  // or scope entry, and named sets of permission names.
  return {{"plugin", plugin}, {"permissions", permissions}, {"sets", {{"default", default_set}}}};
}

// Takes a by value, appends b, and keeps order and any duplicates.
Names join(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The Default lists go into their part's default set; the More lists get allow- and deny-
// permissions but stay out of it.
const Names kAppDefault = {"bundle_type", "framework_version", "identifier", "name", "register_listener",
                           "remove_listener", "supports_multiple_windows", "version"};
const Names kAppMore = {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
                        "remove_data_store", "set_app_theme", "set_dock_visibility"};
const Names kEvent = {"emit", "emit_to", "listen", "unlisten"};
const Names kImage = {"from_bytes", "from_path", "new", "rgba", "size"};
const Names kMenu = {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                     "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                     "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                     "set_checked", "set_enabled", "set_icon", "set_text", "text"};
const Names kPath = {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                     "resolve_directory"};
const Names kResources = {"close"};
const Names kTray = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                     "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                     "set_title", "set_tooltip", "set_visible"};
const Names kWebviewDefault = {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
const Names kWebviewMore = {"clear_all_browsing_data", "create_webview", "create_webview_window", "print",
                            "reparent", "set_webview_auto_resize", "set_webview_background_color",
                            "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
                            "webview_close", "webview_hide", "webview_show"};
const Names kWindowDefault = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};
const Names kWindowMore = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unmaximize", "unminimize"};

const Names kFsCommands = {"chmod", "copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir",
                           "open", "read", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                           "read_text_file_lines_next", "remove", "rename", "seek", "size", "stat", "truncate",
                           "unwatch", "utime", "watch", "write", "write_file", "write_text_file"};
// The base folders a page may name, with the path variable each stands for.
const std::vector<std::pair<std::string, std::string>> kFsFolders = {
    {"app", "$APPCONFIG"}, {"appcache", "$APPCACHE"}, {"appconfig", "$APPCONFIG"}, {"appdata", "$APPDATA"},
    {"applocaldata", "$APPLOCALDATA"}, {"applog", "$APPLOG"}, {"audio", "$AUDIO"}, {"cache", "$CACHE"},
    {"config", "$CONFIG"}, {"data", "$DATA"}, {"desktop", "$DESKTOP"}, {"document", "$DOCUMENT"},
    {"download", "$DOWNLOAD"}, {"exe", "$EXE"}, {"font", "$FONT"}, {"home", "$HOME"}, {"localdata", "$LOCALDATA"},
    {"log", "$LOG"}, {"picture", "$PICTURE"}, {"public", "$PUBLIC"}, {"resource", "$RESOURCE"},
    {"runtime", "$RUNTIME"}, {"temp", "$TEMP"}, {"template", "$TEMPLATE"}, {"video", "$VIDEO"}};

// {"$HOME"} gives {"allow": [{"path": "$HOME"}]}; each pattern becomes one path entry.
Json path_scope(const Names& patterns) {
  Json allow = Json::array();
  for (const auto& p : patterns) allow.push_back({{"path", p}});
  return {{"allow", allow}};
}

Json fs_manifest() {
  Json permissions = Json::object();
  for (const auto& c : kFsCommands) {
    Names allowed = {c};
    // Two allow- permissions cover more than their own command: allow-write-file also allows open
    // and write, and allow-read-text-file-lines also allows read_text_file_lines_next. Their deny-
    // counterparts below name only the one command.
    if (c == "write_file") allowed = {"write_file", "open", "write"};
    if (c == "read_text_file_lines") allowed = {"read_text_file_lines", "read_text_file_lines_next"};
    permissions["allow-" + dashed(c)] = {{"allow", allowed}};
  }
  for (const auto& c : kFsCommands) permissions["deny-" + dashed(c)] = {{"deny", Json::array({c})}};
  // These two are empty: they allow, deny and scope nothing, and exist to be named by the
  // deny-default set.
  permissions["deny-webview-data-linux"] = Json::object();
  permissions["deny-webview-data-windows"] = Json::object();

  // Command groups.
  Json read_meta = Json::array({"exists", "fstat", "lstat", "read_dir", "size", "stat"});
  Json read_files = Json::array({"open", "read", "read_file", "read_text_file", "read_text_file_lines",
                                 "read_text_file_lines_next", "seek"});
  // open and seek appear in both the read and write groups, so either group alone allows them.
  Json write_files = Json::array({"copy_file", "create", "ftruncate", "open", "remove", "rename", "seek", "truncate",
                                  "write", "write_file", "write_text_file"});
  permissions["read-meta"] = {{"allow", read_meta}};
  permissions["read-files"] = {{"allow", read_files}};
  permissions["read-dirs"] = {{"allow", Json::array({"read_dir", "exists"})}};
  // read-all is read-files, then read-meta, then watch and unwatch; the two groups share no
  // command, so the list has no repeats.
  Json read_all = read_files;
  for (const auto& c : read_meta) read_all.push_back(c);
  read_all.push_back("watch");
  read_all.push_back("unwatch");
  permissions["read-all"] = {{"allow", read_all}};
  permissions["write-files"] = {{"allow", write_files}};
  // write-all is write-files plus chmod, mkdir and utime.
  Json write_all = write_files;
  for (const char* c : {"chmod", "mkdir", "utime"}) write_all.push_back(c);
  permissions["write-all"] = {{"allow", write_all}};
  permissions["watch-all"] = {{"allow", Json::array({"watch", "unwatch"})}};
  // The two app-folder permissions list their scope by name among their commands; the grants
  // they give therefore carry those names as command keys.
  permissions["create-app-specific-dirs"] = {{"allow", Json::array({"mkdir", "scope-app-index"})}};
  // The recursive read permission lists only reading and existence commands, with no metadata ones
  // such as stat.
  permissions["read-app-specific-dirs-recursive"] = {
      {"allow", Json::array({"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                             "read_text_file_lines_next", "exists", "scope-app-recursive"})}};

  Json sets = Json::object();
  for (const auto& [folder, variable] : kFsFolders) {
    permissions["scope-" + folder + "-index"] = {{"scope", path_scope({variable})}};
    permissions["scope-" + folder] = {{"scope", path_scope({variable, variable + "/*"})}};
    permissions["scope-" + folder + "-recursive"] = {{"scope", path_scope({variable, variable + "/**"})}};
    // The meta set uses the index scope, so without -recursive it reaches only the folder itself.
    sets["allow-" + folder + "-meta"] = {"read-meta", "scope-" + folder + "-index"};
    sets["allow-" + folder + "-meta-recursive"] = {"read-meta", "scope-" + folder + "-recursive"};
    sets["allow-" + folder + "-read"] = {"read-all", "scope-" + folder};
    sets["allow-" + folder + "-read-recursive"] = {"read-all", "scope-" + folder + "-recursive"};
    sets["allow-" + folder + "-write"] = {"write-all", "scope-" + folder};
    sets["allow-" + folder + "-write-recursive"] = {"write-all", "scope-" + folder + "-recursive"};
  }
  sets["deny-default"] = {"deny-webview-data-linux", "deny-webview-data-windows"};
  // The default set is the two app-folder permissions plus deny-default; no folder set is in it.
  sets["default"] = {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"};
  return {{"plugin", "fs"}, {"permissions", permissions}, {"sets", sets}};
}

Json dialog_manifest() {
  Json permissions = Json::object();
  // Asking and confirming show a message box, so they allow the message command.
  for (const char* name : {"ask", "confirm", "message"}) {
    // allow-ask, allow-confirm and allow-message all grant the same message command; the deny-
    // side below mirrors this.
    permissions[std::string("allow-") + name] = {{"allow", Json::array({"message"})}};
  }
  permissions["allow-open"] = {{"allow", Json::array({"open"})}};
  permissions["allow-save"] = {{"allow", Json::array({"save"})}};
  for (const char* name : {"ask", "confirm", "message"}) {
    permissions[std::string("deny-") + name] = {{"deny", Json::array({"message"})}};
  }
  permissions["deny-open"] = {{"deny", Json::array({"open"})}};
  permissions["deny-save"] = {{"deny", Json::array({"save"})}};
  // allow-ask and allow-confirm are not in the default set, but allow-message already grants the
  // message command they name.
  return {{"plugin", "dialog"},
          {"permissions", permissions},
          {"sets", {{"default", {"allow-message", "allow-save", "allow-open"}}}}};
}

Json opener_manifest() {
  Json urls = Json::array();
  for (const char* u : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.push_back({{"url", u}});
  Json permissions = {
      {"allow-default-urls", {{"scope", {{"allow", urls}}}}},
      {"allow-open-path", {{"allow", Json::array({"open_path"})}}},
      {"allow-open-url", {{"allow", Json::array({"open_url"})}}},
      {"allow-reveal-item-in-dir", {{"allow", Json::array({"reveal_item_in_dir"})}}},
      {"deny-open-path", {{"deny", Json::array({"open_path"})}}},
      {"deny-open-url", {{"deny", Json::array({"open_url"})}}},
      {"deny-reveal-item-in-dir", {{"deny", Json::array({"reveal_item_in_dir"})}}},
  };
  // The default set pairs allow-open-url with the default URL scope and allows revealing items;
  // opening paths is left out.
  return {{"plugin", "opener"},
          {"permissions", permissions},
          {"sets", {{"default", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}}}}};
}

}  // namespace

Json permission_catalogue() {
  Json c = Json::object();
  // core has no permissions of its own. Its default set names the default sets of the core:<part>
  // manifests by their full names, "core:<part>:default".
  c["core"] = {{"plugin", "core"},
               {"permissions", Json::object()},
               {"sets",
                {{"default",
                  {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                   "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                   "core:tray:default"}}}}};
  // app, webview and window give permissions for their extra commands but keep them out of the
  // default set. The other core parts allow every command by default.
  c["core:app"] = command_manifest("app", join(kAppDefault, kAppMore), kAppDefault);
  c["core:event"] = command_manifest("event", kEvent, kEvent);
  c["core:image"] = command_manifest("image", kImage, kImage);
  c["core:menu"] = command_manifest("menu", kMenu, kMenu);
  c["core:path"] = command_manifest("path", kPath, kPath);
  c["core:resources"] = command_manifest("resources", kResources, kResources);
  c["core:tray"] = command_manifest("tray", kTray, kTray);
  c["core:webview"] = command_manifest("webview", join(kWebviewDefault, kWebviewMore), kWebviewDefault);
  c["core:window"] = command_manifest("window", join(kWindowDefault, kWindowMore), kWindowDefault);
  c["dialog"] = dialog_manifest();
  c["fs"] = fs_manifest();
  c["opener"] = opener_manifest();
  c["process"] = command_manifest("process", {"exit", "restart"}, {"exit", "restart"});
  // shell lists five commands, but only open is in its default set.
  c["shell"] = command_manifest("shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {"open"});
  // All four updater commands are in the default set; only their order differs from the command
  // list.
  c["updater"] = command_manifest("updater", {"check", "download", "download_and_install", "install"},
                                  {"check", "download", "install", "download_and_install"});
  return c;
}

}  // namespace korvi
