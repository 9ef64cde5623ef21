#pragma once
// A channel from the host to one handler of a page: ordered messages, passed as a command
// argument that reads "__CHANNEL__:<id>".
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "framework/json.h"

namespace korvi {

class Webview;

class Channel {
 public:
  Channel(std::shared_ptr<Webview> webview, std::uint32_t id) : webview_(std::move(webview)), id_(id) {}

  // The channel named by a command argument, or nothing when value is no channel reference.
  static std::optional<Channel> from_argument(const Json& value, std::shared_ptr<Webview> webview);

  std::uint32_t id() const { return id_; }
  // Sends one message; the page's handler sees the messages in the order they were sent.
  void send(const Json& message);

 private:
  std::shared_ptr<Webview> webview_;
  std::uint32_t id_;
  std::shared_ptr<std::atomic<std::uint64_t>> next_index_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace korvi
