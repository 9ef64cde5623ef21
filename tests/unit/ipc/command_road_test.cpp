#include "framework/ipc/command_road.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/ipc/capabilities.h"
#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/fs/fs_plugin.h"
#include "framework/plugins/opener/opener_plugin.h"
#include "framework/plugins/process/process_plugin.h"
#include "road/fake_host.h"

namespace korvi {
namespace {

using testing::Answer;
using testing::command_request;
using testing::FakeBackend;
using testing::FakeWebview;
using testing::kTestKey;
using ::testing::HasSubstr;
using ::testing::Not;

// The own commands of this fixture: "ping" answers its payload, "bytes" its raw body.
bool own_commands(App&, InvokeRequest& request) {
  if (request.cmd == "ping" || request.cmd == "list_serial_ports") {
    respond_to_page(request, InvokeResponse::success(std::get<Json>(request.body)));
    return true;
  }
  if (request.cmd == "bytes") {
    respond_to_page(request, InvokeResponse::raw(std::get<Bytes>(request.body)));
    return true;
  }
  return false;
}

class RoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main_ = std::make_shared<FakeWebview>("main", "main");
    other_ = std::make_shared<FakeWebview>("other", "other");
    AppBuilder builder;
    builder.invoke_key(kTestKey).invoke_handler(own_commands);
    builder.plugin(make_process_plugin()).plugin(make_opener_plugin()).plugin(make_dialog_plugin()).plugin(make_fs_plugin());
    builder.backend(std::make_unique<FakeBackend>(std::vector<std::shared_ptr<Webview>>{main_, other_}));
    Context context;
    context.capabilities = std::make_shared<const CapabilitySet>(resolve_capability_set());
    app_ = builder.build(std::move(context));
  }

  std::shared_ptr<Answer> send(HttpRequest request, std::shared_ptr<Webview> caller = nullptr) {
    return testing::send(*app_, caller ? caller : main_, std::move(request));
  }

  static HttpRequest with_header(HttpRequest r, const std::string& name, std::optional<std::string> value) {
    std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
    if (value) r.headers.emplace_back(name, *value);
    return r;
  }

  std::shared_ptr<FakeWebview> main_;
  std::shared_ptr<FakeWebview> other_;
  std::unique_ptr<App> app_;
};

// Every malformed request gets its 500 text and the two Access-Control headers.
TEST_F(RoadTest, MalformedRequestsGetTheirTexts) {
  struct Case {
    const char* what;
    const char* header;
    std::optional<std::string> value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"content type not a media type", "Content-Type", "json", "unknown content type"},
      {"key header missing", "Korvi-Invoke-Key", std::nullopt, "missing Korvi-Invoke-Key header"},
      {"key header not text", "Korvi-Invoke-Key", "k\x01y", "Korvi invoke key header value must be a string"},
      {"origin missing", "Origin", std::nullopt, "missing Origin header"},
      {"origin not text", "Origin", "korvi://l\xC3\xA4", "Origin header value must be a string"},
      {"origin not a url", "Origin", "null", "Origin header is not a valid URL"},
      {"origin without host", "Origin", "https://", "Origin header is not a valid URL"},
      {"callback missing", "Korvi-Callback", std::nullopt, "missing Korvi-Callback header"},
      {"callback not text", "Korvi-Callback", "1\x7F", "Korvi callback header value must be a string"},
      {"callback not a number", "Korvi-Callback", "12a", "Korvi callback header value must be a numeric string"},
      {"callback negative", "Korvi-Callback", "-1", "Korvi callback header value must be a numeric string"},
      {"error missing", "Korvi-Error", std::nullopt, "missing Korvi-Error header"},
      {"error not text", "Korvi-Error", "\x1b", "Korvi error header value must be a string"},
      {"error not a number", "Korvi-Error", "", "Korvi error header value must be a numeric string"},
      {"unknown media type", "Content-Type", "text/plain; charset=utf-8", "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    auto answer = send(with_header(command_request("ping"), c.header, c.value));
    ASSERT_TRUE(answer->response) << c.what;
    EXPECT_EQ(answer->response->status, 500) << c.what;
    EXPECT_EQ(answer->body(), c.text) << c.what;
    EXPECT_EQ(answer->header("Content-Type"), "text/plain") << c.what;
    EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "*") << c.what;
    EXPECT_EQ(answer->header("Access-Control-Expose-Headers"), "Korvi-Response") << c.what;
    EXPECT_EQ(answer->header("Korvi-Response"), "") << c.what;
  }
  // The next request is handled as if nothing had happened.
  auto ok = send(command_request("ping", R"({"a":1})"));
  EXPECT_EQ(ok->body(), R"({"a":1})");
}

TEST_F(RoadTest, MethodsAndAMissingWebview) {
  auto get = command_request("ping");
  get.method = "GET";
  auto answer = send(get);
  EXPECT_EQ(answer->response->status, 405);
  EXPECT_EQ(answer->body(), "only POST and OPTIONS are allowed");

  auto options = command_request("ping");
  options.method = "OPTIONS";
  answer = send(options);
  EXPECT_EQ(answer->response->status, 200);
  EXPECT_EQ(answer->body(), "");
  EXPECT_EQ(answer->header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "*");

  auto gone = testing::send(*app_, nullptr, command_request("ping"));
  EXPECT_EQ(gone->response->status, 500);
  EXPECT_EQ(gone->body(), "failed to acquire webview reference");
}

TEST_F(RoadTest, ABodyThatIsNotJsonGetsTheReadersText) {
  auto answer = send(command_request("ping", "{oops"));
  EXPECT_EQ(answer->response->status, 500);
  EXPECT_THAT(answer->body(), HasSubstr("parse error at line 1, column 2"));
  EXPECT_THAT(answer->body(), Not(HasSubstr("json.exception")));
}

