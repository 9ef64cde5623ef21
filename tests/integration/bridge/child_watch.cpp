/*
 * Helpers for the bridge tests: a self-removing temporary folder, polling with a deadline, reading
 * the records that test bridges leave as JSON files, checking process state through /proc, and
 * stopping leftover children. wait_for_record builds on wait_until by rereading the folder on each
 * poll.
 */
#include "child_watch.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace korvi::test {

ScratchDir::ScratchDir() {
  // mkdtemp fills in the six X's in place, so the pattern becomes the folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvi-bridge-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool wait_until(const std::function<bool()>& cond, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    // The deadline is checked only after cond fails, so cond runs at least once; polls are 5 ms
    // apart.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<nlohmann::json> bridge_records(const std::filesystem::path& dir) {
  std::vector<std::pair<std::filesystem::file_time_type, nlohmann::json>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const auto name = entry.path().filename().string();
    if (name.front() == '.' || entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    // Exceptions are off, so a partly written or invalid file is skipped now and read on a later
    // poll.
    auto record = nlohmann::json::parse(in, nullptr, false);
    if (!record.is_discarded()) found.emplace_back(entry.last_write_time(), std::move(record));
  }
  // A stable sort keeps directory order among records with equal times.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<nlohmann::json> records;
  for (auto& [time, record] : found) records.push_back(std::move(record));
  return records;
}

std::optional<nlohmann::json> wait_for_record(const std::filesystem::path& dir, std::size_t count) {
  std::vector<nlohmann::json> records;
  if (!wait_until([&] { return (records = bridge_records(dir)).size() >= count; })) return std::nullopt;
  return records[count - 1];
}

bool process_running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  // The state letter follows ") "; rfind is used because the program name may itself contain ')'.
  // A missing /proc entry reads as empty and gives false.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

void kill_and_reap(int pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace korvi::test
