#pragma once
// Building the page table from a web export folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvi::page_table {

struct BuildOptions {
  int quality = 11;   // Brotli quality, 0..11
  unsigned threads = 0;  // 0: one per logical processor
};

struct BuiltAsset {
  std::string key;     // "/ko/login/index.html"
  std::size_t stream;  // index into BuiltTable::streams
};

struct BuiltPage {
  std::string key;
  std::vector<std::string> script_hashes;
};

struct BuiltTable {
  std::vector<BuiltAsset> assets;           // sorted by key
  std::vector<std::string> streams;         // distinct files, each one Brotli stream
  std::vector<std::string> global_script_hashes;  // one per ".js" file, in key order
  std::vector<BuiltPage> pages;             // one per ".html" file, sorted by key
  std::size_t inflated_bytes = 0;           // of the distinct files
};

// Reads every file below export_dir (keys "/" + segments joined by "/"), puts the nonce
// placeholder on every style element of the ".html" files, hashes their inline scripts and
// every ".js" file, and compresses each distinct file once, in parallel. Throws BuildFailure.
BuiltTable build_table(const std::filesystem::path& export_dir, const BuildOptions& options = {});

}  // namespace korvi::page_table
