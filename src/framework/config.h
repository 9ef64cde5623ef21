#pragma once
// The framework's configuration schema: identity, windows, security, application, build,
// bundle and plugin sections. The host builds one value of it into the program.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/json.h"

namespace korvi {

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // a path of the embedded pages
  std::string title;
  double width = 800;
  double height = 600;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool focus = true;
  bool transparent = false;
  bool always_on_top = false;
  bool drag_drop = true;
  std::optional<std::string> additional_browser_args;
  bool background_throttling_disabled = false;
  bool use_https_scheme = false;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  std::string pattern = "brownfield";  // direct command road, no isolation frame
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::vector<std::string> external_bin;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool with_global_api = false;
  bool tray_icon = false;
  bool app_menu = false;
  BuildConfig build;
  BundleConfig bundle;
  Json plugins = Json::object();  // plugin name -> its section
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release, without "-"
  std::string build;  // build metadata, without "+"
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package name, "korvi-log"
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

}  // namespace korvi
