#include <gtest/gtest.h>

#include "framework/framework_scripts.h"
#include "framework/json.h"
#include "main/run_key.h"

namespace korvi {
namespace {

// The value a filled placeholder holds, read back as the JSON literal it must be.
std::string literal_after(const std::string& script, const std::string& prefix) {
  auto at = script.find(prefix);
  EXPECT_NE(at, std::string::npos) << prefix;
  auto start = at + prefix.size();
  auto end = script.find(";\n", start);
  return Json::parse(script.substr(start, end - start)).get<std::string>();
}

TEST(CommandScript, FillsItsFourValuesAsJsonText) {
  // A key holding every Z85 character, the ones that mean something to a script included.
  const std::string key(kZ85Alphabet);
  std::string script = fill_command_script(command_script_template(), message_encoding_function(), "linux",
                                           kFetchChannelDataCommand, key);
  for (const char* placeholder : {"__KORVI_ENCODE_FN__", "__KORVI_OS_NAME__", "__KORVI_FETCH_CHANNEL_CMD__",
                                  "__KORVI_INVOKE_KEY__"}) {
    EXPECT_EQ(script.find(placeholder), std::string::npos) << placeholder;
  }
  EXPECT_EQ(literal_after(script, "var invokeKey = "), key);
  EXPECT_EQ(literal_after(script, "var osName = "), "linux");
  EXPECT_EQ(literal_after(script, "var fetchChannelDataCommand = "), std::string(kFetchChannelDataCommand));
  EXPECT_NE(script.find("var encodeMessage = function (message)"), std::string::npos);
}

TEST(CommandScript, SubstitutionIsPlainText) {
  // A "$&" in a value is no replacement pattern; the value lands as written.
  std::string script = fill_command_script("k=__KORVI_INVOKE_KEY__;", "", "", "", "$&$1");
  EXPECT_EQ(script, "k=\"$&$1\";");
}

}  // namespace
}  // namespace korvi
