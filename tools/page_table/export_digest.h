#pragma once
// The digest of a web export over every file's key and bytes. The build keeps it in a stamp
// file that the page table depends on, so that the table is rebuilt whenever the content
// changes, whatever the files' time stamps say (a copy by `cp -a`, `rsync -t` or from an
// archive keeps older ones), and only then.
#include <filesystem>
#include <string>

namespace korvi::page_table {

// BLAKE2b-256 over the export's files in key order, as lower-case hex. Throws BuildFailure
// with list_export's texts (a broken link is named as one).
std::string export_digest(const std::filesystem::path& export_dir, unsigned threads = 0);

// Writes the export's digest to stamp_file unless it holds that digest already, so that an
// unchanged export leaves the stamp's time alone. True when it wrote.
bool update_export_stamp(const std::filesystem::path& export_dir, const std::filesystem::path& stamp_file,
                         unsigned threads = 0);

}  // namespace korvi::page_table
