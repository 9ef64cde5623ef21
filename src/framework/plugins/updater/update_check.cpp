/*
 * Fetches the update manifest and decides whether an update is offered. check_for_update tries
 * each endpoint in order: it fills the placeholders, reads a 2xx body up to kManifestSizeLimit and
 * parses it, and the first valid manifest ends the search. The manifest's version is then compared
 * with the running one. Only when it is an update is the installer entry chosen from the platform
 * keys.
 */
#include "framework/plugins/updater/update_check.h"

#include "framework/percent_encoding.h"
#include "framework/plugins/updater/download.h"
#include "framework/plugins/updater/http_client.h"
#include "framework/plugins/updater/semver.h"

namespace korvi::updater {
namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder is
  // not expanded again.
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

}  // namespace

std::string fill_placeholders(const std::string& address, const SemVer& current, const std::string& target,
                              const std::string& arch, const std::string& bundle_type) {
  // Only the current version is percent-encoded; the target, arch and bundle type are inserted as
  // given.
  const std::pair<std::string, std::string> values[] = {
      {"current_version", percent_encode(to_string(current))},
      {"target", target},
      {"arch", arch},
      {"bundle_type", bundle_type},
  };
  std::string out = address;
  for (const auto& [name, value] : values) {
    replace_all(out, "{{" + name + "}}", value);
    // Placeholders are also matched in percent-encoded form, in either hex case, for addresses
    // whose braces were already escaped.
    replace_all(out, "%7B%7B" + name + "%7D%7D", value);
    replace_all(out, "%7b%7b" + name + "%7d%7d", value);
  }
  return out;
}

Outcome<std::optional<UpdateOffer>> check_for_update(const std::vector<std::string>& endpoints, const SemVer& current,
                                                     const CheckOptions& options, const EnvLookup& env) {
  using Result = Outcome<std::optional<UpdateOffer>>;
  const std::vector<std::string> keys = options.target ? std::vector<std::string>{*options.target} : platform_keys(std::nullopt);
  const std::string arch = "x86_64";

  std::optional<std::string> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : endpoints) {
    HttpGetRequest request;
    // The first key fills {{target}}: the given target, or the first platform key when no target
    // is given.
    request.url = fill_placeholders(endpoint, current, keys.front(), arch, "unknown");
    request.headers = request_headers(options.headers, "application/json", user_agent(to_string(current)));
    request.timeout_ms = options.timeout_ms;
    request.proxy = options.proxy;

    std::string body;
    bool success_status = false;
    long status = 0;
    HttpGetHandlers handlers;
    handlers.on_head = [&](const HttpResponseHead& head) -> std::optional<std::string> {
      status = head.status;
      success_status = head.status >= 200 && head.status <= 299;
      return std::nullopt;
    };
    handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::optional<std::string> {
      if (!success_status) return std::nullopt;  // another status's body is not read
      // The size is checked before appending, so the body never grows past the limit.
      if (body.size() + chunk.size() > kManifestSizeLimit) return "the update manifest is larger than 16 MiB";
      body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      return std::nullopt;
    };
    auto response = http_get(request, handlers, env);
    if (!response.is_ok()) {
      // Transport and parse failures are remembered, with the latest replacing earlier ones; a
      // non-2xx status is skipped without a message.
      remembered = response.error();
      continue;
    }
    if (!success_status) continue;
    // A 204 status ends the whole check with no update, without trying later endpoints.
    if (status == 204) return Result::ok(std::nullopt);
    auto parsed = parse_manifest(body);
    if (!parsed.is_ok()) {
      remembered = parsed.error();
      continue;
    }
    manifest = std::move(parsed.value());
    break;
  }
  if (!manifest) {
    if (remembered) return Result::fail(*remembered);
    return Result::fail("Could not fetch a valid release JSON from the remote");
  }
  // The version test comes before select_installer, so a manifest with no entry for this platform
  // fails only when it actually offers an update.
  if (!is_update(current, manifest->version, options.allow_downgrades)) return Result::ok(std::nullopt);
  auto installer = select_installer(*manifest, keys, options.target.has_value());
  if (!installer.is_ok()) return Result::fail(installer.error());
  return Result::ok(UpdateOffer{std::move(*manifest), std::move(installer.value()), current});
}

}  // namespace korvi::updater
