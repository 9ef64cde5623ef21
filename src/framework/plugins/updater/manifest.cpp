/*
 * Parses an update manifest into a Manifest and picks the installer entry for this platform.
 * parse_manifest keeps the whole document in raw and reads each field with type checks. It strips
 * leading 'v's from the version and normalizes the date. select_installer uses the platforms
 * object when there is one, trying the keys from platform_keys in order, and otherwise uses the
 * top-level url and signature.
 */
#include "framework/plugins/updater/manifest.h"

#include "framework/plugins/updater/rfc3339.h"
#include "framework/plugins/updater/semver.h"

namespace korvi::updater {
namespace {

Outcome<Manifest> manifest_error(std::string text) { return Outcome<Manifest>::fail(std::move(text)); }

// An optional string member: absent and null read as nothing; another type is an error.
std::optional<std::string> optional_string(const Json& doc, const char* key, std::string& error) {
  // error is written only for a wrong type; each caller checks it right after the call, so it is
  // still empty before the next read.
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    error = std::string("invalid type for `") + key + "`: " + it->type_name() + ", expected a string";
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

Outcome<Manifest> parse_manifest(std::string_view body) {
  Manifest m;
  try {
    // The depth check keeps a hostile document from exhausting the stack when it is written out.
    m.raw = Json::parse(body.begin(), body.end(), [](int depth, Json::parse_event_t, Json&) {
      // Throwing from the callback aborts the parse, and the text reaches the caller through the
      // catch below.
      if (depth > kManifestMaxDepth) {
        throw std::runtime_error("the update manifest is nested deeper than " + std::to_string(kManifestMaxDepth) +
                                 " levels");
      }
      return true;
    });
  } catch (const std::exception& e) {
    // Syntax errors and the depth error both become the manifest error text.
    return manifest_error(e.what());
  }
  if (!m.raw.is_object()) return manifest_error(std::string("invalid type: ") + m.raw.type_name() + ", expected a manifest object");

  std::string error;
  auto version = optional_string(m.raw, "version", error);
  if (!error.empty()) return manifest_error(error);
  // "name" is used only when "version" is absent or null. A "version" of the wrong type fails
  // above without trying "name".
  if (!version) {
    version = optional_string(m.raw, "name", error);
    if (!error.empty()) return manifest_error(error);
  }
  if (!version) return manifest_error("missing field `version`");
  std::string_view v = *version;
  while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  auto parsed = parse_semver(v);
  if (!parsed.is_ok()) return manifest_error("invalid value for `version`: " + parsed.error());
  m.version = parsed.value();

  m.notes = optional_string(m.raw, "notes", error);
  if (!error.empty()) return manifest_error(error);
  auto date = optional_string(m.raw, "pub_date", error);
  if (!error.empty()) return manifest_error(error);
  if (date) {
    auto normalized = normalize_rfc3339(*date);
    if (!normalized.is_ok()) return manifest_error("invalid value for `pub_date`: " + normalized.error());
    m.date = normalized.value();
  }

  // A null platforms counts as absent, so url and signature at the top level are used instead.
  if (auto it = m.raw.find("platforms"); it != m.raw.end() && !it->is_null()) {
    if (!it->is_object()) return manifest_error(std::string("invalid type for `platforms`: ") + it->type_name() + ", expected an object");
    m.platforms = *it;
  }
  m.url = optional_string(m.raw, "url", error);
  if (!error.empty()) return manifest_error(error);
  m.signature = optional_string(m.raw, "signature", error);
  if (!error.empty()) return manifest_error(error);
  return Outcome<Manifest>::ok(std::move(m));
}

std::vector<std::string> platform_keys(std::optional<std::string> installer_kind) {
  const std::string base = "linux-x86_64";
  // With "deb" the keys are ["linux-x86_64-deb", "linux-x86_64"], so the specific key is tried
  // before the base one.
  if (installer_kind) return {base + "-" + *installer_kind, base};
  return {base};
}

Outcome<InstallerEntry> select_installer(const Manifest& manifest, const std::vector<std::string>& keys,
                                         bool target_given) {
  using Result = Outcome<InstallerEntry>;
  // Top-level url and signature are read only when there is no platforms object; otherwise they
  // are ignored.
  if (!manifest.platforms) {
    if (!manifest.url) return Result::fail("the `url` field was not set on the updater response");
    if (!manifest.signature) return Result::fail("the `signature` field was not set on the updater response");
    return Result::ok({*manifest.url, *manifest.signature});
  }
  for (const auto& key : keys) {
    auto it = manifest.platforms->find(key);
    if (it == manifest.platforms->end() || !it->is_object()) continue;
    auto url = it->find("url");
    auto sig = it->find("signature");
    // An entry without string url and signature values is skipped, so the next key is tried
    // instead of failing.
    if (url == it->end() || sig == it->end() || !url->is_string() || !sig->is_string()) continue;
    return Result::ok({url->get<std::string>(), sig->get<std::string>()});
  }
  // The single-key message is used only for an explicitly given target; otherwise every key tried
  // is listed, for example ["linux-x86_64-deb", "linux-x86_64"].
  if (target_given && keys.size() == 1) {
    return Result::fail("the platform `" + keys.front() + "` was not found in the response `platforms` object");
  }
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) list += ", ";
    list += "\"" + keys[i] + "\"";
  }
  list += "]";
  return Result::fail("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

}  // namespace korvi::updater
