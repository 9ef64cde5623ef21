/*
 * Serves the embedded pages. The request path gives a lookup name, and up to four candidate keys
 * for it are tried in order; the first that exists and inflates supplies the body. An HTML body is
 * repaired to valid UTF-8 unless its table flags already vouch for it. When a policy is
 * configured, the page also gets fresh nonces and its stored hashes, plus a matching
 * Content-Security-Policy header. PageServer keeps the parsed policy and passes each request to
 * serve_page.
 */
#include "main/pages/page_server.h"

#include <array>

#include "framework/utf8_text.h"
#include "main/pages/media_type.h"
#include "main/pages/nonce_placeholders.h"
#include "main/pages/request_path.h"

namespace korvi {
namespace {

class PageServer : public AssetServer {
 public:
  PageServer(PagePolicy policy, const PageTable& table) : policy_(std::move(policy)), table_(table) {}
  HttpResponse serve(const HttpRequest& request) const override { return serve_page(table_, policy_, request); }

 private:
  PagePolicy policy_;
  // Held by reference, so the table must outlive the server.
  const PageTable& table_;
};

std::vector<CspHash> of_kind(const std::vector<CspHash>& hashes, CspKind kind) {
  std::vector<CspHash> out;
  for (const CspHash& h : hashes) {
    if (h.kind == kind) out.push_back(h);
  }
  return out;
}

}  // namespace

HttpResponse serve_page(const PageTable& table, const PagePolicy& policy, const HttpRequest& request) {
  HttpResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kPagesOrigin));

  const std::string name = lookup_name(request_path(request.uri));
  const std::array<std::string, 4> candidates = page_key_candidates(name);
  std::string key;
  std::optional<Bytes> body;
  std::uint8_t flags = 0;
  for (const std::string& candidate : candidates) {
    const AssetEntry* entry = find_asset(table, candidate);
    // A candidate whose entry exists but does not inflate is skipped, and the next candidate is
    // tried.
    if (entry && (body = inflate_asset(table, *entry))) {
      key = candidate;
      flags = entry->flags;
      break;
    }
  }
  if (!body) {
    // A page that cannot be found answers 500 with the looked-up name in plain text.
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    const std::string text = "asset not found: " + name;
    response.body.assign(text.begin(), text.end());
    return response;
  }

  std::optional<std::string> csp;
  // Whether the body is HTML is decided by the key that matched, not by the requested name.
  if (key.ends_with(".html")) {
    // The page stays in its buffer unless it needs repair or holds a placeholder. What the
    // builder has checked (valid UTF-8, no placeholder) is not scanned for again.
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    if (!(flags & kAssetValidUtf8) && !is_valid_utf8(text)) {
      const std::string repaired = lossy_utf8(text);
      body->assign(repaired.begin(), repaired.end());
    }
    if (policy.directives) {
      // Copied for each response because insert_nonces extends the directives it is given.
      DirectiveMap directives = *policy.directives;
      const std::vector<CspHash> hashes = page_csp_hashes(table, key);
      // Scans for placeholders unless the flags show a checked page without any. Valid-only gives
      // false; valid plus has-placeholders gives true; neither flag also gives true, since the
      // builder did not check that page.
      const bool placeholders = (flags & (kAssetValidUtf8 | kAssetHasPlaceholders)) != kAssetValidUtf8;
      insert_nonces(*body, placeholders ? kScriptNoncePlaceholder : "", "script-src",
                    of_kind(hashes, CspKind::script), directives);
      insert_nonces(*body, placeholders ? kStyleNoncePlaceholder : "", "style-src",
                    of_kind(hashes, CspKind::style), directives);
      csp = render_policy(directives);
    }
  }

  // The type comes from the requested name and the final body, after any repair or nonce
  // insertion.
  response.headers.emplace_back("Content-Type", media_type_for(name, *body));
  if (csp) response.headers.emplace_back("Content-Security-Policy", std::move(*csp));
  response.body = std::move(*body);
  return response;
}

std::shared_ptr<const AssetServer> make_page_server(const AppConfig& config, const PageTable& table) {
  PagePolicy policy;
  // Without a configured policy, no directives are set, and HTML pages get no
  // Content-Security-Policy header.
  if (config.security.csp) policy.directives = parse_policy(*config.security.csp);
  return std::make_shared<PageServer>(std::move(policy), table);
}

}  // namespace korvi
