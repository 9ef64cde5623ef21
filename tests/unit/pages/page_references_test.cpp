// The references of the export's pages: how each resolves from an address, and which ones the
// builder names because the page server would answer them with no file of the export.
#include "page_references.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "export_fixture.h"
#include "table_builder.h"

namespace korvi::page_table {

// Lets ElementsAreArray compare the builder's rows with expected ones field by field. It is
// defined in the type's namespace so argument-dependent lookup finds it.
bool operator==(const UnreachableReference& a, const UnreachableReference& b) {
  return a.page == b.page && a.served_at == b.served_at && a.reference == b.reference && a.resolved == b.resolved;
}

// Makes gtest print a failing row as page, serving address, reference and resolved path instead of
// raw bytes.
void PrintTo(const UnreachableReference& u, std::ostream* os) {
  *os << "{" << u.page << " at " << u.served_at << ": \"" << u.reference << "\" -> " << u.resolved << "}";
}

namespace {

TEST(PageReferences, ResolveAsTheBrowserDoesFromTheAddress) {
  struct Case {
    std::string address;
    std::string reference;
    std::optional<std::string> resolved;
  };
  // Each row holds an address, a reference and the expected path; nullopt means the reference
  // names no file of the export.
  const std::vector<Case> cases = {
      {"/ko/login", "./app.css", "/ko/app.css"},
      {"/ko/login", "app.css", "/ko/app.css"},
      {"/ko/login/", "app.css", "/ko/login/app.css"},
      {"/", "app.css", "/app.css"},
      {"/ko/login", "/assets/site.css", "/assets/site.css"},
      {"/ko/login", "../app.css", "/app.css"},
      {"/ko/login", "../../../app.css", "/app.css"},
      {"/ko/login/", "%2e%2E/x.js", "/ko/x.js"},
      {"/ko/login", "/a/./b/../c.js", "/a/c.js"},
      {"/ko/login", "a/..", "/ko/"},
      {"/ko/login", "app.js?v=3#top", "/ko/app.js"},
      {"/ko/login", "?v=3", "/ko/login"},
      {"/ko/login", " \n app.css\t", "/ko/app.css"},
      {"/ko/login", "a\nb.css", "/ko/ab.css"},
      {"/ko/login", "korvi://localhost/a/../b.js", "/b.js"},
      {"/ko/login", "korvi://localhost", "/"},
      // Not among the export's files.
      {"/ko/login", "#top", std::nullopt},
      {"/ko/login", "", std::nullopt},
      {"/ko/login", "  ", std::nullopt},
      {"/ko/login", "https://cdn.example/app.js", std::nullopt},
      {"/ko/login", "HTTP://cdn.example/app.js", std::nullopt},
      {"/ko/login", "//cdn.example/app.js", std::nullopt},
      {"/ko/login", "data:image/png;base64,AAAA", std::nullopt},
      {"/ko/login", "blob:korvi://localhost/1234", std::nullopt},
      {"/ko/login", "korvi://localhost.example/app.js", std::nullopt},
      {"/ko/login", "korvi://localhost:8080/app.js", std::nullopt},
  };
  // The message quotes the reference so that whitespace cases can be read.
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_reference(c.address, c.reference), c.resolved) << c.address << " + \"" << c.reference << "\"";
  }
}

// Candidates split only on a comma that follows an address and its descriptor. A comma inside an
// address, as in a data URL, stays part of it, and a parenthesised descriptor with a comma does
// not split. Empty candidates are skipped, and only the addresses are returned.
TEST(PageReferences, SrcsetGivesEachCandidatesAddress) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a.png 1x, b.png 2x,c.png 3x", {"a.png", "b.png", "c.png"}},
      {"  a.png,  b.png 480w  ", {"a.png", "b.png"}},
      {"a.png,,, b.png", {"a.png", "b.png"}},
      {"a,b.png 2x", {"a,b.png"}},  // a comma inside an address is part of it
      {"data:image/png;base64,AA== 1x, c.png 2x", {"data:image/png;base64,AA==", "c.png"}},
      {"a.png (x, y) 1x, b.png", {"a.png", "b.png"}},
      {"", {}},
      {" , ", {}},
  };
  for (const auto& [srcset, addresses] : cases) EXPECT_EQ(srcset_addresses(srcset), addresses) << srcset;
}

// One small export: a description for the trace, its files by key, and the unreachable rows the
// builder must report, in order.
struct ExportCase {
  std::string what;
  std::map<std::string, std::string> files;
  std::vector<UnreachableReference> unreachable;
};

