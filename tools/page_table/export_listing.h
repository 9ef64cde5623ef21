#pragma once
// The files of a web export: what the page table is built of and what its digest covers.
#include <filesystem>
#include <string>
#include <vector>

namespace korvi::page_table {

struct ExportFile {
  std::string key;             // "/" + the path's segments below the export, joined by "/"
  std::filesystem::path path;  // where the file is read from
};

// Every file below root, linked files and folders followed, sorted by key (byte order).
// Throws BuildFailure naming the path: an unreadable folder, a broken link, a link loop, or
// an entry that is neither a file nor a folder.
std::vector<ExportFile> list_export(const std::filesystem::path& root);

// The whole file. Throws BuildFailure naming it.
std::string read_export_file(const std::filesystem::path& path);

}  // namespace korvi::page_table
