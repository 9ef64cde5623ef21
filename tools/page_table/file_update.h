#pragma once
// Writing the builder's outputs so that an unchanged result keeps its time stamp: the build
// then has nothing to recompile or relink, and a step that depends on the file stays idle.
#include <filesystem>
#include <string>

namespace korvi::page_table {

// Replaces path by content (through a temporary file beside it) unless it holds exactly that
// already; true when it wrote. Throws BuildFailure naming the file.
bool write_if_changed(const std::filesystem::path& path, const std::string& content);

}  // namespace korvi::page_table
