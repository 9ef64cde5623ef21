#pragma once
// Test helpers for watching child programs: a scratch folder, the test bridge's records, and
// waiting for conditions without fixed sleeps.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvi::test {

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Polls cond until it holds; false when it still does not after limit (a generous bound that
// only keeps a broken build from hanging).
bool wait_until(const std::function<bool()>& cond, std::chrono::seconds limit = std::chrono::seconds(60));

// The records that test bridges wrote into dir, oldest first.
std::vector<nlohmann::json> bridge_records(const std::filesystem::path& dir);
// Waits for the count-th record in dir.
std::optional<nlohmann::json> wait_for_record(const std::filesystem::path& dir, std::size_t count = 1);

// The process exists and is not a zombie.
bool process_running(int pid);

// Orphaned descendants (bridges left behind by a host that ended) become this process's
// children, so a test can see and stop them.
void become_subreaper();
// Kills pid if it still runs and reaps it when it is a child of this process.
void kill_and_reap(int pid);

}  // namespace korvi::test
