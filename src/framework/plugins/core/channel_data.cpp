/*
 * Keeps responses waiting by channel id in one mutex-guarded map shared across threads; leaving
 * data under an existing id replaces the old data, and taking removes it, so each is handed out
 * once.
 */
#include "framework/plugins/core/channel_data.h"

#include <map>
#include <mutex>

namespace korvi {
namespace {

std::mutex g_waiting_mutex;
std::map<std::string, InvokeResponse> g_waiting;

}  // namespace

void leave_channel_data(const std::string& id, InvokeResponse data) {
  std::lock_guard lock(g_waiting_mutex);
  g_waiting.insert_or_assign(id, std::move(data));
}

std::optional<InvokeResponse> take_channel_data(const std::string& id) {
  std::lock_guard lock(g_waiting_mutex);
  auto it = g_waiting.find(id);
  if (it == g_waiting.end()) return std::nullopt;
  InvokeResponse out = std::move(it->second);
  g_waiting.erase(it);
  return out;
}

}  // namespace korvi
