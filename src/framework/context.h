#pragma once
// What the application is built from: configuration, package information, the default
// window icon, the capability set and the pages. Made once, read-only afterwards.
#include <memory>

#include "framework/config.h"
#include "framework/http.h"
#include "framework/ipc/capability_set.h"

namespace korvi {

// Answers the web view's requests to the pages' origin. serve() runs on a worker of the
// async run time and must not touch the web view.
class AssetServer {
 public:
  virtual ~AssetServer() = default;
  virtual HttpResponse serve(const HttpRequest& request) const = 0;
};

struct Context {
  AppConfig config;
  PackageInfo package;
  Icon default_icon;
  std::shared_ptr<const CapabilitySet> capabilities;
  std::shared_ptr<const AssetServer> assets;
  // Test builds only: the pages' console is mirrored to standard error, and plugins may
  // replace what cannot run on a test machine (e.g. launching an installer).
  bool test_hooks = false;
  // Development builds only: the window opens its pages on the development server
  // (config.build.dev_url), whose origin counts as the own pages; the web inspector is on and
  // the pages' console messages go to standard error.
  bool development = false;
  // Development builds only: run in the own pages after the framework's scripts (the report of
  // policy violations). The script comes with the development build's program alone.
  std::string development_script;
};

}  // namespace korvi
