// The update manifest reader, the installer choice and the minisign parsers on arbitrary input.
// The first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/plugins/updater/manifest.h"
#include "framework/plugins/updater/minisign.h"
#include "framework/plugins/updater/rfc3339.h"
#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/zip_archive.h"

using namespace korvi::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      auto m = parse_manifest(text);
      if (m.is_ok()) {
        (void)select_installer(m.value(), platform_keys(std::nullopt), false);
        (void)select_installer(m.value(), {"linux-x86_64"}, true);
        (void)m.value().raw.dump();
        (void)to_string(m.value().version);
      }
      break;
    }
    case 1:
      (void)parse_signature(text);
      break;
    case 2: {
      // Key text and signature text split at the first newline, over a fixed message.
      auto nl = text.find('\n');
      static const std::uint8_t kMessage[] = {'M', 'Z', 0, 1, 2, 3};
      (void)verify_minisign(text.substr(0, nl), nl == std::string_view::npos ? "" : text.substr(nl + 1), kMessage);
      break;
    }
    case 3:
      (void)normalize_rfc3339(text);
      (void)parse_semver(text);
      break;
    case 4:
      (void)for_each_zip_entry({data + 1, size - 1}, 1 << 20, [](ZipEntry&) { return std::nullopt; });
      break;
  }
  return 0;
}
