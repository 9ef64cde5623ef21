/*
 * A single-receiver event queue shared through a shared_ptr by the sender copies and one receiver.
 * post appends under the mutex and wakes the waiting recv. close marks the end, and recv returns
 * nothing once the queue is empty after that. Releasing the receiver flags it gone and discards
 * pending events, so later posts do nothing.
 */
#include "framework/plugins/shell/command_events.h"

namespace korvi {

bool CommandEventSender::wanted() const {
  std::lock_guard lock(queue_->mutex);
  return !queue_->receiver_gone;
}

void CommandEventSender::post(CommandEvent event) {
  std::lock_guard lock(queue_->mutex);
  // Posts after close or after the receiver is released are dropped.
  if (queue_->receiver_gone || queue_->closed) return;
  queue_->events.push_back(std::move(event));
  queue_->ready.notify_one();
}

void CommandEventSender::close() {
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  // notify_all wakes a blocked recv so it can return nothing.
  queue_->ready.notify_all();
}

CommandEventReceiver& CommandEventReceiver::operator=(CommandEventReceiver&& other) noexcept {
  if (this != &other) {
    // The old queue is released first, so its senders see the receiver as gone.
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

std::optional<CommandEvent> CommandEventReceiver::recv() {
  if (!queue_) return std::nullopt;
  std::unique_lock lock(queue_->mutex);
  queue_->ready.wait(lock, [this] { return !queue_->events.empty() || queue_->closed; });
  // Events queued before close are still delivered before recv returns nothing.
  if (queue_->events.empty()) return std::nullopt;
  CommandEvent event = std::move(queue_->events.front());
  queue_->events.pop_front();
  return event;
}

void CommandEventReceiver::release() {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_gone = true;
    // Clearing frees the held events now, since sender copies may keep the queue alive.
    queue_->events.clear();
  }
  queue_.reset();
}

std::pair<CommandEventSender, CommandEventReceiver> make_command_event_channel() {
  auto queue = std::make_shared<detail::CommandEventQueue>();
  return {CommandEventSender(queue), CommandEventReceiver(queue)};
}

}  // namespace korvi
