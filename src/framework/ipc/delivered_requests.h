#pragma once
// The requests that reached the host by HTTP, remembered by their two callback ids. The web
// view cancels a page's pending requests when the page is left (or stopped), and the page then
// posts the same request again by message: one that already arrived must not run twice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace korvi {

class DeliveredRequests {
 public:
  void add(std::uint32_t callback, std::uint32_t error);
  bool contains(std::uint32_t callback, std::uint32_t error) const;

  // How many of the latest requests are remembered; far more than a page has pending.
  static constexpr std::size_t kKept = 4096;

 private:
  mutable std::mutex mutex_;
  std::array<std::uint64_t, kKept> ids_{};
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

}  // namespace korvi