// The builder over small exports, each holding its own root page when it needs one.
TEST(PageReferences, BuilderNamesEachReferenceThatReachesNoFileFromWhereThePageIsServed) {
  // A root page with no references, for exports that need a root page but should report nothing
  // from it.
  const std::string root_only = "<!DOCTYPE html><p>ROOT</p>";
  // The first case shows the root page checked both from "/" and from the start page address
  // /ko/login. So one relative reference can fail at both with different resolved paths, as
  // logo.png does. A base of "/" makes references resolve from the root. "/", "/manifest",
  // "/docs/" and "/docs/page" all reach files through the lookups the server makes. A folder page
  // is served at its folder address with a slash and, for the start page, also without one. A
  // reference failing at both is reported once.
  const std::vector<ExportCase> cases = {
      {"a root page with relative references, seen from the start page",
       {{"/index.html",
         "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"./app.css\"><script src=\"app.js\"></script>"
         "</head><body><img src=\"logo.png\"></body></html>"},
        {"/app.css", ""},
        {"/app.js", ""}},
       {{"/index.html", "/ko/login", "./app.css", "/ko/app.css"},
        {"/index.html", "/ko/login", "app.js", "/ko/app.js"},
        {"/index.html", "/", "logo.png", "/logo.png"},
        {"/index.html", "/ko/login", "logo.png", "/ko/logo.png"}}},
      {"the same page with <base href=\"/\">",
       {{"/index.html", "<!DOCTYPE html><head><base href=\"/\"><link rel=stylesheet href=\"./app.css\"></head>"},
        {"/app.css", ""}},
       {}},
      {"references that resolve, absolute and relative, by every lookup the server makes",
       {{"/index.html", root_only},
        {"/ko/login/index.html",
         "<link rel=stylesheet href=\"/assets/site.css\"><link rel=stylesheet href=\"../../assets/site.css\">"
         "<link rel=icon href=\"/ko/login/icon.png\"><link rel=manifest href=\"/manifest\">"
         "<link rel=preload href=\"/docs/\" as=fetch><link rel=modulepreload href=\"/docs/page\">"
         "<script src=\"/\"></script><script src=\"/index.html\"></script>"},
        {"/ko/login/icon.png", ""},
        {"/assets/site.css", ""},
        {"/manifest.json", ""},
        {"/manifest", ""},
        {"/docs/index.html", root_only},
        {"/docs/page.html", root_only}},
       {}},
      {"the start page's folder page: its relative references from /ko/login/ and from /ko/login",
       {{"/index.html", root_only},
        {"/ko/login/index.html", "<link rel=\"stylesheet\" href=\"login.css\"><script src=\"/assets/gone.js\"></script>"},
        {"/ko/login/login.css", ""}},
       {{"/ko/login/index.html", "/ko/login", "login.css", "/ko/login.css"},
        {"/ko/login/index.html", "/ko/login/", "/assets/gone.js", "/assets/gone.js"}}},
      {"srcset with several candidates",
       {{"/index.html", "<base href=\"/\"><picture><source srcset=\"a.webp 1x, gone.webp 2x\">"
                        "<img srcset=\"a.png 480w, /img/b.png 800w, c.png 1200w\" src=\"a.png\"></picture>"},
        {"/a.png", ""},
        {"/a.webp", ""},
        {"/img/b.png", ""}},
       {{"/index.html", "/", "gone.webp", "/gone.webp"}, {"/index.html", "/", "c.png", "/c.png"}}},
      {"a query and a fragment are dropped before the lookup",
       {{"/index.html", "<base href=\"/\"><script src=\"app.js?v=3#main\"></script>"
                        "<link rel=stylesheet href=\"gone.css?v=3#x\"><script src=\"?x\"></script>"},
        {"/app.js", ""}},
       {{"/index.html", "/", "gone.css?v=3#x", "/gone.css"}}},
      {"a page in a folder, served at its folder's address",
       {{"/index.html", root_only},
        {"/guide/index.html",
         "<link rel=stylesheet href=\"guide.css\"><script src=\"gone.js\"></script>"
         "<video src=\"intro.mp4\" poster=\"poster.png\"><source src=\"intro.webm\"></video><audio src=\"../a.ogg\">"},
        {"/guide/guide.css", ""},
        {"/guide/intro.mp4", ""},
        {"/guide/intro.webm", ""}},
       {{"/guide/index.html", "/guide/", "gone.js", "/guide/gone.js"},
        {"/guide/index.html", "/guide/", "poster.png", "/guide/poster.png"},
        {"/guide/index.html", "/guide/", "../a.ogg", "/a.ogg"}}},
      {"a page file is served at its own name; the start page's answered by a .html file",
       {{"/index.html", root_only},
        {"/ko/login.html", "<script src=\"login.js\"></script><script src=\"gone.js\"></script>"},
        {"/ko/login.js", ""}},
       {{"/ko/login.html", "/ko/login.html", "gone.js", "/ko/gone.js"}}},
      {"external addresses and fragments are not checked",
       {{"/index.html",
         "<base href=\"/\"><link rel=stylesheet href=\"https://fonts.example/a.css\">"
         "<link rel=icon href=\"//cdn.example/i.png\"><img src=\"data:image/png;base64,AA\">"
         "<img src=\"blob:korvi://localhost/1\"><video src=\"#t\" poster=\"http://x.example/p.png\"></video>"
         "<link rel=\"canonical alternate\" href=\"gone.html\"><a href=\"gone\">link</a>"
         "<svg><script src=\"gone.js\"></script></svg>"}},
       {}},
      {"a base that leaves the origin takes every reference with it",
       {{"/index.html", "<base href=\"https://cdn.example/\"><script src=\"app.js\"></script>"}},
       {}},
      {"each reference once, from the first address where it fails",
       {{"/index.html", "<script src=\"/gone.js\"></script><script src=\"/gone.js\"></script>"}},
       {{"/index.html", "/", "/gone.js", "/gone.js"}}},
  };
  // Each case gets a fresh temporary folder, removed when dir leaves scope at the end of the
  // iteration, so exports never see each other's files. Links with rel canonical or alternate,
  // anchors and scripts under svg are not checked. A base on another origin takes every reference
  // out of the check.
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempExport dir;
    for (const auto& [key, content] : c.files) dir.write(key, content);
    // Builds from the folder with BuildOptions given as {0, 2}; only the unreachable list is
    // checked.
    const BuiltTable table = build_table(dir.root(), {0, 2});
    // ElementsAreArray needs the same rows in the same order, so the builder's report order is
    // part of the check. An empty list means every checked reference reached a file.
    EXPECT_THAT(table.unreachable, ::testing::ElementsAreArray(c.unreachable));
  }
}

}  // namespace
}  // namespace korvi::page_table
