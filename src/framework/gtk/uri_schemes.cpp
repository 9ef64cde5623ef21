// The two private origins of the web view: the pages (korvi://localhost) and the command
// road (ipc://localhost).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.h"
#include "framework/fatal.h"
#include "framework/gtk/gtk_webview.h"
#include "framework/ipc/command_road.h"
#include "framework/main_thread.h"
#include "framework/runtime.h"

namespace korvi {
namespace {

HttpRequest read_request(WebKitURISchemeRequest* request) {
  HttpRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    out.headers.reserve(16);
    while (soup_message_headers_iter_next(&it, &name, &value)) out.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    // The body of a page's request is already in memory; reading it does not block.
    char buffer[16384];
    for (;;) {
      gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      out.body.insert(out.body.end(), buffer, buffer + n);
    }
    g_object_unref(body);
  }
  return out;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return status >= 500 ? "Internal Server Error" : "OK";
  }
}

// Finishes request with response; main thread only. Takes over the reference on request.
void finish(WebKitURISchemeRequest* request, const HttpResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), reason_phrase(response.status));
  // WebKit decides how to show a response by the setter's type; the pages read the header.
  if (auto type = find_header(response.headers, "Content-Type")) {
    webkit_uri_scheme_response_set_content_type(answer, type->c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(request);
}

// An answer that is ready on the main thread (a synchronous command, a refusal of the road)
// finishes the request at once; from any other thread it moves to the main thread first.
HttpReply reply_for(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return [request](HttpResponse response) {
    if (g_main_context_is_owner(g_main_context_default())) {
      finish(request, response);
      return;
    }
    post_to_main([request, response = std::move(response)] { finish(request, response); });
  };
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  HttpRequest http = read_request(request);
  HttpReply reply = reply_for(request);
  auto assets = app->context().assets;
  // Inflating a page is work for the run time; only finishing it touches the web view.
  spawn_task([assets, http = std::move(http), reply = std::move(reply)] {
    if (!assets) {
      reply(HttpResponse::text(500, "no pages are embedded"));
      return;
    }
    reply(assets->serve(http));
  });
}

void on_command_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  auto caller = find_webview(webkit_uri_scheme_request_get_web_view(request));
  HttpRequest http = read_request(request);
  handle_command_request(*app, caller, std::move(http), reply_for(request));
}

}  // namespace

void register_uri_schemes(App& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_page_request, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, kCommandScheme, on_command_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, kCommandScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace korvi
