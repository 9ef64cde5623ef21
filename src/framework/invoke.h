#pragma once
// One command request of a page, after the command road has checked it, and its one answer.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/http.h"
#include "framework/json.h"

namespace korvi {

struct CommandGrant;

// What the page sent: parsed JSON, or raw bytes (an ArrayBuffer or typed array).
using InvokeBody = std::variant<Json, Bytes>;

// The one answer: a value (JSON or raw bytes) or an error text.
struct InvokeResponse {
  bool ok = true;
  std::variant<Json, Bytes> value;

  static InvokeResponse success(Json v) { return {true, std::move(v)}; }
  static InvokeResponse raw(Bytes b) { return {true, std::move(b)}; }
  static InvokeResponse error(std::string text) { return {false, Json(std::move(text))}; }
};

// The answer channel of one request. Takes exactly one answer, from any thread; later
// answers are ignored, so a request can never be answered twice.
class Responder {
 public:
  explicit Responder(std::function<void(InvokeResponse)> send) : send_(std::move(send)) {}
  void respond(InvokeResponse response) {
    if (answered_.exchange(true)) return;
    send_(std::move(response));
  }
  bool answered() const { return answered_.load(); }

 private:
  std::function<void(InvokeResponse)> send_;
  std::atomic<bool> answered_{false};
};

class Webview;

struct InvokeRequest {
  std::string cmd;        // the command key as sent, e.g. "connect_serial" or "plugin:fs|write_file"
  InvokeBody body;        // the payload
  HeaderList headers;     // every header of the request (plugins read their own, e.g. "path")
  std::string webview_label;
  std::string window_label;
  std::shared_ptr<Webview> webview;             // the calling web view (may be empty in tests)
  std::vector<CommandGrant> grants;             // what the capability set resolved for cmd
  std::shared_ptr<Responder> responder;
};

// Sends the request's one answer; safe from any thread.
inline void respond_to_page(const InvokeRequest& request, InvokeResponse response) {
  request.responder->respond(std::move(response));
}

}  // namespace korvi
