/*
 * Builds the page table from an export folder in two parallel passes. The first reads every listed
 * file, prepares HTML pages (placeholders, inline script hashes, unreachable references), hashes
 * JavaScript files and takes each file's SHA-256. A serial pass in key order then maps each key to
 * a stream, shares one stream between files of equal content, and gathers pages, script hashes and
 * warnings. The second parallel pass Brotli-compresses each distinct stream once.
 */
#include "table_builder.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <map>
#include <numeric>

#include "build_failure.h"
#include "export_listing.h"
#include "html_page.h"
#include "main/configuration.h"
#include "main/pages/page_table.h"
#include "framework/utf8_text.h"
#include "parallel.h"
#include "script_hash.h"

namespace korvi::page_table {
namespace fs = std::filesystem;
namespace {

struct SourceFile {
  std::string key;
  fs::path path;
  std::string content;  // as stored (HTML already prepared)
  std::vector<std::string> script_hashes;
  std::vector<UnreachableReference> unreachable;
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  // Only HTML pages get flags; other files keep 0.
  std::uint8_t flags = 0;
};

std::string compress_at(const std::string& data, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  // A zero size bound falls back to the input size plus 1024 bytes.
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw BuildFailure("the Brotli encoder failed");
  }
  out.resize(size);
  return out;
}

// Images, fonts and video are compressed already: the slow high qualities gain nothing on
// them, so a quick probe decides.
std::string compress(const std::string& data, int quality) {
  if (quality <= 2 || data.size() < 4096) return compress_at(data, quality);
  std::string probe = compress_at(data, 1);
  // Example: for a 100000-byte image whose probe is 98000 bytes, 9800000 ≥ 9700000, so the probe
  // is kept and the slow pass is skipped. A probe below 97% of the input means the requested
  // quality is run.
  if (probe.size() * 100 >= data.size() * 97) return probe;
  return compress_at(data, quality);
}

}  // namespace

BuiltTable build_table(const fs::path& export_dir, const BuildOptions& options) {
  if (sodium_init() < 0) throw BuildFailure("libsodium could not be initialised");
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  std::vector<SourceFile> files;
  for (ExportFile& f : list_export(export_dir)) files.push_back({std::move(f.key), std::move(f.path), {}, {}, {}, {}, 0});
  std::vector<std::string_view> keys;
  keys.reserve(files.size());
  // addresses keeps views of these keys, so files must not grow or reallocate while it is in use;
  // nothing is added to files after this point.
  for (const SourceFile& f : files) keys.push_back(f.key);
  const ExportAddresses addresses(keys, kStartPage);

  // Each task writes only its own SourceFile and only reads the const addresses, so the tasks
  // share no mutable state.
  parallel_for(files.size(), options.threads, [&](std::size_t i) {
    SourceFile& f = files[i];
    f.content = read_export_file(f.path);
    if (f.key.ends_with(".html")) {
      // Repaired before tokenizing, so the script hashes are of the text the browser gets.
      HtmlPage page = prepare_html_page(lossy_utf8(f.content), f.path.string());
      f.content = std::move(page.text);
      f.flags = kAssetValidUtf8 | (page.has_placeholders ? kAssetHasPlaceholders : 0);
      for (const auto& script : page.scripts) f.script_hashes.push_back(csp_sha256(script));
      // The key is checked from each address the page is served at.
      f.unreachable = addresses.unreachable(f.key, page.references);
    } else if (f.key.ends_with(".js")) {
      f.script_hashes.push_back(csp_sha256(f.content));
    }
    crypto_hash_sha256(f.digest.data(), reinterpret_cast<const unsigned char*>(f.content.data()), f.content.size());
  });

  BuiltTable table;
  table.prepare_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<std::size_t> first_of_stream;  // the file whose bytes each stream holds
  std::map<std::array<unsigned char, crypto_hash_sha256_BYTES>, std::vector<std::size_t>> by_digest;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SourceFile& f = files[i];
    std::size_t stream = first_of_stream.size();
    // Equal digests are only a hint: the content is compared, so two files share a stream only
    // when their bytes match.
    for (std::size_t candidate : by_digest[f.digest]) {
      if (files[first_of_stream[candidate]].content == f.content) {
        stream = candidate;
        break;
      }
    }
    // A new stream is counted in inflated_bytes once, however many keys share it later.
    if (stream == first_of_stream.size()) {
      by_digest[f.digest].push_back(stream);
      first_of_stream.push_back(i);
      table.inflated_bytes += f.content.size();
      table.inflated_sizes.push_back(f.content.size());
    }
    table.assets.push_back({f.key, stream, f.flags});
    if (f.key.ends_with(".html")) table.pages.push_back({f.key, f.script_hashes});
    for (UnreachableReference& u : f.unreachable) table.unreachable.push_back(std::move(u));
    // Every .js file got exactly one hash in the first pass, so front() is its own.
    if (f.key.ends_with(".js")) table.global_script_hashes.push_back(f.script_hashes.front());
  }

  // Largest first, so one big file does not end up last on a single core.
  std::vector<std::size_t> order(first_of_stream.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return files[first_of_stream[a]].content.size() > files[first_of_stream[b]].content.size();
  });
  // Streams are sized before the pass, so each task writes only its own slot, indexed by stream
  // rather than by compression order.
  table.streams.resize(first_of_stream.size());
  const auto compress_started = Clock::now();
  parallel_for(order.size(), options.threads, [&](std::size_t n) {
    const std::size_t s = order[n];
    const SourceFile& f = files[first_of_stream[s]];
    try {
      table.streams[s] = compress(f.content, options.quality);
    } catch (const BuildFailure& e) {
      // The encoder's error gets the file's path, so the failure names what was being compressed.
      throw BuildFailure(f.path.string() + ": " + e.what());
    }
  });
  table.compress_seconds = std::chrono::duration<double>(Clock::now() - compress_started).count();
  return table;
}

}  // namespace korvi::page_table
