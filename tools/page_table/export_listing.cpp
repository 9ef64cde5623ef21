/*
 * Lists a web export as files with keys and reads single files, throwing BuildFailure with a text
 * that names the path. list_export walks the folder tree, following linked folders, and refuses
 * any entry that is neither a file nor a folder. It builds each key from the path relative to the
 * root and sorts the list by key, so callers such as the digest see the same order whatever order
 * the directory gives.
 */
#include "export_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "build_failure.h"

namespace korvi::page_table {
namespace fs = std::filesystem;
namespace {

// Why path, which is neither a file nor a folder, cannot go into the table.
std::string unusable_entry(const fs::path& path) {
  // Uses error_code overloads so that each problem with the entry is worded here rather than
  // thrown.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    const fs::path target = fs::read_symlink(path, ec);
    const std::string points_to = ec ? std::string() : " (it points to " + target.string() + ")";
    // status follows the link. A loop, a missing target or an unreadable target is then told apart
    // by ec and by the status type.
    const fs::file_status target_status = fs::status(path, ec);
    if (ec == std::errc::too_many_symbolic_link_levels) {
      return path.string() + ": a link loop in the web export" + points_to;
    }
    // not_a_directory comes up when some part of the target's path is a file, which is reported as
    // a missing target too.
    if (target_status.type() == fs::file_type::not_found || ec == std::errc::not_a_directory) {
      return path.string() + ": a broken link in the web export" + points_to +
             ": its target does not exist";
    }
    if (ec) return path.string() + ": a link in the web export whose target cannot be read" + points_to + ": " + ec.message();
    return path.string() + ": a link in the web export to something that is neither a file nor a folder" + points_to;
  }
  return path.string() + ": neither a file nor a folder (a socket, pipe or device) in the web export";
}

}  // namespace

std::vector<ExportFile> list_export(const fs::path& root) {
  std::error_code ec;
  // is_directory follows links, so a linked export root is accepted.
  if (!fs::is_directory(root, ec)) {
    throw BuildFailure(root.string() + ": the web export folder cannot be read" + (ec ? ": " + ec.message() : ""));
  }
  std::vector<ExportFile> files;
  // Linked folders are part of the export too; a link loop ends in an error that names it.
  fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec);
  if (ec) throw BuildFailure(root.string() + ": cannot list the web export: " + ec.message());
  // increment(ec) reports a failure through ec instead of throwing. ec is checked at the top of
  // the next pass and once more after the loop.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw BuildFailure(it->path().string() + ": cannot list the folder: " + ec.message());
    const fs::path& path = it->path();
    // Folders, including linked ones, get no key; the iterator goes into them.
    if (it->is_directory(ec)) continue;
    // Whatever is not a regular file after links are followed stops the build with a reason.
    if (!it->is_regular_file(ec)) throw BuildFailure(unusable_entry(path));
    std::string key;
    // Lexically: resolving links would give keys outside the export.
    for (const auto& part : path.lexically_relative(root)) key += "/" + part.string();
    files.push_back({std::move(key), path});
  }
  if (ec) throw BuildFailure(root.string() + ": cannot list the web export: " + ec.message());
  // The digest hashes entries in this order, so it must not depend on the order in which the
  // directory lists them.
  std::sort(files.begin(), files.end(), [](const ExportFile& a, const ExportFile& b) { return a.key < b.key; });
  return files;
}

// Finds the size with seekg and tellg, then reads the whole file in one read.
std::string read_export_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildFailure(path.string() + ": cannot open the file: " + std::strerror(errno));
  std::string data;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0) throw BuildFailure(path.string() + ": cannot read the file's size");
  data.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // A read that returns fewer bytes than the measured size sets fail, so a file that shrank in
  // between is refused.
  if (!in) throw BuildFailure(path.string() + ": cannot read the file");
  return data;
}

}  // namespace korvi::page_table
