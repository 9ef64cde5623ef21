#pragma once
// Stand-ins that this test program puts in front of two system calls of the port layer, to
// reach on purpose what only a race or a wait of weeks would reach. Each one passes every call
// straight on until a test arms it.
#include <chrono>
#include <functional>
#include <string>

namespace korvi::test {

// While it lives, the next stat() of path runs and then calls then(), before it returns: the
// moment between the port layer's look at a device and its open.
class AfterNextStat {
 public:
  AfterNextStat(std::string path, std::function<void()> then);
  ~AfterNextStat();
  AfterNextStat(const AfterNextStat&) = delete;
  AfterNextStat& operator=(const AfterNextStat&) = delete;
  bool ran() const;
};

// While it lives, a poll() asked to wait its longest (INT_MAX ms, some 24.8 days) waits only
// `instead` and, nothing being ready by then, returns as if its time had run out.
class ShortenedLongestPolls {
 public:
  explicit ShortenedLongestPolls(std::chrono::milliseconds instead);
  ~ShortenedLongestPolls();
  ShortenedLongestPolls(const ShortenedLongestPolls&) = delete;
  ShortenedLongestPolls& operator=(const ShortenedLongestPolls&) = delete;
  // The polls shortened so far.
  int count() const;
};

}  // namespace korvi::test
