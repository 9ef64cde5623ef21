#pragma once
// Asking the manifest addresses whether a newer version is offered.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/config.h"
#include "framework/http.h"
#include "framework/outcome.h"
#include "framework/plugins/updater/manifest.h"
#include "framework/plugins/updater/proxy_rule.h"

namespace korvi::updater {

// The largest manifest body that is read.
inline constexpr std::uint64_t kManifestSizeLimit = 16ull * 1024 * 1024;

struct CheckOptions {
  HeaderList headers;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

// An offered update: what the page sees and what the download needs.
struct UpdateOffer {
  Manifest manifest;
  InstallerEntry installer;
  SemVer current;
};

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" (also in
// their percent-encoded form) by the running version (percent-encoded), the platform key,
// the architecture word and the installer kind.
std::string fill_placeholders(const std::string& address, const SemVer& current, const std::string& target,
                              const std::string& arch, const std::string& bundle_type);

// Tries the addresses in order. Nothing when no update is offered (status 204, or a version
// that is not newer); the error is the remembered request or reading error, else "Could not
// fetch a valid release JSON from the remote".
Outcome<std::optional<UpdateOffer>> check_for_update(const std::vector<std::string>& endpoints, const SemVer& current,
                                                     const CheckOptions& options,
                                                     const EnvLookup& env = process_environment());

}  // namespace korvi::updater
