#pragma once
// Reading the entries of a ZIP archive held in memory (stored and deflated entries).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "framework/http.h"
#include "framework/outcome.h"

namespace korvi::updater {

struct ZipEntry {
  std::string name;  // as stored, "/" separated; a folder ends in "/"
  Bytes data;
};

// Calls visit for every entry in the order of the central directory; an error text from
// visit stops the walk and is the result. A malformed archive, an unsupported method or an
// entry larger than max_entry fails with a text saying so.
std::optional<std::string> for_each_zip_entry(std::span<const std::uint8_t> archive, std::uint64_t max_entry,
                                              const std::function<std::optional<std::string>(ZipEntry&)>& visit);

}  // namespace korvi::updater
