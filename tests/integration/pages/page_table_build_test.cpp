// The page table's build steps as a developer's build runs them: CMake and ninja over a small
// project that embeds an export from a temporary folder (table_project/), and the checks that
// refuse an export at configure time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "table_builder.h"

namespace korvi {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string output;  // standard output and error
  // CMake wraps long messages: they are compared with each run of white space as one space.
  std::string flat() const { return std::regex_replace(output, std::regex("\\s+"), " "); }
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Outcome run(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  return {status, out};
}

Outcome configure(const fs::path& source, const fs::path& build, const std::vector<std::string>& settings) {
  std::string command = quoted(KORVI_CMAKE_COMMAND) + " -S " + quoted(source) + " -B " + quoted(build) +
                        " -G Ninja -DCMAKE_MAKE_PROGRAM=" + quoted(KORVI_NINJA) +
                        " -DCMAKE_CXX_COMPILER=" + quoted(KORVI_CXX_COMPILER);
  for (const auto& s : settings) command += " " + quoted("-D" + s);
  return run(command);
}

// The small project over one export, built in its own temporary folder.
class TableProject {
 public:
  Outcome configure(const fs::path& export_dir) const {
    return korvi::configure(KORVI_TABLE_PROJECT, build_.root(),
                            {"KORVI_SOURCE_DIR=" KORVI_SOURCE_DIR, "KORVI_TOOLS_DIR=" KORVI_TOOLS_DIR,
                             "KORVI_PAGE_TABLE_QUALITY=1", "EXPORT=" + export_dir.string()});
  }
  Outcome build() const { return run(quoted(KORVI_NINJA) + " -C " + quoted(build_.root())); }
  Outcome configure_and_build(const fs::path& export_dir) const {
    Outcome r = configure(export_dir);
    return r.status == 0 ? build() : r;
  }
  std::optional<std::string> page(const std::string& key) const {
    Outcome r = run(quoted(program().string()) + " " + quoted(key));
    if (r.status != 0) return std::nullopt;
    return r.output;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    std::istringstream lines(run(quoted(program().string())).output);
    for (std::string key; std::getline(lines, key);) out.push_back(key);
    return out;
  }
  fs::path program() const { return build_.root() / "table_dump"; }

 private:
  testing::TempExport build_;
};

// As `cp -a`, `rsync -t` or an unpacked archive leave it: new content, a time stamp older
// than the page it replaces and than the table built from that page.
void copy_in_with_older_time(const testing::TempExport& web, const std::string& key, const std::string& content) {
  testing::TempExport staging;
  staging.write("/file", content);
  fs::last_write_time(staging.root() / "file", fs::file_time_type::clock::now() - std::chrono::hours(24));
  const fs::path target = web.root() / key.substr(1);
  fs::create_directories(target.parent_path());
  ASSERT_EQ(run("cp -a " + quoted((staging.root() / "file").string()) + " " + quoted(target.string())).status, 0);
}

TEST(PageTableBuild, ContentChangesRebuildTheTableWhateverTheTimeStamps) {
  testing::TempExport web;
  web.write("/index.html", "<p>ROOT</p>");
  web.write("/ko/login/index.html", "<p>LOGIN ONE</p>");
  web.write("/assets/app.js", "app()");
  TableProject project;
  Outcome r = project.configure(web.root());
  ASSERT_EQ(r.status, 0) << r.output;
  r = project.build();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(project.page("/ko/login/index.html").value_or("absent"), HasSubstr("LOGIN ONE"));

  // Nothing changed: the digest step runs, and nothing after it.
  const auto linked = fs::last_write_time(project.program());
  r = project.build();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, Not(HasSubstr("Building the page table"))) << r.output;
  EXPECT_THAT(r.output, Not(HasSubstr("Linking"))) << r.output;
  EXPECT_EQ(fs::last_write_time(project.program()), linked);

  copy_in_with_older_time(web, "/ko/login/index.html", "<p>LOGIN TWO</p>");
  r = project.build();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(project.page("/ko/login/index.html").value_or("absent"), HasSubstr("LOGIN TWO"));

