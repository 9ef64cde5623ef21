// Request addresses against a small page table: whatever the path, the answer is a file of
// the table (or the root page) with the right headers, and asset_key gives a normal key.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "main/pages/page_server.h"
#include "main/pages/request_path.h"
#include "table_builder.h"
#include "table_image.h"

namespace {

using namespace korvi;

// State shared by every fuzz input: the built table, the policy, and the exact contents of the
// table's files.
struct Fixture {
  std::unique_ptr<page_table::TableImage> image;
  PagePolicy policy;
  std::set<std::string> bodies;
};

// Built on first use and never freed, so all inputs share one table: the files are written to a
// fresh temporary folder, built into an image, and the folder removed, so every later answer must
// come from the image.
Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture;
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "korvi-fuzz-XXXXXX").string();
    if (!mkdtemp(dir.data())) std::abort();
    const std::pair<const char*, const char*> files[] = {
        {"index.html", "<!DOCTYPE html><p>root</p><script>a()</script>"},
        {"ko/roasting/index.html", "<!DOCTYPE html><p>roasting</p>"},
        {"ko/roasting/index.txt", "payload"},
        {"ko/roasting/__next.$d$locale.txt", "segment"},
        {"404.html", "<!DOCTYPE html><p>404</p>"},
        {"a.js", "b()"},
        {"guide.html", "<style>p{}</style>"},
    };
    for (const auto& [key, content] : files) {
      fs::path p = fs::path(dir) / key;
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << content;
      made->bodies.insert(content);
    }
    made->image = std::make_unique<page_table::TableImage>(page_table::build_table(dir, {1, 1}));
    fs::remove_all(dir);
    made->policy.directives = parse_policy("default-src 'self'; script-src 'self'; style-src 'self'");
    return made;
  }();
  return *f;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  const std::string input(reinterpret_cast<const char*>(data), size);

  // asset_key must give a normal absolute key for any input: one leading slash, no empty or dot
  // segments, no backslash, and no trailing slash except on the root.
  const std::string key = asset_key(input);
  check(!key.empty() && key[0] == '/');
  check(key.find("//") == std::string::npos && key.find('\\') == std::string::npos);
  check(key == "/" || key.back() != '/');
  check(key.find("/./") == std::string::npos && !key.ends_with("/."));

  // Any input, however malformed, goes after the host unchanged.
  HttpResponse r = serve_page(f.image->table(), f.policy, HttpRequest{"GET", "korvi://localhost/" + input, {}, {}});
  check(r.status == 200);  // the table has a root page
  check(r.headers.size() >= 2 && r.headers[0].first == "Access-Control-Allow-Origin" &&
        r.headers[1].first == "Content-Type");
  std::string body(r.body.begin(), r.body.end());
  // Only guide.html begins with a style tag; served, it comes back with a nonce on that tag, and
  // the third header, the policy, must then name a nonce.
  if (body.starts_with("<style nonce=\"")) {
    check(r.headers.size() == 3 && r.headers[2].second.find("'nonce-") != std::string::npos);
  } else {
    // Any other answer must be one file's content exactly, unaltered.
    check(f.bodies.count(body) == 1);
  }
  return 0;
}
