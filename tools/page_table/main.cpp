// korvi_page_table_builder <export folder> <output folder> [--quality N] [--threads N]
// Turns a web export into the page table that a host executable embeds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "build_failure.h"
#include "table_builder.h"
#include "table_writer.h"

int main(int argc, char** argv) {
  using namespace korvi::page_table;
  std::vector<std::string> positional;
  BuildOptions options;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--quality" || arg == "--threads") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (arg == "--quality") options.quality = value;
      else options.threads = static_cast<unsigned>(value < 0 ? 0 : value);
    } else if (arg == "--verbose") {
      verbose = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2 || options.quality < 0 || options.quality > 11) {
    std::fprintf(stderr, "usage: %s <export folder> <output folder> [--quality 0-11] [--threads N] [--verbose]\n", argv[0]);
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    BuiltTable table = build_table(positional[0], options);
    write_table(table, positional[1]);
    if (verbose) {
      std::size_t stored = 0;
      for (const auto& s : table.streams) stored += s.size();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("page table: %zu keys, %zu streams, %zu bytes stored, %zu inflated, %.2f s\n", table.assets.size(),
                  table.streams.size(), stored, table.inflated_bytes, seconds);
    }
  } catch (const BuildFailure& e) {
    std::fprintf(stderr, "page table: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "page table: %s\n", e.what());
    return 1;
  }
  return 0;
}
