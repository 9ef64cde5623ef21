#pragma once
// The embedded page table: every file of the web export as one Brotli stream, plus the
// script hashes that go into the pages' content-security policy. The data is read-only and
// lives in the program image for the whole run; nothing is built or copied at start-up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/http.h"

namespace korvi {

enum class CspKind : std::uint8_t { script, style };

struct CspHash {
  CspKind kind;
  std::string_view text;  // "'sha256-...'"
};

// One file of the export. Identical files share one stream (same offset and size).
struct AssetEntry {
  std::string_view key;  // "/ko/login/index.html"
  std::size_t offset;    // into PageTable::streams
  std::size_t size;
};

// The inline-script hashes of one HTML page, a range of PageTable::page_hashes.
struct PageHashEntry {
  std::string_view key;
  std::size_t first;
  std::size_t count;
};

struct PageTable {
  std::span<const AssetEntry> assets;            // sorted by key (byte order)
  std::span<const std::uint8_t> streams;         // the Brotli streams, back to back
  std::span<const CspHash> global_script_hashes; // one per ".js" file
  std::span<const PageHashEntry> pages;          // sorted by key (byte order)
  std::span<const CspHash> page_hashes;
};

// The table built into this executable from its web export (defined by generated code).
const PageTable& embedded_page_table();

// The inflated bytes of key, or nothing when the key is absent or its stream does not
// decode to the end. Each call inflates afresh.
std::optional<Bytes> lookup_asset(const PageTable& table, std::string_view key);

// The global script hashes in their order, then the page's own (none for other keys).
std::vector<CspHash> page_csp_hashes(const PageTable& table, std::string_view page_key);

}  // namespace korvi
