/*
 * Checks glob_match against a table of patterns, each judged twice: once with kPathGlobOptions and
 * once with the default options. It then checks a stricter option set for leading dots, and checks
 * that glob_escape turns a folder name into a pattern that matches only that folder. The table
 * shows that under the path options a '*' stops at '/', while by default it crosses it. Matching
 * is case-sensitive under both.
 */
#include "framework/ipc/glob.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool path_match;     // with the file-path options
  bool default_match;  // with the default options
};

TEST(Glob, PathsAndAddresses) {
  const Case cases[] = {
      {"/home/u/Downloads/*", "/home/u/Downloads/roast.csv", true, true},
      {"/home/u/Downloads/*", "/home/u/Downloads/sub/roast.csv", false, true},
      {"/home/u/Downloads/*", "/home/u/Downloads", false, false},
      {"/home/u/Downloads/*", "/home/u/downloads/roast.csv", false, false},  // another folder here
      {"/home/u/Downloads/*", "/home/u/Downloads/.hidden", true, true},
      {"/home/u/Downloads/*", "/home/u/Desktop/roast.csv", false, false},
      {"/a/**", "/a/b/c/d", true, true},
      {"/a/**", "/a", false, false},
      {"/a/**/z", "/a/z", true, false},
      {"/a/**/z", "/a/b/c/z", true, true},
      {"https://*", "https://example.com/a/b?q=1", false, true},
      {"https://*", "HTTPS://example.com", false, false},
      {"https://*", "ftp://example.com", false, false},
      {"mailto:*", "mailto:a@b.c", true, true},
      {"main", "main", true, true},
      {"main", "Main", false, false},
      {"main", "main2", false, false},
      {"fil?", "file", true, true},
      {"[a-c]x", "bx", true, true},
      {"[!a-c]x", "bx", false, false},
      {"[ab", "[ab", true, true},  // an open class is literal
      {"*", "", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text, kPathGlobOptions), c.path_match) << c.pattern << " ~ " << c.text;
    EXPECT_EQ(glob_match(c.pattern, c.text), c.default_match) << c.pattern << " ~ " << c.text << " (default)";
  }
}

TEST(Glob, LiteralLeadingDotWhenAsked) {
  // With all three flags set, a '*' no longer matches a name's leading dot, which the path options
  // still allow; only a literal '.' in the pattern matches it.
  GlobOptions strict{true, true, true};
  EXPECT_FALSE(glob_match("/d/*", "/d/.hidden", strict));
  EXPECT_TRUE(glob_match("/d/.*", "/d/.hidden", strict));
  EXPECT_TRUE(glob_match("/d/*", "/d/visible", strict));
}

TEST(Glob, EscapedFolderNamesMatchOnlyThemselves) {
  std::string folder = "/home/u/Down[1]*?";
  // The folder name holds '[', ']', '*' and '?'. Escaping them keeps '[1]*?' from acting as a
  // class and wildcards, which would have let 'Down1zz' match.
  std::string pattern = glob_escape(folder) + "/*";
  EXPECT_TRUE(glob_match(pattern, folder + "/x", kPathGlobOptions));
  EXPECT_FALSE(glob_match(pattern, "/home/u/Down1zz/x", kPathGlobOptions));
}

}  // namespace
}  // namespace korvi