TEST_F(RoadTest, AnswersCarryTheirKindAndType) {
  auto json = send(command_request("ping", ""));  // an empty JSON body is an empty object
  EXPECT_EQ(json->response->status, 200);
  EXPECT_EQ(json->header("Korvi-Response"), "ok");
  EXPECT_EQ(json->header("Content-Type"), "application/json");
  EXPECT_EQ(json->body(), "{}");
  EXPECT_EQ(json->header("Access-Control-Expose-Headers"), "Korvi-Response");

  auto raw = send(command_request("bytes", std::string("\x00\xff\x01", 3), "application/octet-stream"));
  EXPECT_EQ(raw->header("Korvi-Response"), "ok");
  EXPECT_EQ(raw->header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw->body(), std::string("\x00\xff\x01", 3));

  // No content type at all counts as raw bytes.
  auto untyped = send(with_header(command_request("bytes", "abc"), "Content-Type", std::nullopt));
  EXPECT_EQ(untyped->body(), "abc");

  auto error = send(command_request("nothing"));
  EXPECT_EQ(error->response->status, 200);
  EXPECT_EQ(error->header("Korvi-Response"), "error");
  EXPECT_EQ(error->header("Content-Type"), "application/json");
  EXPECT_EQ(error->body(), "\"Command nothing not found\"");
}

TEST_F(RoadTest, AWrongKeyIsNeverAnsweredNorShown) {
  ::testing::internal::CaptureStderr();
  auto answer = send(with_header(command_request("ping"), "Korvi-Invoke-Key", "not-the-key"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer->count, 0);
  EXPECT_THAT(err, HasSubstr("not-the-key"));
  EXPECT_THAT(err, Not(HasSubstr(kTestKey)));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// Access: own commands from the own pages only; plugin commands only with their grant.
TEST_F(RoadTest, AccessDecisions) {
  struct Case {
    const char* encoded_key;
    const char* origin;
    bool other_window;
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"list_serial_ports", "korvi://localhost", false, "{}"},
      {"list_serial_ports", "https://example.com", false, "\"Command list_serial_ports not allowed by ACL\""},
      // Another local server, or the pages' scheme on another port, is not the own pages.
      {"list_serial_ports", "http://localhost:8080", false, "\"Command list_serial_ports not allowed by ACL\""},
      {"list_serial_ports", "korvi://localhost:1", false, "\"Command list_serial_ports not allowed by ACL\""},
      {"list_serial_ports", "file:///home/u/page.html", false, "\"Command list_serial_ports not allowed by ACL\""},
      {"plugin%3Adialog%7Cconfirm", "korvi://localhost", false, "\"Command plugin:dialog|confirm not allowed by ACL\""},
      {"plugin%3Ashell%7Copen", "korvi://localhost", false, "\"Command plugin:shell|open not allowed by ACL\""},
      {"plugin%3Afs%7Cscope-app-index", "korvi://localhost", false, "\"Command scope-app-index not found\""},
      {"plugin%3Afs%7Cscope-app-recursive", "korvi://localhost", false, "\"Command scope-app-recursive not found\""},
      {"plugin%3Afs", "korvi://localhost", false, "\"Command plugin:fs not allowed by ACL\""},
      {"plugin%3Anowhere%7Cx", "korvi://localhost", false, "\"Command plugin:nowhere|x not allowed by ACL\""},
      {"plugin%3Afs%7Cexists", "korvi://localhost", true, "\"Command plugin:fs|exists not allowed by ACL\""},
      {"", "korvi://localhost", false, "\"Command  not found\""},
      {"ping%7Cx", "korvi://localhost", false, "\"Command ping|x not found\""},
  };
  for (const auto& c : cases) {
    auto answer = send(with_header(command_request(c.encoded_key), "Origin", c.origin), c.other_window ? other_ : main_);
    EXPECT_EQ(answer->body(), c.answer) << c.encoded_key << " from " << c.origin;
  }
}

// Every granted plugin command: refused from a remote origin and from another window.
TEST_F(RoadTest, EveryGrantIsForTheOwnPagesOfMainOnly) {
  auto set = resolve_capability_set();
  for (const auto& [key, grants] : set.allowed) {
    std::string refused = "\"Command " + key + " not allowed by ACL\"";
    auto remote = send(with_header(command_request(key), "Origin", "https://korvi.example"));
    EXPECT_EQ(remote->body(), refused) << key;
    auto elsewhere = send(command_request(key), other_);
    EXPECT_EQ(elsewhere->body(), refused) << key;
  }
}

TEST_F(RoadTest, TheFallbackMessageRunsThePagesCallback) {
  Json message = {{"cmd", "ping"}, {"callback", 11}, {"error", 12}, {"payload", {{"b", 2}}}, {"invokeKey", kTestKey}};
  handle_command_message(*app_, main_, message.dump());
  message["cmd"] = "nothing";
  handle_command_message(*app_, main_, message.dump());
  message["invokeKey"] = "wrong";
  ::testing::internal::CaptureStderr();
  handle_command_message(*app_, main_, message.dump());
  handle_command_message(*app_, main_, "not json");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, Not(HasSubstr(kTestKey)));
  EXPECT_THAT(main_->scripts(),
              ::testing::ElementsAre("window.__KORVI_INTERNALS__.runCallback(11, {\"b\":2})",
                                     "window.__KORVI_INTERNALS__.runCallback(12, \"Command nothing not found\")"));
}

}  // namespace
}  // namespace korvi
