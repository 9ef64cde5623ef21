/*
 * Takes command requests from two transports, HTTP requests to the command origin and JSON
 * messages posted by a page, and turns each into one Checked record. route then checks the invoke
 * key, the sender's origin and the access rules, and dispatches to a plugin or to the app. Each
 * transport wraps its own way of answering in a shared Responder. Over HTTP the answer is a 200
 * response with a Korvi-Response header; over messages it is a script that runs the page's
 * callback. Each HTTP request is recorded in the app's delivered requests, so the same callback
 * pair arriving later by message is dropped.
 */
#include "framework/ipc/command_road.h"

#include <cstdio>
#include <optional>

#include "framework/app.h"
#include "framework/ipc/access.h"
#include "framework/ipc/command_request.h"
#include "framework/utf8_text.h"
#include "framework/webview.h"

namespace korvi {
namespace {

// Every response, failures and the preflight included, carries these headers, so a page of any
// origin can read the answer and its script can see Korvi-Response.
HeaderList cors_headers() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", std::string(kResponseHeader)}};
}

HttpResponse plain(int status, std::string_view text) { return HttpResponse::text(status, text, cors_headers()); }

// Compact output; invalid UTF-8 inside strings is replaced rather than making dump throw.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The status is always 200. Success or failure of the command is told by Korvi-Response ("ok" or
// "error"), and the body is raw bytes or JSON text to match Content-Type.
HttpResponse http_answer(InvokeResponse response) {
  HttpResponse out;
  out.status = 200;
  out.headers.reserve(4);
  out.headers.emplace_back(std::string(kResponseHeader), response.ok ? "ok" : "error");
  if (Bytes* raw = std::get_if<Bytes>(&response.value)) {
    out.headers.emplace_back("Content-Type", "application/octet-stream");
    out.body = std::move(*raw);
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
  // Each byte becomes a decimal element. Bytes {1, 255} give "new Uint8Array([1,255]).buffer", and
  // no bytes give "new Uint8Array([]).buffer".
  std::string list = "new Uint8Array([";
  for (std::size_t i = 0; i < raw->size(); ++i) {
    if (i) list += ',';
    list += std::to_string((*raw)[i]);
  }
  return list + "]).buffer";
}

// Byte-for-byte equality that takes the same time wherever the first difference is.
bool same_key(std::string_view received, std::string_view expected) {
  // A length difference returns at once, so timing tells only the length. Equal lengths always
  // walk every byte, OR-ing their XORs together.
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
    // Each search resumes after the inserted placeholder, so a placeholder is never searched
    // again. The empty-key guard is needed because find of an empty string matches at every
    // position and the loop would never end.
    for (auto at = received.find(expected); at != std::string::npos; at = received.find(expected, at + kHidden.size())) {
      received.replace(at, expected.size(), kHidden);
    }
  }
  // At most 256 bytes are shown, as a JSON string, so quotes and control bytes are escaped. The
  // cut comes after the replacement.
  constexpr std::size_t kShown = 256;
  std::string shown = json_text(Json(received.substr(0, kShown)));
  std::fprintf(stderr, "command refused: the request's invoke key does not match this run's key (received %s%s)\n",
               shown.c_str(), received.size() > kShown ? " and more" : "");
}

// The shared form of both transports' requests: CommandRequest's fields plus from_message.
struct Checked {
  std::string key;
  std::string invoke_key;
  std::string origin;
  InvokeBody body;
  HeaderList headers;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  // The message channel does not tell the sending frame. The key lives only in the own
  // pages' top frame, and a message counts only while that frame shows an own page.
  bool from_message = false;
};

// The road after parsing: key check, origin class, access, gate, routing. Leaves the
// request unanswered after a key mismatch, and a message whose window shows no own page.
void route(App& app, const std::shared_ptr<Webview>& caller, Checked in, std::shared_ptr<Responder> responder) {
  // Returns without calling the responder, so an HTTP reply is never sent and no page callback
  // runs.
  if (!same_key(in.invoke_key, app.invoke_key())) {
    report_wrong_key(in.invoke_key, app.invoke_key());
    return;
  }
  if (!in.from_message) {
    // The HTTP pair is recorded before the access check, so a later message retry of the same pair
    // is dropped even when this request is refused.
    app.delivered_requests().add(in.callback, in.error);
  } else if (in.origin != app.pages_origin()) {
    std::fprintf(stderr, "command message ignored: the window shows %s, not one of the program's own pages\n",
                 json_text(Json(in.origin)).c_str());
    return;
  } else if (app.delivered_requests().contains(in.callback, in.error)) {
    std::fprintf(stderr, "command message ignored: the same request already arrived over HTTP\n");
    return;
  }
  Caller who{caller->window_label(), caller->label(), classify_origin(in.origin, app.pages_origin())};
  AccessResult access = resolve_access(*app.context().capabilities, in.key, who);
  // A request is refused only when no grant matched and needs_grant says this key needs one for
  // this origin class. When needs_grant is false, a request with no matching grant still runs.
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
  // The responder is copied, not moved, because the not-found branches below still use it.
  request.responder = responder;

  static constexpr std::string_view kPluginPrefix = "plugin:";
  // A key "plugin:<name>|<command>" goes to that plugin: "plugin:fs|read_file" gives the name "fs"
  // and the command "read_file". Anything after a second "|" is dropped, and a key with no "|"
  // gives an empty command.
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
  // Keys without the plugin prefix go to the app's handler; false from it likewise means the
  // command is not found.
  if (!app.handle_command(request)) responder->respond(InvokeResponse::error("Command " + in.key + " not found"));
}

// The fallback transport's message: the request's fields as the page's invoke writes them.
// Raw bytes come as the list of their values with the content type "application/octet-stream";
// any other payload is the JSON value as sent (none at all counts as an empty object).
std::optional<Checked> read_command_message(const std::string& text) {
  // Parsed with exceptions off: invalid JSON gives a discarded value, which is not an object, so
  // the message is refused.
  Json m = Json::parse(text, nullptr, false);
  if (!m.is_object()) return std::nullopt;
  auto id = [&](const char* field) -> std::optional<std::uint32_t> {
    auto it = m.find(field);
    // Ids must be non-negative integers up to 0xFFFFFFFF. Negative, fractional and larger numbers
    // fail, as do ids written as strings.
    if (it == m.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFu) return std::nullopt;
    return it->get<std::uint32_t>();
  };
  auto text_field = [&](const char* field) -> const Json* {
    auto it = m.find(field);
    return it != m.end() && it->is_string() ? &*it : nullptr;
  };
  auto callback = id("callback");
  auto error = id("error");
  const Json* cmd = text_field("cmd");
  const Json* key = text_field("invokeKey");
  // These four fields are required; payload, contentType and options are optional.
  if (!callback || !error || !cmd || !key) return std::nullopt;

  Checked out;
  out.callback = *callback;
  out.error = *error;
  out.key = lossy_utf8(cmd->get<std::string>());
  // The command key is made valid UTF-8 as on the HTTP path, while the invoke key is kept byte for
  // byte for the comparison in route.
  out.invoke_key = key->get<std::string>();
  auto payload = m.find("payload");
  auto type = m.find("contentType");
  // A missing contentType counts as JSON. A missing payload then becomes an empty object, matching
  // an empty HTTP JSON body.
  if (type == m.end() || *type == "application/json") {
    out.body = payload != m.end() ? std::move(*payload) : Json::object();
  } else if (*type == "application/octet-stream") {
    Bytes bytes;
    if (payload != m.end()) {
      if (!payload->is_array()) return std::nullopt;
      bytes.reserve(payload->size());
      for (const auto& b : *payload) {
        // Every element must be an unsigned integer from 0 to 255; [1, 256] or [1, -1] refuses the
        // whole message.
        if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 0xFF) return std::nullopt;
        bytes.push_back(b.get<std::uint8_t>());
      }
    }
    // With no payload, an octet-stream message carries empty bytes.
    out.body = std::move(bytes);
  } else {
    return std::nullopt;
  }
  auto options = m.find("options");
  if (options != m.end() && options->is_object()) {
    auto headers = options->find("headers");
    if (headers != options->end() && headers->is_object()) {
      // Only string header values are kept and others are dropped. The message's own fields give
      // no origin; handle_command_message sets it.
      for (const auto& [name, value] : headers->items()) {
        if (value.is_string()) out.headers.emplace_back(name, value.get<std::string>());
      }
    }
  }
  return out;
}

}  // namespace

