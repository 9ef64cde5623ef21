/*
 * Parses channel references from command arguments and sends numbered messages to the page's
 * callback.
 */
#include "framework/ipc/channel.h"

#include <charconv>
#include <string>

#include "framework/webview.h"

namespace korvi {

std::optional<Channel> Channel::from_argument(const Json& value, std::shared_ptr<Webview> webview) {
  static constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.rfind(kPrefix, 0) != 0) return std::nullopt;
  std::uint32_t id = 0;
  const char* first = text.data() + kPrefix.size();
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, id);
  // Accepts only digits that fit in 32 bits with nothing after them: "__CHANNEL__:42" gives 42,
  // while "__CHANNEL__:", "__CHANNEL__:42x" and "__CHANNEL__:-1" give nothing.
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return Channel(std::move(webview), id);
}

void Channel::send(const Json& message) {
  if (!webview_) return;
  // Copies of a channel share this counter, so they number their messages in one sequence starting
  // at 0.
  Json envelope{{"index", next_index_->fetch_add(1)}, {"message", message}};
  webview_->eval("window.__KORVI_INTERNALS__.runCallback(" + std::to_string(id_) + ", " + envelope.dump() + ")");
}

}  // namespace korvi
