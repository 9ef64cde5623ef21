/*
 * Checks Arguments, which reads typed values by key from an invoke body and keeps the first
 * failure. error() then returns it with the key and the command name, or nullopt when every read
 * succeeded.
 */
#include "framework/plugins/updater/update_arguments.h"

#include <gtest/gtest.h>

namespace korvi::updater {
namespace {

TEST(UpdateArguments, ReadsTheOptions) {
  // A channel is referenced by the string "__CHANNEL__:" followed by its id. Headers are a list of
  // name and value pairs.
  Arguments args("download", InvokeBody(Json::parse(
                                 R"({"rid": 3, "onEvent": "__CHANNEL__:17", "headers": [["X-Key", "v"], ["Accept", "*/*"]],
                                     "timeout": 1500, "proxy": null})")));
  EXPECT_EQ(args.rid("rid"), 3u);
  auto channel = args.channel("onEvent", nullptr);
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->id(), 17u);
  EXPECT_EQ(args.headers("headers"), (HeaderList{{"X-Key", "v"}, {"Accept", "*/*"}}));
  EXPECT_EQ(args.timeout("timeout"), 1500u);
  // An explicit null and an absent key both read as nullopt.
  EXPECT_EQ(args.optional_string("proxy"), std::nullopt);
  EXPECT_EQ(args.optional_bool("allowDowngrades"), std::nullopt);
  EXPECT_EQ(args.error(), std::nullopt);
}

// The error names the first failing key. With "rid" wrong and "onEvent" wrong as well, only rid is
// reported. A body that is not an object reads as a missing rid. A header value holding CR LF is
// refused, and the pair is echoed as JSON.
TEST(UpdateArguments, NamesTheFirstFailingArgument) {
  struct Case {
    const char* body;
    std::string error;
  } cases[] = {
      {R"({})", "invalid args `rid` for command `download_and_install`: command download_and_install missing "
                "required key rid"},
      {R"([1])", "invalid args `rid` for command `download_and_install`: command download_and_install missing "
                 "required key rid"},
      {R"({"rid": "1", "onEvent": 5})",
       "invalid args `rid` for command `download_and_install`: invalid type: string \"1\", expected u32"},
      {R"({"rid": -1})", "invalid args `rid` for command `download_and_install`: invalid value: integer `-1`, expected u32"},
      {R"({"rid": 1, "onEvent": "__CHANNEL__:x"})",
       "invalid args `onEvent` for command `download_and_install`: invalid type: string \"__CHANNEL__:x\", expected a "
       "channel reference"},
      {R"({"rid": 1, "onEvent": "__CHANNEL__:2", "headers": {"a": "b"}})",
       "invalid args `headers` for command `download_and_install`: invalid type: map, expected a sequence of [name, "
       "value] pairs"},
      {R"({"rid": 1, "onEvent": "__CHANNEL__:2", "headers": [["X", "a\r\nHost: evil"]]})",
       "invalid args `headers` for command `download_and_install`: invalid HTTP header [\"X\",\"a\\r\\nHost: evil\"]"},
      {R"({"rid": 1, "onEvent": "__CHANNEL__:2", "timeout": 1.5})",
       "invalid args `timeout` for command `download_and_install`: invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : cases) {
    Arguments args("download_and_install", InvokeBody(Json::parse(c.body)));
    // The reads run in a fixed order and go on after a failure, so the recorded error depends on
    // this order.
    args.rid("rid");
    args.channel("onEvent", nullptr);
    args.headers("headers");
    args.timeout("timeout");
    EXPECT_EQ(args.error().value_or("accepted"), c.error) << c.body;
  }
}

}  // namespace
}  // namespace korvi::updater
