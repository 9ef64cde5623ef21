#pragma once
// A stand-in that this test program puts in front of open(), to reach on purpose what only a
// race would reach: a change to the files between the file plugin's check of a path and its
// open. It passes every call straight on until a test arms it.
#include <functional>
#include <string>

namespace korvi::test {

// While it lives, the next open() of folder or of a path below it first calls then().
class BeforeNextOpenBelow {
 public:
  BeforeNextOpenBelow(std::string folder, std::function<void()> then);
  ~BeforeNextOpenBelow();
  BeforeNextOpenBelow(const BeforeNextOpenBelow&) = delete;
  BeforeNextOpenBelow& operator=(const BeforeNextOpenBelow&) = delete;
  bool ran() const;
};

}  // namespace korvi::test
