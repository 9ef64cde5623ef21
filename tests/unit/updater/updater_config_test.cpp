/*
 * Checks that read_updater_config returns the endpoints and the public key from an updater
 * section, or throws std::runtime_error with a fixed message for a bad section.
 */
#include "framework/plugins/updater/updater_config.h"

#include <gtest/gtest.h>

namespace korvi::updater {
namespace {

TEST(UpdaterConfig, ReadsTheSection) {
  auto c = read_updater_config(Json{{"endpoints", {"https://a/latest.json", "HTTPS://b/x"}}, {"pubkey", "a2V5"}});
  EXPECT_EQ(c.endpoints, (std::vector<std::string>{"https://a/latest.json", "HTTPS://b/x"}));
  EXPECT_EQ(c.pubkey, "a2V5");
}

TEST(UpdaterConfig, RefusesWhatIsNotTheUpdatersSettings) {
  struct Case {
    Json section;
    std::string error;
  } cases[] = {
      {Json{{"endpoints", {"http://a/latest.json"}}, {"pubkey", "k"}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {Json{{"endpoints", {"https://a/x", "ftp://b/x"}}, {"pubkey", "k"}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {Json{{"endpoints", {"https://"}}, {"pubkey", "k"}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {Json{{"endpoints", {"https://a/x"}}}, "failed to read the updater's configuration: missing field `pubkey`"},
      {Json{{"endpoints", "https://a/x"}, {"pubkey", "k"}},
       "failed to read the updater's configuration: \"endpoints\" must be a list of addresses"},
      {Json(nullptr), "failed to read the updater's configuration: the updater section must be an object with "
                      "\"endpoints\" and \"pubkey\""},
  };
  for (const auto& c : cases) {
    // Every case must throw, and ADD_FAILURE marks one that was accepted.
    try {
      read_updater_config(c.section);
      ADD_FAILURE() << "accepted " << c.section.dump();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.section.dump();
    }
  }
}

}  // namespace
}  // namespace korvi::updater
