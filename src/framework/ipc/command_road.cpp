#include "framework/ipc/command_road.h"

namespace korvi {

// Placeholder until the command road lands: every request is refused with a plain text.
void handle_command_request(App&, const std::shared_ptr<Webview>&, HttpRequest, HttpReply reply) {
  reply(HttpResponse::text(500, "the command road is not available yet",
                           {{"Access-Control-Allow-Origin", "*"},
                            {"Access-Control-Expose-Headers", "Korvi-Response"}}));
}

void handle_command_message(App&, const std::shared_ptr<Webview>&, const std::string&) {}

}  // namespace korvi
