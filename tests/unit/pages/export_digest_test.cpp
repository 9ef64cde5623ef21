// The export digest behind the page table's stamp: which changes of an export it sees, and
// when it rewrites the stamp.
#include "export_digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include "build_failure.h"
#include "export_fixture.h"

namespace korvi {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Each call writes the files into a fresh temporary export, so file times differ between calls
// while names and bytes stay the same.
std::string digest_of(const Files& files) {
  testing::TempExport dir;
  for (const auto& [key, content] : files) dir.write(key, content);
  return page_table::export_digest(dir.root(), 2);
}

TEST(ExportDigest, EveryChangeOfANameOrOfTheBytesChangesIt) {
  // Every case below differs from this set in exactly one way.
  const Files base = {{"/index.html", "<p>root</p>"}, {"/ko/login/index.html", "<p>login</p>"}, {"/a", "bc"}};
  struct Case {
    const char* what;
    Files files;
  };
  const std::vector<Case> changed = {
      {"one byte of a page, same size", {{"/index.html", "<p>roOt</p>"}, {"/ko/login/index.html", "<p>login</p>"}, {"/a", "bc"}}},
      {"a file renamed", {{"/index.html", "<p>root</p>"}, {"/ko/login.html", "<p>login</p>"}, {"/a", "bc"}}},
      {"two files' contents swapped", {{"/index.html", "<p>login</p>"}, {"/ko/login/index.html", "<p>root</p>"}, {"/a", "bc"}}},
      {"a byte moved from the content into the name", {{"/index.html", "<p>root</p>"}, {"/ko/login/index.html", "<p>login</p>"}, {"/ab", "c"}}},
      {"an empty file added", {{"/index.html", "<p>root</p>"}, {"/ko/login/index.html", "<p>login</p>"}, {"/a", "bc"}, {"/b", ""}}},
      {"a file removed", {{"/index.html", "<p>root</p>"}, {"/a", "bc"}}},
  };
  const std::string reference = digest_of(base);
  // The digest is 64 characters long.
  EXPECT_EQ(reference.size(), 64u);
  // Names and contents are kept apart in the digest. Moving 'b' from '/a' → '/ab' changes it,
  // swapping two contents changes it, and an empty file still counts.
  for (const auto& c : changed) EXPECT_NE(digest_of(c.files), reference) << c.what;
  EXPECT_EQ(digest_of(base), reference);  // a fresh folder, new time stamps, the same export
}

TEST(ExportDigest, StampIsRewrittenOnlyWhenTheDigestChanges) {
  testing::TempExport web;
  web.write("/index.html", "<p>one</p>");
  testing::TempExport out;
  // The 'deeper' folder does not exist yet, yet the first call still writes the stamp and returns
  // true.
  const fs::path stamp = out.root() / "deeper" / "export.digest";
  EXPECT_TRUE(page_table::update_export_stamp(web.root(), stamp, 1));
  // Moving the stamp an hour back lets a later rewrite show up as a newer time.
  const auto written = fs::last_write_time(stamp) - std::chrono::hours(1);
  fs::last_write_time(stamp, written);

  // Touched, not changed: the stamp keeps its time, so nothing after it runs.
  fs::last_write_time(web.root() / "index.html", fs::file_time_type::clock::now());
  EXPECT_FALSE(page_table::update_export_stamp(web.root(), stamp, 1));
  EXPECT_EQ(fs::last_write_time(stamp), written);

  // Changed under an old time stamp, as `cp -a` leaves it.
  web.write("/index.html", "<p>two</p>");
  // The new content gets a time a day older than the stamp, so only the bytes can tell the call to
  // rewrite.
  fs::last_write_time(web.root() / "index.html", written - std::chrono::hours(24));
  EXPECT_TRUE(page_table::update_export_stamp(web.root(), stamp, 1));
  EXPECT_GT(fs::last_write_time(stamp), written);
  std::ifstream in(stamp);
  std::string text;
  std::getline(in, text);
  // The stamp's first line is the digest that export_digest gives with its default second
  // argument.
  EXPECT_EQ(text, page_table::export_digest(web.root()));
}

TEST(ExportDigest, BrokenLinkIsNamedAsOne) {
  testing::TempExport web;
  web.write("/index.html", "<p>root</p>");
  // A link to a path that never existed, which export_digest must report as a BuildFailure naming
  // both the link and its target.
  fs::create_symlink(web.root() / "gone" / "app.js", web.root() / "app.js");
  try {
    page_table::export_digest(web.root());
    // Reached only if export_digest returned without throwing.
    FAIL() << "no failure";
  } catch (const page_table::BuildFailure& e) {
    EXPECT_THAT(e.what(), HasSubstr((web.root() / "app.js").string() + ": a broken link in the web export (it points to " +
                                    (web.root() / "gone" / "app.js").string() + ")"));
  }
}

}  // namespace
}  // namespace korvi
