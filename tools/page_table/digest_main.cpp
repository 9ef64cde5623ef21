// korvi_export_digest <export folder> <stamp file> [--threads N]
// Run by every build before the page table: writes the export's digest to the stamp file when
// it differs from the one there, so the table is rebuilt exactly when the content changed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "export_digest.h"

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  unsigned threads = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      threads = static_cast<unsigned>(value < 0 ? 0 : value);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr, "usage: %s <export folder> <stamp file> [--threads N]\n", argv[0]);
    return 2;
  }
  try {
    korvi::page_table::update_export_stamp(positional[0], positional[1], threads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "page table: %s\n", e.what());
    return 1;
  }
  return 0;
}
