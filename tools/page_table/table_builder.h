#pragma once
// Building the page table from a web export folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "page_references.h"

namespace korvi::page_table {

struct BuildOptions {
  int quality = 11;   // Brotli quality, 0..11
  unsigned threads = 0;  // 0: one per logical processor
};

struct BuiltAsset {
  std::string key;     // "/ko/login/index.html"
  std::size_t stream;  // index into BuiltTable::streams
  std::uint8_t flags;  // AssetFlags
};

struct BuiltPage {
  std::string key;
  std::vector<std::string> script_hashes;
};

struct BuiltTable {
  std::vector<BuiltAsset> assets;           // sorted by key
  std::vector<std::string> streams;         // distinct files, each one Brotli stream
  std::vector<std::size_t> inflated_sizes;  // of each stream
  std::vector<std::string> global_script_hashes;  // one per ".js" file, in key order
  std::vector<BuiltPage> pages;             // one per ".html" file, sorted by key
  std::vector<UnreachableReference> unreachable;  // in key order, then document order
  std::size_t inflated_bytes = 0;           // of the distinct files
  double prepare_seconds = 0;               // reading, HTML tokenizing and hashing
  double compress_seconds = 0;
};

// Reads every file below export_dir (keys "/" + segments joined by "/"), stores the ".html"
// files as valid UTF-8 (each invalid sequence replaced by U+FFFD, as serving would), puts the nonce
// placeholder on every style element of the ".html" files, hashes their inline scripts and
// every ".js" file, finds the references of the pages that reach no file from where they are
// served, and compresses each distinct file once, in parallel. Throws BuildFailure.
BuiltTable build_table(const std::filesystem::path& export_dir, const BuildOptions& options = {});

}  // namespace korvi::page_table
