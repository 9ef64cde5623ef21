// serve_page per request against raw Brotli decoding of the same stream (one-shot decoding
// into a freshly allocated buffer of the inflated size), in the same run, on the table of the
// synthetic export built into this program.
//   korvi_bench_pages [rounds]
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/pages/page_server.h"
#include "main/pages/page_table.h"

namespace {

using namespace korvi;
using Clock = std::chrono::steady_clock;

const AssetEntry* entry(const PageTable& t, std::string_view key) {
  for (const auto& a : t.assets) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds per call of f, the median of `rounds` rounds of `calls` calls.
template <typename F>
double time_per_call(int rounds, int calls, F&& f) {
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
  }
  return median(samples);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const PageTable& table = embedded_page_table();
  PagePolicy policy;
  policy.directives = parse_policy(
      "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval' https:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; img-src 'self' data: blob: https:; connect-src 'self' https: wss: ipc:; "
      "frame-src 'self' https:; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; "
      "frame-ancestors 'none'; form-action 'self'");

  struct Subject {
    const char* what;
    std::string key;
    std::string uri;
  };
  std::string largest_html = "/ko/roasting/index.html";
  const std::vector<Subject> subjects = {
      {"large binary (video)", "/screenshots/roasting-live-ko.mp4", "korvi://localhost/screenshots/roasting-live-ko.mp4"},
      {"300 KB script", "/_next/static/chunks/big-300k.js", "korvi://localhost/_next/static/chunks/big-300k.js"},
      {"HTML page, full policy", largest_html, "korvi://localhost/ko/roasting"},
      {"small HTML page", "/404.html", "korvi://localhost/404"},
  };
  std::printf("page table: %zu keys, %zu bytes of streams, %zu global script hashes\n", table.assets.size(),
              table.streams.size(), table.global_script_hashes.size());
  for (const Subject& s : subjects) {
    const AssetEntry* e = entry(table, s.key);
    if (!e) {
      std::printf("%s: %s is not in the table\n", s.what, s.key.c_str());
      return 1;
    }
    const auto stream = table.streams.subspan(e->offset, e->size);
    const std::size_t inflated = lookup_asset(table, s.key)->size();
    HttpRequest request{"GET", s.uri, {}, {}};
    const int calls = std::max(3, static_cast<int>(20'000'000 / std::max<std::size_t>(inflated, 1)));
    std::size_t policy_size = 0;
    // Interleaved, so that both see the same machine load.
    std::vector<double> raw, served;
    for (int r = 0; r < rounds; ++r) {
      // The baseline, too, decodes into a buffer of its own, as any owned copy needs.
      raw.push_back(time_per_call(1, calls, [&] {
        std::vector<std::uint8_t> out(inflated);
        std::size_t size = out.size();
        if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
          std::abort();
        }
      }));
      served.push_back(time_per_call(1, calls, [&] {
        HttpResponse response = serve_page(table, policy, request);
        if (response.status != 200) std::abort();
        if (response.headers.size() > 2) policy_size = response.headers[2].second.size();
      }));
    }
    const double raw_s = median(raw), served_s = median(served);
    std::printf("%-24s %9zu bytes inflated: serve_page %9.1f us, raw decode %9.1f us, ratio %.3f%s", s.what, inflated,
                served_s * 1e6, raw_s * 1e6, served_s / raw_s,
                inflated >= 65536 ? " (goal <= 1.10)" : "");
    if (policy_size) std::printf(", policy %zu chars", policy_size);
    std::printf(", overhead %.1f us\n", (served_s - raw_s) * 1e6);
  }
  return 0;
}
