// Compiled once per host executable: the build settings (update address, public key, the
// diagnostic switches of test builds, the development build's switch) come in as compile
// definitions.
#include "main/configuration.h"

#include <cstdlib>
#include <vector>

#include "main/version.h"

#ifndef KORVI_UPDATER_ENDPOINT
#error "KORVI_UPDATER_ENDPOINT must be defined by the build"
#endif
#ifndef KORVI_UPDATER_PUBKEY
#error "KORVI_UPDATER_PUBKEY must be defined by the build"
#endif

extern const unsigned char korvi_default_icon_rgba[];
extern const unsigned int korvi_default_icon_size;

namespace korvi {

std::string content_security_policy() {
  using namespace csp_hosts;
  const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'", kFontStylesheets, kChatWidget}},
      {"font-src", {"'self'", "data:", kFontFiles, kChatWidget}},
      {"img-src", {"'self'", "data:", "blob:", "https:"}},
      {"connect-src",
       {"'self'", "https:", "wss:", "ws://localhost:*", "http://localhost:*", "ws://127.0.0.1:*",
        "http://127.0.0.1:*", "ipc:", "http://ipc.localhost"}},
      {"frame-src", {"'self'", "https:"}},
      {"worker-src", {"'self'", "blob:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
      {"form-action", {"'self'", kPaymentProvider}},
  };
  std::string policy;
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += name;
    for (const auto& s : sources) policy += " " + s;
  }
  return policy;
}

Json updater_section() {
  std::string endpoint = KORVI_UPDATER_ENDPOINT;
#ifdef KORVI_DIAGNOSTIC_HOOKS
  // Test builds take their update server's address at run time, so that test runs side by
  // side each use a port of their own. The updater refuses it unless it is https.
  if (const char* e = std::getenv("KORVI_E2E_UPDATER_ENDPOINT"); e && *e) endpoint = e;
#endif
  return Json{{"endpoints", Json::array({endpoint})}, {"pubkey", KORVI_UPDATER_PUBKEY}};
}

AppConfig built_in_config() {
  AppConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;

  WindowConfig main;
  main.label = "main";
  main.create = true;
  main.url = kStartPage;
#ifdef KORVI_DIAGNOSTIC_HOOKS
  // Test builds may open another page of their export first.
  if (const char* start = std::getenv("KORVI_E2E_START"); start && *start) main.url = start;
#endif
  main.title = kProductName;
  main.width = 1200;
  main.height = 800;
  main.center = true;
  main.additional_browser_args = kBrowserArgs;
  main.background_throttling_disabled = true;
  main.use_https_scheme = false;
  c.windows.push_back(main);

  c.security.csp = content_security_policy();
  c.security.freeze_prototype = false;
  c.security.pattern = "brownfield";
  c.with_global_api = false;
  c.tray_icon = false;
  c.app_menu = false;
  c.build.dev_url = "http://localhost:3000/";
#ifdef KORVI_DEV_SERVER
  // Development builds may be pointed at another development server (a test's loopback server).
  if (const char* url = std::getenv("KORVI_DEV_SERVER_URL"); url && *url) c.build.dev_url = url;
#endif
  c.build.frontend_dist = "../out";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.bundle.external_bin = {"binaries/korvi-bridge"};
  c.plugins = Json{{"updater", updater_section()}};
  return c;
}

PackageInfo package_info() {
  PackageInfo p;
  p.name = kProductName;
  p.version = SemVer{kVersionMajor, kVersionMinor, kVersionPatch, "", ""};
  p.authors = "Korvi Log";
  p.description = "Korvi Log - Coffee Roasting Log Manager";
  p.crate_name = "korvi-log";
  return p;
}

Icon default_window_icon() {
  Icon icon;
  icon.width = 32;
  icon.height = 32;
  icon.rgba.assign(korvi_default_icon_rgba, korvi_default_icon_rgba + korvi_default_icon_size);
  return icon;
}

}  // namespace korvi
