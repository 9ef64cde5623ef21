/*
 * Runs one HTTPS GET through a libcurl easy handle. http_get first checks the request headers,
 * then sets the options and points both libcurl callbacks at one Transfer on its stack.
 * on_header_line collects the status reason and headers, starting afresh at every status line.
 * on_body hands the head to on_head once, before the first chunk, and then passes each chunk to
 * on_chunk. After curl_easy_perform, a handler's error text wins over libcurl's own error. For an
 * empty body, on_head is only called at the end.
 */
#include "framework/plugins/updater/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace korvi::updater {
namespace {

void global_init() {
  static std::once_flag once;
  // call_once makes the process-wide libcurl setup run a single time, even when several threads
  // call http_get.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// This is the state that the header and body callbacks share during one transfer. handler_error
// holds the first error text a handler returns.
struct Transfer {
  CURL* curl = nullptr;
  const HttpGetHandlers* handlers = nullptr;
  HttpResponseHead head;
  bool head_delivered = false;
  std::optional<std::string> handler_error;

  // Hands the head on once; false when the handler stopped the request.
  bool deliver_head() {
    // Repeat calls return the stored outcome without calling on_head again.
    if (head_delivered) return !handler_error;
    head_delivered = true;
    // The status is read from libcurl, not parsed from the status line, so it belongs to the final
    // response after redirects.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    // When the status line had no reason (for example "HTTP/1.1 200"), the standard phrase is
    // used; an unknown status leaves it empty.
    if (head.reason.empty()) head.reason = standard_reason(head.status);
    if (handlers->on_head) handler_error = handlers->on_head(head);
    return !handler_error;
  }
};

std::string_view trim_field_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Every response (a redirect's too) starts with its status line: the headers of the last
// one are those of the final response.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // A status line clears the headers and reason gathered so far, so a redirect's headers never mix
  // into the final response's.
  if (line.rfind("HTTP/", 0) == 0) {
    t->head.headers.clear();
    t->head.reason.clear();
    std::string_view rest = trim_field_space(line);
    auto sp = rest.find(' ');
    if (sp != std::string_view::npos) {
      rest = rest.substr(sp + 1);
      auto sp2 = rest.find(' ');
      // "HTTP/1.1 404 Not Found": after the first space comes "404 Not Found", and after the
      // second comes the reason "Not Found".
      if (sp2 != std::string_view::npos) t->head.reason = std::string(trim_field_space(rest.substr(sp2 + 1)));
    }
    return size * count;
  }
  // The split is at the first colon, so a value may contain colons. The blank line that ends the
  // head has no colon and is skipped.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->head.headers.emplace_back(std::string(trim_field_space(line.substr(0, colon))), std::string(trim_field_space(line.substr(colon + 1))));
  }
  // libcurl aborts the transfer unless the full length is returned, so every line is acknowledged,
  // even one that is ignored.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // Returning 0 makes libcurl stop with a write error; http_get then reports handler_error, not
  // that error.
  if (!t->deliver_head()) return 0;
  std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(data), size * count);
  if (t->handlers->on_chunk) {
    // This assigns and tests in one step: a returned text is stored for http_get and stops the
    // transfer.
    if ((t->handler_error = t->handlers->on_chunk(chunk))) return 0;
  }
  return size * count;
}

// Each header is sent as one line, so a CR or LF in a name or value would split it into extra
// header lines.
bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string standard_reason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string user_agent(const std::string& version) { return "korvi-log-updater/" + version; }

Outcome<HttpResponseHead> http_get(const HttpGetRequest& request, const HttpGetHandlers& handlers,
                                   const EnvLookup& env) {
  using Result = Outcome<HttpResponseHead>;
  global_init();
  for (const auto& [name, value] : request.headers) {
    // A name must not be empty or contain a colon, so that "name: value" splits back into the same
    // two parts.
    if (name.empty() || has_line_break(name) || has_line_break(value) || name.find(':') != std::string::npos) {
      return Result::fail("invalid HTTP header name or value: `" + name + "`");
    }
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Result::fail("the HTTP client could not be created");
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is how libcurl sends a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // The list keeps its own copies of the lines, so each temporary string may go away after the
    // append.
    list = curl_slist_append(list, line.c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);

  Transfer t;
  t.curl = curl.get();
  t.handlers = &handlers;
  // libcurl writes its error text into this buffer during curl_easy_perform, so it must stay alive
  // until then; zeroing it first lets an empty buffer be detected.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  // HTTP/1.1 keeps the status line's reason phrase.
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Only HTTPS is allowed, both for the first URL and for every redirect target, so a redirect to
  // plain HTTP fails.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when other threads
  // are running.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl does not read these itself; they name the certificates to trust instead of the
  // system's store.
  auto cert_file = env("SSL_CERT_FILE");
  auto cert_dir = env("SSL_CERT_DIR");
  if (cert_file && !cert_file->empty()) curl_easy_setopt(c, CURLOPT_CAINFO, cert_file->c_str());
  if (cert_dir && !cert_dir->empty()) curl_easy_setopt(c, CURLOPT_CAPATH, cert_dir->c_str());
  // Always set both: libcurl's own reading of the proxy variables differs from ours.
  ProxyChoice proxy = choose_proxy(request.url, env, request.proxy);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The value is clamped so that a very large timeout still fits in the long that libcurl takes.
  if (request.timeout_ms) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<std::uint64_t>(*request.timeout_ms, LONG_MAX)));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode code = curl_easy_perform(c);
  // This is checked before the libcurl code, because a handler's stop also makes curl_easy_perform
  // fail.
  if (t.handler_error) return Result::fail(*t.handler_error);
  if (code != CURLE_OK) {
    // The buffer's detailed text is preferred; when it is empty, the generic text for the code is
    // used.
    std::string text = error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return Result::fail("error sending request for url (" + request.url + "): " + text);
  }
  // When no body chunk arrived, on_head has not run yet. It runs here and may still turn the
  // result into a failure.
  if (!t.deliver_head()) return Result::fail(*t.handler_error);
  return Result::ok(std::move(t.head));
}

}  // namespace korvi::updater