  // A file that appears with an old time stamp, and one that goes away.
  copy_in_with_older_time(web, "/assets/late.txt", "LATE");
  fs::remove(web.root() / "assets" / "app.js");
  r = project.build();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(project.page("/assets/late.txt").value_or("absent"), "LATE");
  EXPECT_THAT(project.keys(), ::testing::ElementsAre("/assets/late.txt", "/index.html", "/ko/login/index.html"));
}

TEST(PageTableBuild, NamesThatNoCMakeListOrNinjaPathCanHoldAreEmbedded) {
  const std::vector<std::string> names = {"/data/semi;colon.txt", "/data/dollar$sign.txt", "/data/with space.txt",
                                          "/data/colon:name.txt", "/data/hash#mark.txt"};
  testing::TempExport web;
  web.write("/index.html", "<p>ROOT</p>");
  for (const auto& name : names) web.write(name, "content of " + name);
  TableProject project;
  Outcome r = project.configure(web.root());
  ASSERT_EQ(r.status, 0) << r.output;
  r = project.build();
  ASSERT_EQ(r.status, 0) << r.output;
  for (const auto& name : names) EXPECT_EQ(project.page(name).value_or("absent"), "content of " + name) << name;

  copy_in_with_older_time(web, "/data/semi;colon.txt", "changed");
  r = project.build();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(project.page("/data/semi;colon.txt").value_or("absent"), "changed");
}

std::size_t count_of(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// A root page with addresses relative to itself, as off-the-shelf bundles have it: the window
// opens /ko/login, so the style sheet is asked for at /ko/app.css and would get the root page.
TEST(PageTableBuild, AReferenceThatReachesNoFileIsOneWarningAndTheBuildGoesOn) {
  testing::TempExport web;
  web.write("/index.html", "<!DOCTYPE html><head><link rel=\"stylesheet\" href=\"./app.css\"></head><p>ROOT</p>");
  web.write("/app.css", "p{}");
  TableProject project;
  Outcome r = project.configure_and_build(web.root());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("page table: warning: " + (web.root() / "index.html").string() +
                                  " served at /ko/login refers to \"./app.css\", which resolves to /ko/app.css"));
  EXPECT_EQ(count_of(r.output, "warning:"), 1u) << r.output;
  EXPECT_THAT(r.output, HasSubstr("<base href=\"/\">"));
  EXPECT_THAT(project.page("/index.html").value_or("absent"), HasSubstr("ROOT"));

  copy_in_with_older_time(web, "/index.html", "<!DOCTYPE html><head><base href=\"/\"><link rel=\"stylesheet\" "
                                              "href=\"./app.css\"></head><p>FIXED</p>");
  r = project.build();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, Not(HasSubstr("warning"))) << r.output;
  EXPECT_THAT(project.page("/index.html").value_or("absent"), HasSubstr("FIXED"));
}

TEST(PageTableBuild, ReferencesMustResolveMakesTheWarningAnErrorAndWritesNoTable) {
  testing::TempExport web;
  web.write("/index.html", "<script src=\"/gone.js\"></script>");
  testing::TempExport out;
  const Outcome r = run(quoted(KORVI_TOOLS_DIR "/korvi_page_table_builder") + " " + quoted(web.root().string()) + " " +
                        quoted(out.root().string()) + " --quality 0 --references-must-resolve");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("page table: error: " + (web.root() / "index.html").string() +
                                  " served at / refers to \"/gone.js\", which resolves to /gone.js"));
  EXPECT_TRUE(fs::is_empty(out.root()));
}

// The exports that this project makes itself load nothing from where no file is: the stand-in
// export, the end-to-end tests' export and the unit tests' fixture. (The synthetic export of
// the benchmarks is built with REFERENCES_MUST_RESOLVE.)
TEST(PageTableBuild, TheProjectsOwnExportsReachEveryReference) {
  testing::TempExport fixture;
  for (const auto& [key, content] : testing::fixture_files()) fixture.write(key, content);
  for (const fs::path& dir : {fs::path(KORVI_SOURCE_DIR) / "web", fs::path(KORVI_SOURCE_DIR) / "tests/e2e/export",
                              fixture.root()}) {
    const page_table::BuiltTable table = page_table::build_table(dir, {0, 2});
    EXPECT_GT(table.pages.size(), 0u) << dir;
    for (const auto& u : table.unreachable) {
      ADD_FAILURE() << dir << ": " << u.page << " served at " << u.served_at << " refers to \"" << u.reference
                    << "\" (" << u.resolved << ")";
    }
  }
}

