// The builder over a whole export: keys, shared streams, the hash tables, the files it writes
// and the failures that stop a build.
#include "table_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <brotli/decode.h>

#include <fstream>
#include <sstream>

#include "build_failure.h"
#include "export_fixture.h"
#include "main/pages/nonce_placeholders.h"
#include "main/pages/page_table.h"
#include "script_hash.h"
#include "table_writer.h"

namespace korvi {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Decompresses one brotli stream into a 1 MiB buffer. size goes in as the capacity and comes back
// as the decoded length, which resize keeps. Any result but success, such as output that does not
// fit, gives "<corrupt>" so that the comparison fails with a readable value.
std::string inflate(const std::string& stream) {
  std::string out(1 << 20, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return "<corrupt>";
  }
  out.resize(size);
  return out;
}

// Reads a whole file byte for byte, in binary mode so that line ends stay as written.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TableBuilder, EveryFileIsOneKeyAndIdenticalFilesShareOneStream) {
  auto image = testing::build_fixture_table();
  const auto& built = image->built();
  std::vector<std::string> keys;
  for (const auto& a : built.assets) keys.push_back(a.key);
  std::vector<std::string> expected;
  for (const auto& [key, content] : testing::fixture_files()) expected.push_back(key);
  EXPECT_EQ(keys, expected);  // the map is sorted as the table is

  // Gives the index of the stream that the key's asset uses, or size_t(-1) when no asset has that
  // key.
  const auto stream_of = [&](const std::string& key) {
    for (const auto& a : built.assets) {
      if (a.key == key) return a.stream;
    }
    return std::size_t(-1);
  };
  // robots.txt and ads.txt hold the same bytes, so they point at one stream.
  EXPECT_EQ(stream_of("/robots.txt"), stream_of("/ads.txt"));
  // The fixture has one pair of identical files, so there is one stream fewer than there are
  // files.
  EXPECT_EQ(built.streams.size(), testing::fixture_files().size() - 1);
  // Non-HTML files are stored byte for byte; lookup_asset gives them back.
  for (const auto& [key, content] : testing::fixture_files()) {
    // Pages are left out because they are stored after UTF-8 repair, not byte for byte.
    if (key.ends_with(".html")) continue;
    EXPECT_EQ(inflate(built.streams[stream_of(key)]), content) << key;
    auto looked_up = lookup_asset(image->table(), key);
    ASSERT_TRUE(looked_up) << key;
    EXPECT_EQ(std::string(looked_up->begin(), looked_up->end()), content);
  }
  // A lookup needs the exact key: no extension is added and the leading slash is required.
  EXPECT_FALSE(lookup_asset(image->table(), "/robots"));
  EXPECT_FALSE(lookup_asset(image->table(), "robots.txt"));
}

TEST(TableBuilder, HashTablesNameEveryScriptFileAndEachPagesInlineScripts) {
  auto image = testing::build_fixture_table();
  const auto& built = image->built();
  using page_table::csp_sha256;
  // The ".js" files in key order; sw.js is hashed with its CR LF pairs as LF.
  EXPECT_THAT(built.global_script_hashes,
              ElementsAre(csp_sha256("console.log(\"app\");\n"),
                          csp_sha256("self.addEventListener('fetch', () => {});\nconst v = 1;\n")));
  std::map<std::string, std::vector<std::string>> pages;
  for (const auto& p : built.pages) pages[p.key] = p.script_hashes;
  EXPECT_EQ(pages.size(), 4u);  // one entry per ".html" file, scripts or not
  EXPECT_THAT(pages["/ko/roasting/index.html"], ElementsAre(csp_sha256("self.a=1"), csp_sha256("self.b=\n2")));
  EXPECT_THAT(pages["/index.html"], ElementsAre(csp_sha256("var root = 1;")));
  EXPECT_TRUE(pages["/downloads/guide.html"].empty());
  EXPECT_TRUE(pages["/404.html"].empty());

  // The global script hashes come first, then the page's own. Two plus two gives four, so index 2
  // is the page's first inline script.
  auto csp = page_csp_hashes(image->table(), "/ko/roasting/index.html");
  ASSERT_EQ(csp.size(), 4u);
  EXPECT_EQ(csp[2].text, csp_sha256("self.a=1"));
  // A key that is not a page gets only the two global hashes.
  EXPECT_EQ(page_csp_hashes(image->table(), "/robots.txt").size(), 2u);
}

TEST(TableBuilder, PagesAreStoredAsValidUtf8AndHashedAsTheBrowserGetsThem) {
  auto image = testing::build_fixture_table({{"/index.html", "<p>\xC0</p><script>s='\xFF'</script>"}});
  auto page = lookup_asset(image->table(), "/index.html");
  ASSERT_TRUE(page);
  // Each bad byte is stored as U+FFFD, inside a script as well as outside one.
  EXPECT_EQ(std::string(page->begin(), page->end()), "<p>\xEF\xBF\xBD</p><script>s='\xEF\xBF\xBD'</script>");
  // The hash is taken over the repaired script text, the bytes the page is served with.
  EXPECT_THAT(image->built().pages[0].script_hashes, ElementsAre(page_table::csp_sha256("s='\xEF\xBF\xBD'")));
  EXPECT_EQ(image->table().assets[0].flags, kAssetValidUtf8);
}

