/*
 * Writes a builder output only when its bytes differ from what is already on disk, so an unchanged
 * file keeps its time stamp. New content goes to a sibling ".tmp" file, which is then renamed over
 * the target, so the target never holds a partial write.
 */
#include "file_update.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "build_failure.h"

namespace korvi::page_table {
namespace fs = std::filesystem;
namespace {

std::string read_if_exists(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == content.size() && read_if_exists(path) == content) return false;
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw BuildFailure(temp.string() + ": cannot create the file: " + std::strerror(errno));
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw BuildFailure(temp.string() + ": cannot write the file");
  }
  // The stream's scope has closed, so its data is flushed before the rename.
  fs::rename(temp, path, ec);
  if (ec) throw BuildFailure(path.string() + ": cannot replace the file: " + ec.message());
  return true;
}

}  // namespace korvi::page_table
