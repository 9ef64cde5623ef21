// korvi_page_table_builder <export folder> <output folder> [--quality N] [--threads N]
//                          [--references-must-resolve] [--verbose]
// Turns a web export into the page table that a host executable embeds. A page's reference
// that reaches no file is a warning, or with --references-must-resolve an error (the
// project's own exports use it, so that none of them drifts).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "build_failure.h"
#include "main/configuration.h"
#include "table_builder.h"
#include "table_writer.h"

namespace {

// Prints one line per unreachable reference, labelled error or warning. The page's file path is
// rebuilt from the export folder and the key without its leading slash. One summary follows the
// list.
void report_unreachable(const std::vector<korvi::page_table::UnreachableReference>& unreachable,
                        const std::filesystem::path& export_dir, bool as_errors) {
  for (const auto& u : unreachable) {
    std::fprintf(stderr, "page table: %s: %s served at %s refers to \"%s\", which resolves to %s: no file of the export is there\n",
                 as_errors ? "error" : "warning", (export_dir / u.page.substr(1)).c_str(), u.served_at.c_str(),
                 u.reference.c_str(), u.resolved.c_str());
  }
  // The summary agrees in number: one gives "1 reference … reaches", two give "2 references …
  // reach".
  if (unreachable.empty()) return;
  // The server answers such an address with the root page, as text/html, so nothing else tells.
  std::fprintf(stderr, "page table: %zu reference%s of the export's pages reach%s no file: the server answers with the "
               "root page index.html instead, or with an error when there is none. A relative address resolves from "
               "the address that the page is served at (the window opens %s): write it from the root, or give the "
               "page <base href=\"/\">\n",
               unreachable.size(), unreachable.size() == 1 ? "" : "s", unreachable.size() == 1 ? "es" : "",
               korvi::kStartPage);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvi::page_table;
  std::vector<std::string> positional;
  BuildOptions options;
  bool verbose = false;
  bool references_must_resolve = false;
  // Options may come in any order around the two folders, and any other argument counts as
  // positional. A trailing --quality or --threads without a value therefore becomes a third
  // positional and ends in the usage message.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--quality" || arg == "--threads") && i + 1 < argc) {
      // atoi gives 0 for non-numeric text. A negative thread count becomes 0, which parallel_for
      // reads as one thread per logical processor.
      const int value = std::atoi(argv[++i]);
      if (arg == "--quality") options.quality = value;
      else options.threads = static_cast<unsigned>(value < 0 ? 0 : value);
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--references-must-resolve") {
      references_must_resolve = true;
    } else {
      positional.push_back(arg);
    }
  }
  // Quality is checked only here, against the range 0 to 11. Usage errors exit with 2 and build
  // failures with 1.
  if (positional.size() != 2 || options.quality < 0 || options.quality > 11) {
    std::fprintf(stderr, "usage: %s <export folder> <output folder> [--quality 0-11] [--threads N] "
                 "[--references-must-resolve] [--verbose]\n", argv[0]);
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    BuiltTable table = build_table(positional[0], options);
    report_unreachable(table.unreachable, positional[0], references_must_resolve);
    // This check comes before write_table, so an export with unresolved references writes nothing
    // to the output folder.
    if (references_must_resolve && !table.unreachable.empty()) return 1;
    write_table(table, positional[1]);
    if (verbose) {
      std::size_t stored = 0;
      // The stored total sums the compressed streams; a stream shared by several keys counts once.
      for (const auto& s : table.streams) stored += s.size();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("page table: %zu keys, %zu streams, %zu bytes stored, %zu inflated, %.2f s "
                  "(prepare %.2f s, compress %.2f s)\n",
                  table.assets.size(), table.streams.size(), stored, table.inflated_bytes, seconds,
                  table.prepare_seconds, table.compress_seconds);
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
