#pragma once
// A small web export written to a fresh temporary folder, and the table the builder makes of it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "table_builder.h"
#include "table_image.h"

namespace korvi::testing {

class TempExport {
 public:
  TempExport() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvi-pages-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~TempExport() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempExport(const TempExport&) = delete;
  TempExport& operator=(const TempExport&) = delete;

  // key is "/dir/file"; folders are made as needed.
  void write(const std::string& key, const std::string& content) const {
    auto path = root_ / key.substr(1);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// The fixture's files: an export of the same shape as the web application's, in small.
inline const std::map<std::string, std::string>& fixture_files() {
  static const std::map<std::string, std::string> files = {
      {"/index.html",
       "<!DOCTYPE html><html><head><title>root</title><script>var root = 1;</script></head>"
       "<body>ROOT PAGE</body></html>"},
      {"/404.html", "<!DOCTYPE html><html><body>NOT FOUND PAGE</body></html>"},
      {"/ko/roasting/index.html",
       "<!DOCTYPE html><html lang=\"ko\"><head><script>self.a=1</script>"
       "<script src=\"/_next/static/chunks/app.js\"></script></head>"
       "<body>ROASTING PAGE<script>self.b=\r\n2</script></body></html>"},
      {"/ko/roasting/index.txt", "1:\"$Sreact.fragment\"\nROASTING PAYLOAD\n"},
      {"/ko/roasting/__next.$d$locale.txt", "LOCALE SEGMENT\n"},
      {"/ko/opengraph-image", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
      {"/_next/static/chunks/app.js", "console.log(\"app\");\n"},
      {"/_next/static/media/font.woff2", std::string("wOF2\0\1\0\0font", 12)},
      {"/_next/static/chunks/main.css", "body{margin:0}\n"},
      {"/sw.js", "self.addEventListener('fetch', () => {});\r\nconst v = 1;\r\n"},
      {"/downloads/guide.html",
       "<!DOCTYPE html><html><head><style>h1{color:red}</style></head><body><h1>GUIDE</h1></body></html>"},
      {"/sitemap.xml", "<?xml version=\"1.0\"?><urlset></urlset>"},
      {"/manifest.json", "{\"name\":\"Korvi Log\"}"},
      {"/icon.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/robots.txt", "User-agent: *\n"},
      {"/ads.txt", "User-agent: *\n"},  // the same bytes as robots.txt
  };
  return files;
}

// The fixture built by the real builder, laid out as in the program.
inline std::unique_ptr<page_table::TableImage> build_fixture_table(
    const std::map<std::string, std::string>& files = fixture_files()) {
  TempExport dir;
  for (const auto& [key, content] : files) dir.write(key, content);
  page_table::BuildOptions options;
  options.quality = 5;  // fast; the settings do not change what is stored
  return std::make_unique<page_table::TableImage>(page_table::build_table(dir.root(), options));
}

}  // namespace korvi::testing
