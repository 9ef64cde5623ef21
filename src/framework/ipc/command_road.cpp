#include "framework/ipc/command_road.h"

#include <cstdio>

#include "framework/app.h"
#include "framework/ipc/access.h"
#include "framework/ipc/command_request.h"
#include "framework/utf8_text.h"
#include "framework/webview.h"

namespace korvi {
namespace {

HeaderList cors_headers() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", std::string(kResponseHeader)}};
}

HttpResponse plain(int status, std::string_view text) { return HttpResponse::text(status, text, cors_headers()); }

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

HttpResponse http_answer(const InvokeResponse& response) {
  HttpResponse out;
  out.status = 200;
  out.headers.emplace_back(std::string(kResponseHeader), response.ok ? "ok" : "error");
  if (const Bytes* raw = std::get_if<Bytes>(&response.value)) {
    out.headers.emplace_back("Content-Type", "application/octet-stream");
    out.body = *raw;
  } else {
    out.headers.emplace_back("Content-Type", "application/json");
    std::string text = json_text(std::get<Json>(response.value));
    out.body.assign(text.begin(), text.end());
  }
  for (auto& h : cors_headers()) out.headers.push_back(std::move(h));
  return out;
}

// The page's value as a script expression: JSON text, or an ArrayBuffer for raw bytes.
std::string script_value(const InvokeResponse& response) {
  const Bytes* raw = std::get_if<Bytes>(&response.value);
  if (!raw) return json_text(std::get<Json>(response.value));
  std::string list = "new Uint8Array([";
  for (std::size_t i = 0; i < raw->size(); ++i) {
    if (i) list += ',';
    list += std::to_string((*raw)[i]);
  }
  return list + "]).buffer";
}

// Byte-for-byte equality that takes the same time wherever the first difference is.
bool same_key(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    diff |= static_cast<unsigned char>(received[i] ^ expected[i]);
  }
  return diff == 0;
}

// One line that names what arrived; the expected key is never written anywhere, not even
// inside a received value that contains it.
void report_wrong_key(std::string received, std::string_view expected) {
  constexpr std::string_view kHidden = "<this run's key>";
  if (!expected.empty()) {
    for (auto at = received.find(expected); at != std::string::npos; at = received.find(expected, at + kHidden.size())) {
      received.replace(at, expected.size(), kHidden);
    }
  }
  constexpr std::size_t kShown = 256;
  std::string shown = json_text(Json(received.substr(0, kShown)));
  std::fprintf(stderr, "command refused: the request's invoke key does not match this run's key (received %s%s)\n",
               shown.c_str(), received.size() > kShown ? " and more" : "");
}

struct Checked {
  std::string key;
  std::string invoke_key;
  std::string origin;
  InvokeBody body;
  HeaderList headers;
};

// The road after parsing: key check, origin class, access, gate, routing. Leaves the
// request unanswered after a key mismatch.
void route(App& app, const std::shared_ptr<Webview>& caller, Checked in, std::shared_ptr<Responder> responder) {
  if (!same_key(in.invoke_key, app.invoke_key())) {
    report_wrong_key(in.invoke_key, app.invoke_key());
    return;
  }
  Caller who{caller->window_label(), caller->label(), classify_origin(in.origin)};
  AccessResult access = resolve_access(*app.context().capabilities, in.key, who);
  if (!access.grants && needs_grant(in.key, who.origin, access.has_app_manifest)) {
    responder->respond(InvokeResponse::error("Command " + in.key + " not allowed by ACL"));
    return;
  }

  InvokeRequest request;
  request.cmd = in.key;
  request.body = std::move(in.body);
  request.headers = std::move(in.headers);
  request.webview_label = who.webview_label;
  request.window_label = who.window_label;
  request.webview = caller;
  if (access.grants) request.grants = std::move(*access.grants);
  request.responder = responder;

  static constexpr std::string_view kPluginPrefix = "plugin:";
  if (in.key.rfind(kPluginPrefix, 0) == 0) {
    std::string_view rest = std::string_view(in.key).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    std::string name(rest.substr(0, bar));
    std::string command;
    if (bar != std::string_view::npos) {
      std::string_view after = rest.substr(bar + 1);
      command = std::string(after.substr(0, after.find('|')));
    }
    Plugin* plugin = app.plugin(name);
    if (!plugin) {
      responder->respond(InvokeResponse::error("plugin " + name + " not found"));
    } else if (!plugin->invoke(app, command, request)) {
      responder->respond(InvokeResponse::error("Command " + command + " not found"));
    }
    return;
  }
  if (!app.handle_command(request)) responder->respond(InvokeResponse::error("Command " + in.key + " not found"));
}

}  // namespace

void handle_command_request(App& app, const std::shared_ptr<Webview>& caller, HttpRequest request, HttpReply reply) {
  if (request.method == "OPTIONS") {
    HttpResponse preflight;
    preflight.headers = cors_headers();
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "*");
    reply(std::move(preflight));
    return;
  }
  if (request.method != "POST") {
    reply(plain(405, "only POST and OPTIONS are allowed"));
    return;
  }
  if (!caller) {
    reply(plain(500, "failed to acquire webview reference"));
    return;
  }
  auto parsed = parse_command_request(request);
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    reply(plain(500, *failure));
    return;
  }
  CommandRequest& r = std::get<CommandRequest>(parsed);
  auto responder = std::make_shared<Responder>([reply](InvokeResponse response) { reply(http_answer(response)); });
  route(app, caller, Checked{std::move(r.key), std::move(r.invoke_key), std::move(r.origin), std::move(r.body),
                             std::move(r.headers)},
        std::move(responder));
}

void handle_command_message(App& app, const std::shared_ptr<Webview>& caller, const std::string& message) {
  if (!caller) return;
  Json m = Json::parse(message, nullptr, false);
  auto is_id = [&](const char* field) {
    return m.is_object() && m.contains(field) && m[field].is_number_unsigned() &&
           m[field].get<std::uint64_t>() <= 0xFFFFFFFFu;
  };
  if (!is_id("callback") || !is_id("error") || !m.contains("cmd") || !m["cmd"].is_string() ||
      !m.contains("invokeKey") || !m["invokeKey"].is_string()) {
    std::fprintf(stderr, "command message ignored: it is not a command request\n");
    return;
  }
  auto callback = m["callback"].get<std::uint32_t>();
  auto error = m["error"].get<std::uint32_t>();
  Checked in;
  in.key = lossy_utf8(m["cmd"].get<std::string>());
  in.invoke_key = m["invokeKey"].get<std::string>();
  in.origin = origin_of(caller->url());
  in.body = m.contains("payload") && !m["payload"].is_null() ? m["payload"] : Json::object();
  if (m.contains("options") && m["options"].is_object() && m["options"].contains("headers") &&
      m["options"]["headers"].is_object()) {
    for (const auto& [name, value] : m["options"]["headers"].items()) {
      if (value.is_string()) in.headers.emplace_back(name, value.get<std::string>());
    }
  }
  std::weak_ptr<Webview> page = caller;
  auto responder = std::make_shared<Responder>([page, callback, error](InvokeResponse response) {
    auto view = page.lock();
    if (!view) return;
    view->eval("window.__KORVI_INTERNALS__.runCallback(" + std::to_string(response.ok ? callback : error) + ", " +
               script_value(response) + ")");
  });
  route(app, caller, std::move(in), std::move(responder));
}

}  // namespace korvi
