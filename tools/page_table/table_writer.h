#pragma once
// Writing a built table as a C++ source plus the binary file of its streams, which the
// source pulls into the program with the assembler's .incbin (no giant array literal).
#include <filesystem>

#include "table_builder.h"

namespace korvi::page_table {

// Writes <out_dir>/page_streams.bin and <out_dir>/page_table.cpp, each only when its content
// changes, so an unchanged export does not recompile or relink anything.
void write_table(const BuiltTable& table, const std::filesystem::path& out_dir);

}  // namespace korvi::page_table
