#pragma once
// The event channel of a started companion program: its output lines, then its end.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace korvi {

namespace command_event {
struct Stdout {
  std::string line;
};
struct Stderr {
  std::string line;
};
// The last event: the program has ended and both of its output streams are at their end.
struct Terminated {
  std::optional<int> code;
  std::optional<int> signal;
};
}  // namespace command_event

using CommandEvent = std::variant<command_event::Stdout, command_event::Stderr, command_event::Terminated>;

namespace detail {
struct CommandEventQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<CommandEvent> events;
  bool receiver_gone = false;
  bool closed = false;
};
}  // namespace detail

// The watchers' end. Posts to a channel whose receiver is gone are dropped.
class CommandEventSender {
 public:
  explicit CommandEventSender(std::shared_ptr<detail::CommandEventQueue> queue) : queue_(std::move(queue)) {}
  // False once the receiver is gone: the caller may skip making the event.
  bool wanted() const;
  void post(CommandEvent event);
  // No event follows.
  void close();

 private:
  std::shared_ptr<detail::CommandEventQueue> queue_;
};

// The receiving end; releasing it (destruction or release()) makes every later post a no-op.
// Events that nobody takes stay queued while it is held.
class CommandEventReceiver {
 public:
  explicit CommandEventReceiver(std::shared_ptr<detail::CommandEventQueue> queue) : queue_(std::move(queue)) {}
  CommandEventReceiver(CommandEventReceiver&&) noexcept = default;
  CommandEventReceiver& operator=(CommandEventReceiver&& other) noexcept;
  CommandEventReceiver(const CommandEventReceiver&) = delete;
  CommandEventReceiver& operator=(const CommandEventReceiver&) = delete;
  ~CommandEventReceiver() { release(); }

  // The next event, waiting for it; none once the channel is closed and empty (or released).
  std::optional<CommandEvent> recv();
  void release();

 private:
  std::shared_ptr<detail::CommandEventQueue> queue_;
};

std::pair<CommandEventSender, CommandEventReceiver> make_command_event_channel();

}  // namespace korvi