TEST(TableBuilder, WritesItsFilesOnlyWhenTheyChange) {
  testing::TempExport out;
  auto image = testing::build_fixture_table();
  page_table::write_table(image->built(), out.root());
  const fs::path source = out.root() / "page_table.cpp";
  const fs::path bin = out.root() / "page_streams.bin";
  const std::string text = read(source);
  // The source pulls the stream file in by its absolute path through .incbin inside a quoted
  // assembler string, hence the escaped quotes.
  EXPECT_THAT(text, HasSubstr(".incbin \\\"" + fs::absolute(bin).string() + "\\\""));
  EXPECT_THAT(text, HasSubstr("{\"/ko/roasting/__next.$d$locale.txt\", "));
  EXPECT_LT(text.size(), 8000u);  // the streams are not spelled out as an array
  std::size_t total = 0;
  for (const auto& s : image->built().streams) total += s.size();
  // The stream file is the streams laid end to end, so its size is their sum.
  EXPECT_EQ(fs::file_size(bin), total);

  const auto stamp = fs::last_write_time(source);
  const auto bin_stamp = fs::last_write_time(bin);
  // Both files are dated an hour back, so any rewrite would show as a fresh time.
  fs::last_write_time(source, stamp - std::chrono::hours(1));
  fs::last_write_time(bin, bin_stamp - std::chrono::hours(1));
  page_table::write_table(image->built(), out.root());
  EXPECT_EQ(fs::last_write_time(source), stamp - std::chrono::hours(1));
  EXPECT_EQ(fs::last_write_time(bin), bin_stamp - std::chrono::hours(1));

  // Different page content does change the generated source.
  auto changed = testing::build_fixture_table({{"/index.html", "<p>other</p>"}});
  page_table::write_table(changed->built(), out.root());
  EXPECT_NE(read(source), text);
}

TEST(TableBuilder, KeysWithUnusualBytesAreWrittenAsValidLiterals) {
  testing::TempExport out;
  auto image = testing::build_fixture_table({{"/a\"b\\c?d.txt", "x"}, {"/한국어.txt", "y"}});
  page_table::write_table(image->built(), out.root());
  const std::string text = read(out.root() / "page_table.cpp");
  // The quote and the backslash are escaped, and '?' is written as the octal escape \077.
  EXPECT_THAT(text, HasSubstr("\"/a\\\"b\\\\c\\077d.txt\""));
  // Bytes outside ASCII are written as octal escapes: 한 is 0xED 0x95 0x9C, which is \355\225\234.
  EXPECT_THAT(text, HasSubstr("\"/\\355\\225\\234"));
}

TEST(TableBuilder, LinkedFilesAndFoldersAreKeyedWhereTheLinkIs) {
  testing::TempExport outside;
  outside.write("/shared/app.js", "linked()");
  testing::TempExport dir;
  dir.write("/index.html", "<p>root</p>");
  // A folder link leading out of the export, plus a file link to a file in that same outside
  // folder.
  fs::create_directory_symlink(outside.root() / "shared", dir.root() / "chunks");
  fs::create_symlink(outside.root() / "shared" / "app.js", dir.root() / "main.js");
  auto built = page_table::build_table(dir.root(), {1, 1});
  std::vector<std::string> keys;
  for (const auto& a : built.assets) keys.push_back(a.key);
  // Keys follow the path of each link, never the path it points to.
  EXPECT_THAT(keys, ElementsAre("/chunks/app.js", "/index.html", "/main.js"));
  // Both links reach the same "linked()" bytes, so with index.html there are two streams.
  EXPECT_EQ(built.streams.size(), 2u);
}

TEST(TableBuilder, FailuresNameTheFile) {
  // Gives the message of the BuildFailure that build_table throws, or "no failure" when none is
  // thrown.
  const auto failure_of = [](const fs::path& dir) -> std::string {
    try {
      page_table::build_table(dir, {1, 2});
    } catch (const page_table::BuildFailure& e) {
      return e.what();
    }
    return "no failure";
  };
  testing::TempExport missing_parent;
  // An export folder that does not exist fails with its own path in the message.
  EXPECT_THAT(failure_of(missing_parent.root() / "out"), HasSubstr((missing_parent.root() / "out").string()));

  testing::TempExport broken;
  broken.write("/ok.txt", "fine");
  fs::create_symlink(broken.root() / "nowhere", broken.root() / "dangling.js");
  // A dangling link is named together with the target it points to.
  EXPECT_THAT(failure_of(broken.root()), HasSubstr((broken.root() / "dangling.js").string() +
                                                   ": a broken link in the web export (it points to " +
                                                   (broken.root() / "nowhere").string() + ")"));

  testing::TempExport circle;
  fs::create_symlink(circle.root() / "b.js", circle.root() / "a.js");
  fs::create_symlink(circle.root() / "a.js", circle.root() / "b.js");
  // Two links pointing at each other fail as a loop, named by the first link met.
  EXPECT_THAT(failure_of(circle.root()), HasSubstr((circle.root() / "a.js").string() + ": a link loop in the web export"));

  testing::TempExport loop;
  // A folder link back to the export root would let the walk recurse without end. The failure
  // names the link.
  fs::create_directory_symlink(loop.root(), loop.root() / "again");
  EXPECT_THAT(failure_of(loop.root()), HasSubstr("again"));

  testing::TempExport placeholder;
  // A page that already holds the style nonce placeholder text stops the build, and the message
  // names that page.
  placeholder.write("/ko/page.html", std::string("<p>") + kStyleNoncePlaceholder + "</p>");
  EXPECT_THAT(failure_of(placeholder.root()), HasSubstr("page.html"));
}

}  // namespace
}  // namespace korvi
