#include "main/pages/request_path.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

TEST(RequestPath, TakesTheTextAfterTheOriginUpToQueryOrFragment) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"korvi://localhost", ""},
      {"korvi://localhost/", "/"},
      {"korvi://localhost?x=1", ""},
      {"korvi://localhost/ko/login?next=/a#b", "/ko/login"},
      {"korvi://localhost/a#b?c", "/a"},
      {"korvi://localhost.evil/ko", ""},
      {"korvi://localhost:1/ko", ""},
      {"ipc://localhost/ko", ""},
      {"", ""},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

TEST(RequestPath, LookupNameDecodesAndDropsOneSlash) {
  // Only an empty path or a lone slash gives index.html; "//" loses one slash at each end and
  // stays empty. Escapes are decoded last, bad ones are kept as written, and bytes that are not
  // UTF-8 become U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "index.html"},
      {"/", "index.html"},
      {"//", ""},
      {"/ko/login/", "ko/login"},
      {"/ko/login//", "ko/login/"},
      {"/%24d%24locale", "$d$locale"},
      {"/%2f", "/"},  // decoded after the trailing "/" was looked at
      {"/a%2", "a%2"},
      {"/a%zz%", "a%zz%"},
      {"/%E3%85%8B", "\xE3\x85\x8B"},
      {"/%ff", "\xEF\xBF\xBD"},
      {"/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/a%00b", std::string("a\0b", 3)},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(lookup_name(path), name) << path;
}

TEST(RequestPath, AssetKeyNormalisesSeparators) {
  // Backslashes count as slashes, and repeated separators, "." segments and a trailing separator
  // vanish, while ".." is kept as a segment.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"},
      {"/", "/"},
      {"index.html", "/index.html"},
      {"ko/roasting", "/ko/roasting"},
      {"ko//roasting/", "/ko/roasting"},
      {"ko/./roasting", "/ko/roasting"},
      {"ko\\roasting", "/ko/roasting"},
      {"\\\\ko\\\\.\\roasting\\", "/ko/roasting"},
      {"ko/../etc", "/ko/../etc"},
      {"..", "/.."},
      {"./.", "/"},
      {"ko/roasting/..html", "/ko/roasting/..html"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(asset_key(name), key) << name;
}

}  // namespace
}  // namespace korvi
