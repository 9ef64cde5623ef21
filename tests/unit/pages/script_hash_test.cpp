// The builder's script hashes against the same hash made by other tools (openssl, base64).
#include "script_hash.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "export_fixture.h"

namespace korvi {
namespace {

// "'sha256-" + base64(sha256(bytes)) + "'", computed by openssl and base64 on a file.
std::string independent_hash(const std::string& bytes) {
  testing::TempExport dir;
  dir.write("/script", bytes);
  const std::string command = "openssl dgst -sha256 -binary '" + (dir.root() / "script").string() + "' | base64 -w0";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "popen failed";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  pclose(pipe);
  return "'sha256-" + out + "'";
}

TEST(ScriptHash, MatchesOpensslWithCrLfTurnedIntoLf) {
  struct Case {
    std::string text;
    std::string hashed_as;  // the bytes a browser hashes
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"console.log(1)\n", "console.log(1)\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n\r", "a\rb\n\r"},  // a lone CR is not a CR LF pair
      {"\r\r\n\n", "\r\n\n"},
      {"한국어 \xF0\x9F\x98\x80", "한국어 \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page_table::csp_sha256(c.text), independent_hash(c.hashed_as));
  }
}

}  // namespace
}  // namespace korvi
