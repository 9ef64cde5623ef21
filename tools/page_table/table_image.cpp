/*
 * Concatenates the compressed streams into one blob and fills member vectors whose spans form the
 * PageTable view, with each asset pointing at its stream's offset and size in the blob. The view
 * points into these members.
 */
#include "table_image.h"

namespace korvi::page_table {

StreamLayout lay_out_streams(const BuiltTable& table) {
  StreamLayout layout;
  std::size_t total = 0;
  for (const auto& s : table.streams) total += s.size();
  layout.blob.reserve(total);
  for (const auto& s : table.streams) {
    layout.offsets.push_back(layout.blob.size());
    layout.blob += s;
  }
  return layout;
}

// built_ is declared before layout_, so layout_ is initialized from the already-moved built_.
TableImage::TableImage(BuiltTable built) : built_(std::move(built)), layout_(lay_out_streams(built_)) {
  for (const auto& a : built_.assets) {
    assets_.push_back({a.key, layout_.offsets[a.stream], built_.streams[a.stream].size()});
  }
  for (const auto& h : built_.global_script_hashes) global_.push_back({CspKind::script, h});
  for (const auto& p : built_.pages) {
    // Records where this page's hashes start in page_hashes_ and how many there are.
    pages_.push_back({p.key, page_hashes_.size(), p.script_hashes.size()});
    for (const auto& h : p.script_hashes) page_hashes_.push_back({CspKind::script, h});
  }
  view_.assets = assets_;
  view_.streams = std::span(reinterpret_cast<const std::uint8_t*>(layout_.blob.data()), layout_.blob.size());
  view_.global_script_hashes = global_;
  view_.pages = pages_;
  view_.page_hashes = page_hashes_;
}

// Linear scan; returns npos for an unknown key.
std::size_t TableImage::offset_of(std::string_view key) const {
  for (const auto& a : assets_) {
    if (a.key == key) return a.offset;
  }
  return std::string::npos;
}

}  // namespace korvi::page_table
