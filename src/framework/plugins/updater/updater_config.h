#pragma once
// The updater's section of the built-in configuration: {"endpoints": [...], "pubkey": ...}.
#include <string>
#include <vector>

#include "framework/json.h"

namespace korvi::updater {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order; https only
  std::string pubkey;                  // Base64 text of the minisign public key file
};

// Reads the section; throws std::runtime_error with the display text when it cannot be
// read as the updater's settings (building the application then fails with that text).
UpdaterConfig read_updater_config(const Json& section);

}  // namespace korvi::updater
