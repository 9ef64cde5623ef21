/*
 * Sends each path command to the path plugin of an app given no extra plugins and parses the reply
 * body as JSON, so strings, booleans and error texts are all compared as JSON values.
 */
#include <gtest/gtest.h>

#include "framework/json.h"
#include "road/fake_host.h"

namespace korvi {
namespace {

TEST(PathPlugin, PathOperations) {
  auto view = std::make_shared<testing::FakeWebview>("main", "main");
  auto app = testing::make_road_app({view}, {});
  struct Case {
    const char* command;
    Json args;
    Json answer;
  };
  // join restarts at a later absolute part and folds "..", normalize drops a trailing slash but
  // keeps a leading ".." it cannot climb past, and extname returns "gz" without its dot; failures
  // such as the root having no parent come back as plain strings.
  const std::vector<Case> cases = {
      {"join", {{"paths", {"/a", "b/../c", "d.txt"}}}, "/a/c/d.txt"},
      {"join", {{"paths", {"a", "/abs", "x"}}}, "/abs/x"},
      {"normalize", {{"path", "/a/./b//../c/"}}, "/a/c"},
      {"normalize", {{"path", "../x/.."}}, ".."},
      {"dirname", {{"path", "/a/b.csv"}}, "/a"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "/"}}, "Couldn't get the parent directory"},
      {"basename", {{"path", "/a/roast.csv"}}, "roast.csv"},
      {"basename", {{"path", "/a/roast.csv"}, {"ext", ".csv"}}, "roast"},
      {"extname", {{"path", "/a/roast.tar.gz"}}, "gz"},
      {"extname", {{"path", "/a/.profile"}}, "Couldn't get the extension of the file"},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x"}}, false},
      {"resolve", {{"paths", {"/srv", "..", "opt"}}}, "/opt"},
      {"resolve_directory", {{"directory", 99}}, "unknown path"},
  };
  for (const auto& c : cases) {
    auto answer = testing::send(*app, view, testing::command_request(std::string("plugin%3Apath%7C") + c.command, c.args.dump()));
    EXPECT_EQ(Json::parse(answer->body()), c.answer) << c.command << " " << c.args.dump();
  }
}

}  // namespace
}  // namespace korvi
