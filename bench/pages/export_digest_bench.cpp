// The export digest that every build runs before the page tables, on the synthetic export
// (about 60 MB in 1065 files), against reading the same files into memory on one thread in the
// same run. Goal: the build's step, all threads, well under a second.
//   korvi_bench_export_digest [export folder] [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export_digest.h"
#include "export_listing.h"

namespace {

namespace fs = std::filesystem;
using namespace korvi::page_table;
using Clock = std::chrono::steady_clock;

// Median seconds of `rounds` runs of f.
double median_seconds(int rounds, const std::function<void()>& f) {
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    f();
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path export_dir = argc > 1 ? fs::path(argv[1]) : fs::path(KORVI_SYNTHETIC_EXPORT);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  std::string stamp_pattern = (fs::temp_directory_path() / "korvi-digest-bench-XXXXXX").string();
  const int fd = mkstemp(stamp_pattern.data());
  if (fd < 0) return 1;
  close(fd);
  const fs::path stamp = stamp_pattern;
  try {
    std::size_t bytes = 0;
    std::size_t files = 0;
    const double read_once = median_seconds(rounds, [&] {
      bytes = 0;
      const auto listed = list_export(export_dir);
      files = listed.size();
      for (const auto& f : listed) bytes += read_export_file(f.path).size();
    });
    const double one_thread = median_seconds(rounds, [&] { export_digest(export_dir, 1); });
    update_export_stamp(export_dir, stamp);
    // What a build with nothing changed runs: the digest on every processor, the stamp kept.
    const double step = median_seconds(rounds, [&] {
      if (update_export_stamp(export_dir, stamp)) std::abort();
    });
    fs::remove(stamp);
    std::printf("export: %zu files, %.1f MB\n", files, bytes / 1e6);
    std::printf("baseline, reading every file on one thread: %.1f ms\n", read_once * 1e3);
    std::printf("digest on one thread: %.1f ms (%.0f MB/s), ratio %.2f\n", one_thread * 1e3, bytes / 1e6 / one_thread,
                one_thread / read_once);
    std::printf("build step, unchanged export, all threads: %.1f ms, ratio %.2f (goal: well under 1000 ms)\n",
                step * 1e3, step / read_once);
  } catch (const std::exception& e) {
    fs::remove(stamp);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
