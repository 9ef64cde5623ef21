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
  // Test builds only: the pages' console is mirrored to standard output, and plugins may
  // replace what cannot run on a test machine (e.g. launching an installer).
  bool test_hooks = false;
};

}  // namespace korvi