TEST(PageTableBuild, BrokenLinkStopsTheBuildNamedAsABrokenLink) {
  testing::TempExport web;
  web.write("/index.html", "<p>ROOT</p>");
  TableProject project;
  Outcome r = project.configure(web.root());
  ASSERT_EQ(r.status, 0) << r.output;
  fs::create_symlink(web.root() / "chunks" / "gone.js", web.root() / "app.js");
  r = project.build();
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.flat(), HasSubstr((web.root() / "app.js").string() + ": a broken link in the web export"));
}

// The folder of the small project comes from its own variable: the messages name the folder
// and the program, not the host's setting.
TEST(PageTableBuild, ConfigureRefusesAnExportTheWindowCannotStartOn) {
  testing::TempExport web;
  web.write("/file.txt", "not a folder");
  web.write("/empty/.keep", "");
  web.write("/other/en/login/index.html", "<p>EN</p>");
  web.write("/other/ko/login/about.html", "<p>ABOUT</p>");
  fs::create_directories(web.root() / "folders" / "ko" / "login.html");
  fs::create_directories(web.root() / "folders" / "index.html");
  const std::string no_start_page = "holds neither the start page ko/login";
  struct Case {
    std::string folder;
    std::string problem;
  };
  const std::vector<Case> refused = {
      {"missing", "does not exist"},
      {"file.txt", "is a file, not a folder"},
      {"empty", no_start_page},
      {"other", no_start_page},
      {"folders", no_start_page},  // folders of those names serve nothing
  };
  TableProject project;
  for (const auto& c : refused) {
    const fs::path folder = web.root() / c.folder;
    Outcome r = project.configure(folder);
    EXPECT_NE(r.status, 0) << c.folder;
    EXPECT_THAT(r.flat(), HasSubstr("The web export of table_dump, " + folder.string() + ", " + c.problem)) << c.folder;
    EXPECT_THAT(r.output, Not(HasSubstr("KORVI_WEB_EXPORT"))) << c.folder;
  }
  for (const std::string start : {"/ko/login", "/ko/login.html", "/ko/login/index.html", "/index.html"}) {
    testing::TempExport accepted;
    accepted.write(start, "<p>START</p>");
    Outcome r = project.configure(accepted.root());
    EXPECT_EQ(r.status, 0) << start << ": " << r.output;
  }
}

TEST(PageTableBuild, KorviWebExportThatNamesNoUsableFolderIsRefusedNamingTheSetting) {
  testing::TempExport web;
  web.write("/file.txt", "not a folder");
  web.write("/empty/.keep", "");
  struct Case {
    std::string value;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"", "is empty: it names no folder"},
      {(web.root() / "missing").string(), "does not exist"},
      {(web.root() / "file.txt").string(), "is a file, not a folder"},
      {(web.root() / "empty").string(), "holds neither the start page ko/login"},
  };
  testing::TempExport build;
  for (const auto& c : cases) {
    Outcome r = configure(KORVI_SOURCE_DIR, build.root(),
                      {"KORVI_WEB_EXPORT=" + c.value, "KORVI_BUILD_TESTS=OFF", "KORVI_BUILD_BENCH=OFF"});
    EXPECT_NE(r.status, 0) << c.value;
    EXPECT_THAT(r.flat(), HasSubstr("KORVI_WEB_EXPORT \"" + c.value + "\" " + c.problem)) << r.output;
    EXPECT_THAT(r.flat(), HasSubstr("cmake -DKORVI_WEB_EXPORT=/path/to/out")) << c.value;
  }
}

}  // namespace
}  // namespace korvi
