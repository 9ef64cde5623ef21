#pragma once
// The host side of the command road: every request of a page to the command origin, and
// every message of the fallback transport, passes through here.
#include <memory>
#include <string>

#include "framework/http.h"

namespace korvi {

class App;
class Webview;

// A request to ipc://localhost/<key>; reply is called exactly once, or never after a key
// mismatch. Runs on the main thread.
void handle_command_request(App& app, const std::shared_ptr<Webview>& caller, HttpRequest request, HttpReply reply);

// A message of the fallback transport (the JSON text the page posted); answered by running
// the page's callback in caller.
void handle_command_message(App& app, const std::shared_ptr<Webview>& caller, const std::string& message);

// The one line on standard error for a message that is no command request (not the JSON
// object of one, or not text at all); it runs nothing and gets no answer.
void report_not_a_command_message();

}  // namespace korvi