void handle_command_request(App& app, const std::shared_ptr<Webview>& caller, HttpRequest request, HttpReply reply) {
  // A preflight gets the CORS headers and permission for any request header, without reaching the
  // parser or route.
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
  // Checked before parsing, so a missing webview answers 500 whatever the request holds.
  if (!caller) {
    reply(plain(500, "failed to acquire webview reference"));
    return;
  }
  auto parsed = parse_command_request(std::move(request));
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    reply(plain(500, *failure));
    return;
  }
  CommandRequest& r = std::get<CommandRequest>(parsed);
  // The reply moves into the responder, so the HTTP exchange ends only when something calls
  // respond, or never after a key mismatch.
  auto responder = std::make_shared<Responder>(
      [reply = std::move(reply)](InvokeResponse response) { reply(http_answer(std::move(response))); });
  // from_message stays false here, so route records the pair as delivered over HTTP.
  route(app, caller,
        Checked{std::move(r.key), std::move(r.invoke_key), std::move(r.origin), std::move(r.body),
                std::move(r.headers), r.callback, r.error},
        std::move(responder));
}

void report_not_a_command_message() {
  std::fprintf(stderr, "command message ignored: it is not a command request\n");
}

void handle_command_message(App& app, const std::shared_ptr<Webview>& caller, const std::string& message) {
  // Without a webview there is no page to answer, so the message is dropped without a line on
  // standard error.
  if (!caller) return;
  auto checked = read_command_message(message);
  if (!checked) {
    report_not_a_command_message();
    return;
  }
  Checked& in = *checked;
  // The origin is taken from the URL the webview shows now, because the message channel does not
  // tell the sender.
  in.origin = origin_of(caller->url());
  in.from_message = true;
  // The ids are copied out before in is moved into route, for the responder to pick the callback.
  std::uint32_t callback = in.callback;
  std::uint32_t error = in.error;
  // Held weakly, so a closed webview gets no answer and the responder does not keep it alive.
  std::weak_ptr<Webview> page = caller;
  auto responder = std::make_shared<Responder>([page, callback, error, own = app.pages_origin()](InvokeResponse response) {
    auto view = page.lock();
    if (!view) return;
    // The page may have moved on to another site before the answer came: it gets nothing.
    view->eval("if (location.origin === " + json_text(Json(own)) + ") window.__KORVI_INTERNALS__.runCallback(" +
               std::to_string(response.ok ? callback : error) + ", " + script_value(response) + ")");
  });
  route(app, caller, std::move(in), std::move(responder));
}

}  // namespace korvi
