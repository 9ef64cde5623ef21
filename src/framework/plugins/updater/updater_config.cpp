/*
 * Turns the updater's JSON section into an UpdaterConfig, keeping the order of the endpoints. It
 * throws std::runtime_error when the section is not an object, "endpoints" is not a list of https
 * addresses, or "pubkey" is missing or not text.
 */
#include "framework/plugins/updater/updater_config.h"

#include <cctype>
#include <stdexcept>

namespace korvi::updater {
namespace {

bool is_https(const std::string& address) {
  constexpr std::string_view kScheme = "https://";
  if (address.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
  }
  return true;
}

[[noreturn]] void refuse(const std::string& why) {
  throw std::runtime_error("failed to read the updater's configuration: " + why);
}

}  // namespace

UpdaterConfig read_updater_config(const Json& section) {
  if (!section.is_object()) refuse("the updater section must be an object with \"endpoints\" and \"pubkey\"");
  UpdaterConfig config;
  auto endpoints = section.find("endpoints");
  // An absent or null "endpoints" leaves the list empty, but "pubkey" is still required.
  if (endpoints != section.end() && !endpoints->is_null()) {
    if (!endpoints->is_array()) refuse("\"endpoints\" must be a list of addresses");
    for (const auto& e : *endpoints) {
      if (!e.is_string()) refuse("every entry of \"endpoints\" must be an address text");
      const auto& address = e.get_ref<const std::string&>();
      if (!is_https(address)) {
        // Thrown directly, so this text has no refuse prefix.
        throw std::runtime_error("The configured updater endpoint must use a secure protocol like `https`.");
      }
      config.endpoints.push_back(address);
    }
  }
  auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) refuse("missing field `pubkey`");
  config.pubkey = pubkey->get<std::string>();
  return config;
}

}  // namespace korvi::updater
