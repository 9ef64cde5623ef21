#include "main/pages/page_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace korvi {
namespace {

template <typename Entry>
const Entry* find_entry(std::span<const Entry> entries, std::string_view key) {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const Entry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

// Inflates one whole stream; nothing when it is corrupt, truncated or followed by junk. The
// buffer starts at the size the builder recorded, so a sound stream is decoded in one call
// straight into it; a stream that runs longer (a damaged table) still grows it as needed.
std::optional<Bytes> inflate(std::span<const std::uint8_t> stream, std::size_t expected) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  Bytes out(expected > 0 ? expected : std::max<std::size_t>(stream.size(), 4096));
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::size_t written = 0;
  for (;;) {
    std::uint8_t* next_out = out.data() + written;
    std::size_t avail_out = out.size() - written;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // The one-shot BrotliDecoderDecompress does not say whether input was left over.
      if (avail_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // an error, or the stream ends before its last block
  }
}

}  // namespace

const AssetEntry* find_asset(const PageTable& table, std::string_view key) { return find_entry(table.assets, key); }

std::optional<Bytes> inflate_asset(const PageTable& table, const AssetEntry& entry) {
  if (entry.offset > table.streams.size() || entry.size > table.streams.size() - entry.offset) return std::nullopt;
  return inflate(table.streams.subspan(entry.offset, entry.size), entry.inflated_size);
}

std::optional<Bytes> lookup_asset(const PageTable& table, std::string_view key) {
  const AssetEntry* entry = find_asset(table, key);
  if (!entry) return std::nullopt;
  return inflate_asset(table, *entry);
}

std::vector<CspHash> page_csp_hashes(const PageTable& table, std::string_view page_key) {
  std::vector<CspHash> out(table.global_script_hashes.begin(), table.global_script_hashes.end());
  if (const PageHashEntry* page = find_entry(table.pages, page_key)) {
    if (page->first <= table.page_hashes.size() && page->count <= table.page_hashes.size() - page->first) {
      auto own = table.page_hashes.subspan(page->first, page->count);
      out.insert(out.end(), own.begin(), own.end());
    }
  }
  return out;
}

}  // namespace korvi
