#include "main/pages/page_server.h"

#include <string>

namespace korvi {
namespace {

// Until the page table is embedded, every path gets one small page.
class PlaceholderPages : public AssetServer {
 public:
  explicit PlaceholderPages(std::string csp) : csp_(std::move(csp)) {}
  HttpResponse serve(const HttpRequest&) const override {
    static const std::string page =
        "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Korvi Log</title></head>"
        "<body><h1>Korvi Log</h1><p>웹 애플리케이션은 별도로 제공됩니다.</p></body></html>";
    HttpResponse r;
    r.headers = {{"Access-Control-Allow-Origin", "korvi://localhost"},
                 {"Content-Type", "text/html"},
                 {"Content-Security-Policy", csp_}};
    r.body.assign(page.begin(), page.end());
    return r;
  }

 private:
  std::string csp_;
};

}  // namespace

std::shared_ptr<const AssetServer> make_page_server(const AppConfig& config) {
  return std::make_shared<PlaceholderPages>(config.security.csp.value_or(""));
}

}  // namespace korvi
