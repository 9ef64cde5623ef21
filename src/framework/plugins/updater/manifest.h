#pragma once
// The update manifest ("latest.json"): reading it and choosing the installer for a platform.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/config.h"
#include "framework/json.h"
#include "framework/outcome.h"

namespace korvi::updater {

struct InstallerEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  SemVer version;                        // leading "v" removed
  std::optional<std::string> notes;
  std::optional<std::string> date;       // "pub_date", re-written in RFC 3339
  std::optional<Json> platforms;         // an object: platform key -> {url, signature}
  std::optional<std::string> url;        // top-level entry, used without "platforms"
  std::optional<std::string> signature;
  Json raw;                              // the whole document as received
};

// The deepest nesting a manifest may have; deeper documents are refused while parsing.
inline constexpr int kManifestMaxDepth = 64;

// Reads a manifest body. The error is the JSON reader's text, or says which member is
// missing or wrong.
Outcome<Manifest> parse_manifest(std::string_view body);

// The platform keys tried in order when no target is given: the operating-system word, "-"
// and the architecture word, preceded by the same with "-" and the installer kind when the
// program knows the kind it was delivered with.
std::vector<std::string> platform_keys(std::optional<std::string> installer_kind);

// The installer of the manifest for the keys (a given target is passed as the only key with
// target_given set); the error is the system's text for a missing entry.
Outcome<InstallerEntry> select_installer(const Manifest& manifest, const std::vector<std::string>& keys,
                                         bool target_given);

}  // namespace korvi::updater
