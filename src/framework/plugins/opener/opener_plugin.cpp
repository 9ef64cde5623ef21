/*
 * Serves two page commands that hand an address to the injected UriLauncher, which defaults to the
 * system's default handler. open_url is allowed only when a "url" glob from the grants' command
 * scopes or the global "opener" scope matches and no deny entry does. reveal_item_in_dir checks
 * that each path is absolute and exists, then opens the folder that holds it. invoke returns false
 * for any other command.
 */
#include "framework/plugins/opener/opener_plugin.h"

#include <sys/stat.h>

#include "framework/app.h"
#include "framework/percent_encoding.h"
#include "framework/ipc/glob.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/opener/system_opener.h"

extern const char korvi_script_opener_links[];

namespace korvi {
namespace {

// Entries are copied whole; entry_matches checks their shape when they are tested.
void collect(const PermissionScope& scope, std::vector<Json>& allow, std::vector<Json>& deny) {
  allow.insert(allow.end(), scope.allow.begin(), scope.allow.end());
  deny.insert(deny.end(), scope.deny.begin(), scope.deny.end());
}

// Whether entry (a scope value {"url": pattern, "app"?: program}) covers url opened with app.
bool entry_matches(const Json& entry, const std::string& url, const std::optional<std::string>& app, bool deny) {
  if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) return false;
  if (!glob_match(entry["url"].get<std::string>(), url)) return false;
  // Deny entries refuse on the url alone, whatever program is asked for. Allow entries also match
  // on the url alone when no "with" is given.
  if (deny || !app) return true;
  return entry.contains("app") && entry["app"].is_string() && entry["app"].get<std::string>() == *app;
}

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(UriLauncher launcher) : launcher_(std::move(launcher)) {}
  std::string name() const override { return "opener"; }
  std::string page_script() const override { return korvi_script_opener_links; }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    if (command == "open_url") {
      answer_with(request, [&] { return open_url(app, request); });
      return true;
    }
    if (command == "reveal_item_in_dir") {
      answer_with(request, [&] { return reveal(request); });
      return true;
    }
    return false;
  }

 private:
  InvokeResponse open_url(App& app, const InvokeRequest& request) {
    const Json& args = command_args(request);
    std::string url = string_arg(args, "url");
    auto with = optional_string_arg(args, "with");
    std::vector<Json> allow, deny;
    const CapabilitySet& set = *app.context().capabilities;
    for (const auto& grant : request.grants) {
      if (!grant.scope_id) continue;
      if (auto s = set.command_scopes.find(*grant.scope_id); s != set.command_scopes.end()) collect(s->second, allow, deny);
    }
    // The global entries are merged after the command ones; order does not matter, since any
    // single match decides.
    if (auto g = set.global_scopes.find("opener"); g != set.global_scopes.end()) collect(g->second, allow, deny);

    bool refused = false;
    // The || stops testing entries after the first match.
    for (const auto& d : deny) refused = refused || entry_matches(d, url, with, true);
    bool allowed = false;
    for (const auto& a : allow) allowed = allowed || entry_matches(a, url, with, false);
    // With no allow entries at all, every url is refused.
    if (refused || !allowed) {
      return InvokeResponse::error("Not allowed to open url " + url + (with ? " with " + *with : ""));
    }
    if (auto failed = launcher_(url)) return InvokeResponse::error("failed to open " + url + ": " + *failed);
    return InvokeResponse::success(nullptr);
  }

  // Shows the folder that holds the item; the file manager is the folder's default program.
  InvokeResponse reveal(const InvokeRequest& request) {
    const Json& args = command_args(request);
    std::vector<std::string> paths;
    if (args.contains("paths") && args["paths"].is_array()) {
      for (const auto& p : args["paths"]) {
        if (!p.is_string()) throw ArgumentError("invalid args `paths`: expected a list of paths");
        paths.push_back(p.get<std::string>());
      }
    } else {
      paths.push_back(string_arg(args, "path"));
    }
    // Paths are handled in order. A failure throws and stops the loop, and folders opened before
    // it stay open.
    for (const auto& path : paths) {
      struct stat st;
      // stat must succeed, so a path that does not exist, or a relative or empty path, is refused
      // before anything is launched.
      if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0) {
        throw ArgumentError("failed to reveal " + path + ": no such file or folder");
      }
      // "/a/b.txt" gives "/a". "/b.txt" has its slash at 0, which max raises to 1, so it gives
      // "/".
      std::string folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
      if (auto failed = launcher_("file://" + percent_encode(folder, "/"))) {
        throw ArgumentError("failed to reveal " + path + ": " + *failed);
      }
    }
    return InvokeResponse::success(nullptr);
  }

  UriLauncher launcher_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(UriLauncher launcher) {
  return std::make_unique<OpenerPlugin>(std::move(launcher));
}

std::unique_ptr<Plugin> make_opener_plugin() { return make_opener_plugin(open_with_default_handler); }

}  // namespace korvi
