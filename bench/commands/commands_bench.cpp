// Figures for the host's own commands, each against a baseline measured in the same run:
//   1. list_local_backups over 10,000 backup files against a bare listing and sort of the
//      same folder (goal: within 1.2 of it);
//   2. decoding a connect_serial payload, in nanoseconds per request.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "main/backup/backup.h"
#include "main/commands/command_arguments.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_of(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The least that any listing must do: read the folder's names, keep the backups, sort them.
std::size_t bare_listing(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* e = readdir(dir)) {
    std::string_view name(e->d_name);
    if (name.size() > 5 && name.substr(name.size() - 5) == ".json") names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), std::greater<>());
  return names.size();
}

void bench_listing() {
  std::string home = (fs::temp_directory_path() / "korvi-bench-XXXXXX").string();
  if (mkdtemp(home.data()) == nullptr) return;
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  const std::string folder = korvi::get_backup_directory().value();
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/log-%05d_20250303_%06d.json", i % 997, i);
    std::ofstream(folder + name) << "{}";
  }

  std::vector<double> host, bare;
  std::size_t listed = 0, baseline = 0;
  for (int round = 0; round < 21; ++round) {  // alternated, so drift hits both alike
    host.push_back(seconds_of([&] { listed = korvi::list_local_backups().value().size(); }));
    bare.push_back(seconds_of([&] { baseline = bare_listing(folder); }));
  }
  const double h = median(host), b = median(bare);
  std::printf("list_local_backups, %d files: %.2f ms; bare listing and sort: %.2f ms; ratio %.2f (goal <= 1.20)%s\n",
              kFiles, h * 1e3, b * 1e3, h / b, listed == baseline ? "" : " [COUNTS DIFFER]");
  fs::remove_all(home);
}

void bench_decoding() {
  const korvi::InvokeBody body = korvi::Json::parse(
      R"({"port":"/dev/ttyUSB0","baudRate":9600,"parity":"N","stopBits":1,"dataBits":8})");
  constexpr int kRequests = 200000;
  std::vector<double> rounds;
  std::size_t sink = 0;
  for (int round = 0; round < 9; ++round) {
    rounds.push_back(seconds_of([&] {
      for (int i = 0; i < kRequests; ++i) sink += korvi::decode_connect_serial(body).value().port.size();
    }));
  }
  std::printf("connect_serial argument decoding: %.0f ns per request (%zu)\n", median(rounds) / kRequests * 1e9,
              sink % 10);
}

}  // namespace

int main() {
  bench_listing();
  bench_decoding();
  return 0;
}
