#pragma once
#include <stdexcept>

namespace korvi::page_table {

// A fault that stops the build; the text names the file and what went wrong.
class BuildFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvi::page_table
