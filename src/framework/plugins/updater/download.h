#pragma once
// Downloading an installer into memory with progress messages, and checking its signature
// before anything uses the bytes.
#include <cstdint>
#include <functional>
#include <string>

#include "framework/http.h"
#include "framework/json.h"
#include "framework/outcome.h"
#include "framework/plugins/updater/http_client.h"

namespace korvi::updater {

// The most the host holds in memory for one download: the installer is kept whole until it
// has been verified, so a larger one is refused instead of exhausting memory.
inline constexpr std::uint64_t kDownloadMemoryLimit = 512ull * 1024 * 1024;

// One progress message for the page's channel: {"event": "Started" | "Progress" | "Finished", ...}.
using ProgressSink = std::function<void(const Json&)>;

// The request headers: Accept unless the given headers hold one, the given headers, and the
// User-Agent unless given.
HeaderList request_headers(const HeaderList& given, const std::string& accept, const std::string& agent);

// GETs the installer body. "Started" goes out with the first chunk (with the Content-Length
// header read as an unsigned number, or null), "Progress" with every chunk, "Finished" after
// the last one. A status outside 200-299 fails with "Download request failed with status: ".
Outcome<Bytes> download_body(const HttpGetRequest& request, const ProgressSink& progress,
                             std::uint64_t limit = kDownloadMemoryLimit, const EnvLookup& env = process_environment());

// Downloads and checks the body against the signature text with the public key text; the
// bytes are returned only when they verify.
Outcome<Bytes> download_verified(const HttpGetRequest& request, const std::string& signature, const std::string& pubkey,
                                 const ProgressSink& progress, std::uint64_t limit = kDownloadMemoryLimit,
                                 const EnvLookup& env = process_environment());

// The error text for a body over the limit.
std::string too_large_text(std::uint64_t limit);

}  // namespace korvi::updater
