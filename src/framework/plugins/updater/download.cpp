/*
 * Downloads an update into one in-memory buffer, then verifies it. download_body passes two
 * handlers to http_get. on_head rejects a non-2xx status or a Content-Length over the limit, and
 * reserves space for the body. on_chunk checks the limit again as bytes arrive, reports progress
 * and appends the bytes. download_verified runs download_body and returns the bytes only when
 * verify_minisign reports no error.
 */
#include "framework/plugins/updater/download.h"

#include <charconv>

#include "framework/plugins/updater/minisign.h"

namespace korvi::updater {
namespace {

std::optional<std::uint64_t> content_length(const HeaderList& headers) {
  auto value = find_header(headers, "Content-Length");
  // A missing or empty header gives no length, so "Started" carries null and nothing is reserved.
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // from_chars accepts no sign or blanks, and the end check rejects trailing text, so "12a" or
  // "+5" give no length rather than 12 or 5.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

}  // namespace

std::string too_large_text(std::uint64_t limit) {
  // The division is in whole MiB: the default limit prints "512", and a limit under 1 MiB prints
  // "0".
  return "the update download is larger than the " + std::to_string(limit / (1024 * 1024)) +
         " MiB that the host holds in memory";
}

HeaderList request_headers(const HeaderList& given, const std::string& accept, const std::string& agent) {
  HeaderList headers;
  if (!find_header(given, "Accept")) headers.emplace_back("Accept", accept);
  headers.insert(headers.end(), given.begin(), given.end());
  if (!find_header(given, "User-Agent")) headers.emplace_back("User-Agent", agent);
  return headers;
}

Outcome<Bytes> download_body(const HttpGetRequest& request, const ProgressSink& progress, std::uint64_t limit,
                             const EnvLookup& env) {
  Bytes body;
  std::optional<std::uint64_t> length;
  bool started = false;
  HttpGetHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead& head) -> std::optional<std::string> {
    if (head.status < 200 || head.status > 299) {
      std::string status = std::to_string(head.status);
      if (!head.reason.empty()) status += " " + head.reason;
      return "Download request failed with status: " + status;
    }
    length = content_length(head.headers);
    // This rejects the download from the header alone, before any body arrives; on_chunk still
    // enforces the limit when the header is absent or too small.
    if (length && *length > limit) return too_large_text(limit);
    if (length) body.reserve(static_cast<std::size_t>(*length));
    return std::nullopt;
  };
  handlers.on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::optional<std::string> {
    // The check comes before the append, so the buffer never passes the limit: holding 500 MiB, a
    // 20 MiB chunk fails against 512 MiB.
    if (body.size() + chunk.size() > limit) return too_large_text(limit);
    if (!started) {
      started = true;
      // This is sent with the first chunk, so an empty body produces only "Finished".
      progress(Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    }
    progress(Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    body.insert(body.end(), chunk.begin(), chunk.end());
    return std::nullopt;
  };
  auto result = http_get(request, handlers, env);
  if (!result.is_ok()) return Outcome<Bytes>::fail(result.error());
  progress(Json{{"event", "Finished"}});
  return Outcome<Bytes>::ok(std::move(body));
}

Outcome<Bytes> download_verified(const HttpGetRequest& request, const std::string& signature, const std::string& pubkey,
                                 const ProgressSink& progress, std::uint64_t limit, const EnvLookup& env) {
  auto body = download_body(request, progress, limit, env);
  if (!body.is_ok()) return body;
  if (auto error = verify_minisign(pubkey, signature, body.value())) return Outcome<Bytes>::fail(*error);
  return body;
}

}  // namespace korvi::updater
