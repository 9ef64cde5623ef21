#pragma once
// A built table laid out in memory the way the generated code lays it out in the program,
// so the page server can be run on it directly (tests, benchmarks).
#include <string>
#include <vector>

#include "main/pages/page_table.h"
#include "table_builder.h"

namespace korvi::page_table {

// The streams back to back; offsets[i] is where stream i starts.
struct StreamLayout {
  std::string blob;
  std::vector<std::size_t> offsets;
};

StreamLayout lay_out_streams(const BuiltTable& table);

class TableImage {
 public:
  explicit TableImage(BuiltTable built);
  TableImage(const TableImage&) = delete;
  TableImage& operator=(const TableImage&) = delete;

  const PageTable& table() const { return view_; }
  const BuiltTable& built() const { return built_; }
  // The stored bytes, writable so a test can damage one stream.
  std::string& blob() { return layout_.blob; }
  std::size_t offset_of(std::string_view key) const;

 private:
  BuiltTable built_;
  StreamLayout layout_;
  std::vector<AssetEntry> assets_;
  std::vector<CspHash> global_;
  std::vector<PageHashEntry> pages_;
  std::vector<CspHash> page_hashes_;
  PageTable view_;
};

}  // namespace korvi::page_table
