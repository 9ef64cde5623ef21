#pragma once
// Serving the embedded pages to the web view.
#include <memory>
#include <optional>
#include <string>

#include "framework/context.h"
#include "main/pages/content_policy.h"
#include "main/pages/page_table.h"

namespace korvi {

// The configured policy, read once; nothing when the configuration has none.
struct PagePolicy {
  std::optional<DirectiveMap> directives;
};

// Answers one request of the web view to the pages' origin from table: the file named by the
// path, else name + ".html", else name + "/index.html", else the root page "/index.html";
// HTML pages get their policy and fresh nonces. Every call inflates afresh.
HttpResponse serve_page(const PageTable& table, const PagePolicy& policy, const HttpRequest& request);

std::shared_ptr<const AssetServer> make_page_server(const AppConfig& config, const PageTable& table);

}  // namespace korvi
