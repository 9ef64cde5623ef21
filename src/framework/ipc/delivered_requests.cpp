#include "framework/ipc/delivered_requests.h"

#include <algorithm>

namespace korvi {
namespace {

std::uint64_t pair_id(std::uint32_t callback, std::uint32_t error) {
  return (std::uint64_t{callback} << 32) | error;
}

}  // namespace

void DeliveredRequests::add(std::uint32_t callback, std::uint32_t error) {
  std::lock_guard lock(mutex_);
  ids_[next_] = pair_id(callback, error);
  next_ = (next_ + 1) % kKept;
  count_ = std::min(count_ + 1, kKept);
}

bool DeliveredRequests::contains(std::uint32_t callback, std::uint32_t error) const {
  std::lock_guard lock(mutex_);
  // The fallback is rare: a scan of the kept ids is cheap enough.
  return std::find(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(count_), pair_id(callback, error)) !=
         ids_.begin() + static_cast<std::ptrdiff_t>(count_);
}

}  // namespace korvi
