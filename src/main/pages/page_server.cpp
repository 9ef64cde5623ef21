#include "main/pages/page_server.h"

#include <array>

#include "main/pages/media_type.h"
#include "main/pages/nonce_placeholders.h"
#include "main/pages/request_path.h"
#include "main/pages/utf8_text.h"

namespace korvi {
namespace {

class PageServer : public AssetServer {
 public:
  PageServer(PagePolicy policy, const PageTable& table) : policy_(std::move(policy)), table_(table) {}
  HttpResponse serve(const HttpRequest& request) const override { return serve_page(table_, policy_, request); }

 private:
  PagePolicy policy_;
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
  const std::array<std::string, 4> candidates = {asset_key(name), asset_key(name + ".html"),
                                                 asset_key(name + "/index.html"), "/index.html"};
  std::string key;
  std::optional<Bytes> body;
  for (const std::string& candidate : candidates) {
    body = lookup_asset(table, candidate);
    if (body) {
      key = candidate;
      break;
    }
  }
  if (!body) {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    const std::string text = "asset not found: " + name;
    response.body.assign(text.begin(), text.end());
    return response;
  }

  std::optional<std::string> csp;
  if (key.ends_with(".html")) {
    std::string page = to_valid_utf8(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (policy.directives) {
      DirectiveMap directives = *policy.directives;
      const std::vector<CspHash> hashes = page_csp_hashes(table, key);
      insert_nonces(page, kScriptNoncePlaceholder, "script-src", of_kind(hashes, CspKind::script), directives);
      insert_nonces(page, kStyleNoncePlaceholder, "style-src", of_kind(hashes, CspKind::style), directives);
      csp = render_policy(directives);
    }
    body->assign(page.begin(), page.end());
  }

  response.headers.emplace_back("Content-Type", media_type_for(name, *body));
  if (csp) response.headers.emplace_back("Content-Security-Policy", std::move(*csp));
  response.body = std::move(*body);
  return response;
}

std::shared_ptr<const AssetServer> make_page_server(const AppConfig& config, const PageTable& table) {
  PagePolicy policy;
  if (config.security.csp) policy.directives = parse_policy(*config.security.csp);
  return std::make_shared<PageServer>(std::move(policy), table);
}

}  // namespace korvi
