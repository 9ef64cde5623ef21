/*
 * Computes a digest over a web export. list_export gives the files in key order, each file's bytes
 * are hashed in parallel with crypto_generichash into 32 bytes, and a second hash runs over each
 * key and its file digest in that order. The result is lower-case hex. update_export_stamp writes
 * it, with a newline, to a stamp file through write_if_changed, creating the stamp's folder first.
 */
#include "export_digest.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "build_failure.h"
#include "export_listing.h"
#include "file_update.h"
#include "parallel.h"

namespace korvi::page_table {
namespace fs = std::filesystem;
namespace {

using Digest = std::array<unsigned char, 32>;

// Streams the file in blocks of 1 << 18 bytes (262144), so a large file is never held in memory
// whole.
Digest file_digest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildFailure(path.string() + ": cannot open the file: " + std::strerror(errno));
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, Digest().size());
  std::vector<char> buffer(1 << 18);
  // The last partial read sets eof and fail, but gcount still gives its length, so the tail is
  // hashed before the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // The loop stops on any failed read, and only eof shows that the whole file was read.
  if (!in.eof()) throw BuildFailure(path.string() + ": cannot read the file");
  Digest d{};
  crypto_generichash_final(&state, d.data(), d.size());
  return d;
}

}  // namespace

std::string export_digest(const fs::path& export_dir, unsigned threads) {
  // sodium_init must run before any other libsodium call here. A negative result means the library
  // is unusable.
  if (sodium_init() < 0) throw BuildFailure("libsodium could not be initialised");
  const std::vector<ExportFile> files = list_export(export_dir);
  std::vector<Digest> digests(files.size());
  // Each task writes only its own slot, so no lock is needed, and the results stay in key order
  // whatever order the tasks finish in.
  parallel_for(files.size(), threads, [&](std::size_t i) { digests[i] = file_digest(files[i].path); });

  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, Digest().size());
  const auto add = [&](const void* data, std::size_t size) {
    crypto_generichash_update(&state, static_cast<const unsigned char*>(data), size);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A key never holds a NUL byte, so key + NUL + digest cannot be read two ways.
    add(files[i].key.data(), files[i].key.size() + 1);
    add(digests[i].data(), digests[i].size());
  }
  Digest total{};
  crypto_generichash_final(&state, total.data(), total.size());
  // 32 bytes give 64 hex digits, plus 1 for the terminating NUL that sodium_bin2hex writes.
  std::array<char, 2 * total.size() + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), total.data(), total.size());
  return hex.data();
}

bool update_export_stamp(const fs::path& export_dir, const fs::path& stamp_file, unsigned threads) {
  const std::string text = export_digest(export_dir, threads) + "\n";
  std::error_code ec;
  // A bare file name has no parent, so no folder is created for it.
  if (stamp_file.has_parent_path()) fs::create_directories(stamp_file.parent_path(), ec);
  if (ec) throw BuildFailure(stamp_file.parent_path().string() + ": cannot create the folder: " + ec.message());
  return write_if_changed(stamp_file, text);
}

}  // namespace korvi::page_table
