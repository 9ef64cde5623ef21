/*
 * Drives the command channel end to end through a fake host. The app holds two fake webviews, main
 * and other, four plugins, and own_commands for its own commands. send() delivers a built HTTP
 * request as if a webview had made it. handle_command_message() delivers the same request as a
 * JSON message through the fallback transport, which answers by running a script in the page. The
 * tests cover malformed requests, methods, body types, the invoke key, access control for both
 * origins, development builds and the message transport's refusals.
 */
#include "framework/ipc/command_road.h"

#include <cctype>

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
using testing::FakeWebview;
using testing::kTestKey;
using ::testing::HasSubstr;
using ::testing::Not;

// The own commands of this fixture: "ping" answers its payload, "bytes" its raw body.
bool own_commands(App&, InvokeRequest& request) {
  // list_serial_ports echoes its payload like ping. It serves as an own command in the access
  // tests, where an allowed call answers "{}".
  if (request.cmd == "ping" || request.cmd == "list_serial_ports") {
    respond_to_page(request, InvokeResponse::success(std::get<Json>(request.body)));
    return true;
  }
  if (request.cmd == "bytes") {
    // Echoes the raw body, so byte-for-byte delivery of binary bodies can be checked.
    respond_to_page(request, InvokeResponse::raw(std::get<Bytes>(request.body)));
    return true;
  }
  // Returning false leaves the command unhandled, which produces the "Command ... not found" error
  // answer seen in the tests.
  return false;
}

class RoadTest : public ::testing::Test {
 protected:
  // The grants name only the window "main", so other serves as the caller that every grant
  // refuses.
  void SetUp() override {
    main_ = std::make_shared<FakeWebview>("main", "main");
    other_ = std::make_shared<FakeWebview>("other", "other");
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_process_plugin());
    plugins.push_back(make_opener_plugin());
    plugins.push_back(make_dialog_plugin());
    plugins.push_back(make_fs_plugin());
    app_ = testing::make_road_app({main_, other_}, std::move(plugins), own_commands);
  }

  // Requests come from main unless another caller is given.
  std::shared_ptr<Answer> send(HttpRequest request, std::shared_ptr<Webview> caller = nullptr) {
    return testing::send(*app_, caller ? caller : main_, std::move(request));
  }

  // Removes every header with that name, then adds the value if one is given. Passing nullopt
  // leaves the header missing. For example, with_header(r, "Origin", "null") replaces the Origin
  // header.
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
    // Each malformed request gets an answer with status 500, in plain text, carrying both
    // Access-Control headers but no Korvi-Response kind.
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
  // A well-formed request right after the failures is answered normally, so the failures left no
  // state behind.
  EXPECT_EQ(ok->body(), R"({"a":1})");
}

TEST_F(RoadTest, MethodsAndAMissingWebview) {
  auto get = command_request("ping");
  get.method = "GET";
  auto answer = send(get);
  // GET is refused with 405, while OPTIONS is answered as a preflight with an empty body and
  // permissive headers.
  EXPECT_EQ(answer->response->status, 405);
  EXPECT_EQ(answer->body(), "only POST and OPTIONS are allowed");

  auto options = command_request("ping");
  options.method = "OPTIONS";
  answer = send(options);
  EXPECT_EQ(answer->response->status, 200);
  EXPECT_EQ(answer->body(), "");
  EXPECT_EQ(answer->header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "*");

  // A request whose caller webview is gone is answered with 500, not handled.
  auto gone = testing::send(*app_, nullptr, command_request("ping"));
  EXPECT_EQ(gone->response->status, 500);
  EXPECT_EQ(gone->body(), "failed to acquire webview reference");
}

TEST_F(RoadTest, ABodyThatIsNotJsonGetsTheReadersText) {
  auto answer = send(command_request("ping", "{oops"));
  EXPECT_EQ(answer->response->status, 500);
  // The body carries the JSON reader's message, with the library's exception-type prefix removed.
  EXPECT_THAT(answer->body(), HasSubstr("parse error at line 1, column 2"));
  EXPECT_THAT(answer->body(), Not(HasSubstr("json.exception")));

  // A number too large for any type is the reader's error too, not a fault of the host.
  auto huge = send(command_request("ping", R"({"timeoutMs": 1e400})"));
  EXPECT_EQ(huge->response->status, 500);
  EXPECT_THAT(huge->body(), HasSubstr("number overflow"));
}

TEST_F(RoadTest, AnswersCarryTheirKindAndType) {
  // An empty JSON body is treated as an empty object, so ping echoes "{}".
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

  // An unknown command still gets status 200. The failure is marked by Korvi-Response "error" and
  // a JSON string body.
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
  // count 0 means no answer was sent at all. Exactly one line goes to stderr, and it shows the
  // sent value but never the real key.
  EXPECT_EQ(answer->count, 0);
  EXPECT_THAT(err, HasSubstr("not-the-key"));
  EXPECT_THAT(err, Not(HasSubstr(kTestKey)));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);

  // A value that holds the real key, or runs long, still shows none of it.
  for (std::string sent : {std::string("x") + kTestKey + "x", std::string(300, 'a') + kTestKey}) {
    ::testing::internal::CaptureStderr();
    auto again = send(with_header(command_request("ping"), "Korvi-Invoke-Key", sent));
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(again->count, 0);
    // Even when the sent value contains the real key, or is long enough to be cut, none of the
    // key's first eight bytes reach the log.
    EXPECT_THAT(err, Not(HasSubstr(std::string(kTestKey).substr(0, 8))));
  }
}

// Keys of the real key's length that differ in one place only, and keys that are the real key
// cut short or run on: the comparison looks at every byte and at the length, on both transports.
TEST_F(RoadTest, AWrongKeyIsNeverAnsweredOnEitherTransport) {
  const std::string key = kTestKey;
  // The empty key, the first half of the key, and the key with one byte added.
  std::vector<std::string> wrong = {"", key.substr(0, key.size() / 2), key + "x"};
  for (std::size_t at : {std::size_t{0}, key.size() / 2, key.size() - 1}) {
    std::string k = key;
    // Replaces the byte at the first, middle and last position with a different letter, giving
    // three keys of the right length that differ in one place.
    k[at] = k[at] == 'A' ? 'B' : 'A';
    wrong.push_back(k);
  }
  wrong.push_back(std::string(key.size(), 'k'));
  std::string upper = key;  // keys are compared byte for byte: letter case counts
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  wrong.push_back(upper);
  for (const auto& k : wrong) {
    ::testing::internal::CaptureStderr();
    auto answer = send(with_header(command_request("ping"), "Korvi-Invoke-Key", k));
    // The same wrong key is also sent through the message transport, so both paths are checked
    // against each key.
    Json message = {{"cmd", "ping"}, {"callback", 1}, {"error", 2}, {"invokeKey", k}};
    handle_command_message(*app_, main_, message.dump());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer->count, 0) << k;
    // Two log lines per key, one for each transport.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << k;
  }
  // No wrong key made either transport run a script in the page.
  EXPECT_THAT(main_->scripts(), ::testing::IsEmpty());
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
    // The other_window case sends a granted fs command from other and is refused because its grant
    // names main.
    auto answer = send(with_header(command_request(c.encoded_key), "Origin", c.origin), c.other_window ? other_ : main_);
    EXPECT_EQ(answer->body(), c.answer) << c.encoded_key << " from " << c.origin;
  }
}

// A development build: the development server's origin, exactly, is the own pages; the
// embedded pages' origin and every other local server are not. An https: server is taken as
// given (an http: one must have a listening socket of this user, which the end-to-end tests
// give it).
TEST(DevelopmentRoad, TheDevelopmentServersOriginIsTheOwnPages) {
  auto page = std::make_shared<FakeWebview>("main", "main", "https://localhost:3000/ko/login");
  auto app = testing::make_road_app({page}, {}, own_commands, [](Context& c) {
    c.development = true;
    // The host is written with mixed case and a trailing slash. The pages' origin checked below is
    // lowercased and has no path.
    c.config.build.dev_url = "https://LocalHost:3000/";
  });
  EXPECT_EQ(app->pages_origin(), "https://localhost:3000");
  // Page addresses are built on the development server instead of the embedded pages.
  EXPECT_EQ(app->page_address("/ko/login"), "https://localhost:3000/ko/login");
  struct Case {
    const char* encoded_key;
    const char* origin;
    const char* answer;
  };
  // Only the exact development origin counts as the own pages. The embedded origin, another port,
  // another host spelling of the loopback, and http instead of https are all refused.
  const std::vector<Case> cases = {
      {"list_serial_ports", "https://localhost:3000", "{}"},
      {"plugin%3Aapp%7Cname", "https://localhost:3000", "\"Korvi Log\""},
      {"list_serial_ports", "korvi://localhost", "\"Command list_serial_ports not allowed by ACL\""},
      {"plugin%3Aapp%7Cname", "korvi://localhost", "\"Command plugin:app|name not allowed by ACL\""},
      {"list_serial_ports", "https://localhost:3001", "\"Command list_serial_ports not allowed by ACL\""},
      {"list_serial_ports", "https://127.0.0.1:3000", "\"Command list_serial_ports not allowed by ACL\""},
      {"list_serial_ports", "http://localhost:3000", "\"Command list_serial_ports not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    HttpRequest request = command_request(c.encoded_key);
    std::erase_if(request.headers, [](const auto& h) { return h.first == "Origin"; });
    request.headers.emplace_back("Origin", c.origin);
    auto answer = testing::send(*app, page, std::move(request));
    EXPECT_EQ(answer->body(), c.answer) << c.encoded_key << " from " << c.origin;
  }
  // The message channel answers while the window shows the server's page, and only into it.
  Json message = {{"cmd", "plugin:app|name"}, {"callback", 7}, {"error", 8}, {"invokeKey", kTestKey}};
  handle_command_message(*app, page, message.dump());
  ASSERT_EQ(page->scripts().size(), 1u);
  // The script runs the callback only if the page still shows the development origin when it
  // executes.
  EXPECT_EQ(page->scripts()[0],
            "if (location.origin === \"https://localhost:3000\") window.__KORVI_INTERNALS__.runCallback(7, \"Korvi Log\")");
  // A webview with no page address given shows the embedded pages, which in a development build
  // are not the own pages. The message is logged and no script runs.
  auto embedded = std::make_shared<FakeWebview>("main", "main");
  ::testing::internal::CaptureStderr();
  handle_command_message(*app, embedded, message.dump());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("the window shows \"korvi://localhost\""));
  EXPECT_THAT(embedded->scripts(), ::testing::IsEmpty());
}

TEST(DevelopmentRoad, AnAddressThatIsNoServerStopsTheBuild) {
  try {
    // An address without a scheme stops the build with BuildError. The test fails if the app is
    // built.
    testing::make_road_app({}, {}, {}, [](Context& c) {
      c.development = true;
      c.config.build.dev_url = "localhost:3000";
    });
    FAIL() << "built with a development server address that is none";
  } catch (const BuildError& e) {
    EXPECT_STREQ(e.what(), "the development server address \"localhost:3000\" is not of the form http://host[:port]/ (or https://)");
  }
  // Outside a development build the address is not read at all.
  auto app = testing::make_road_app({}, {}, {}, [](Context& c) { c.config.build.dev_url = "localhost:3000"; });
  EXPECT_EQ(app->pages_origin(), "korvi://localhost");
}

// Every granted plugin command: refused from a remote origin and from another window.
TEST_F(RoadTest, EveryGrantIsForTheOwnPagesOfMainOnly) {
  auto set = resolve_capability_set();
  // Every granted key is refused both from a remote origin on main and from the own origin on
  // other, which shows that each grant needs both.
  for (const auto& [key, grants] : set.allowed) {
    std::string refused = "\"Command " + key + " not allowed by ACL\"";
    auto remote = send(with_header(command_request(key), "Origin", "https://korvi.example"));
    EXPECT_EQ(remote->body(), refused) << key;
    auto elsewhere = send(command_request(key), other_);
    EXPECT_EQ(elsewhere->body(), refused) << key;
  }
}

// From the own page of "main", every granted command reaches a plugin that offers it. (The
// dialogs need a display, restart replaces the process and the updater is its own plugin.)
TEST_F(RoadTest, EveryGrantedCommandIsOffered) {
  auto set = resolve_capability_set();
  for (const auto& [key, grants] : set.allowed) {
    // These keys are skipped for the reasons given above.
    if (key.starts_with("plugin:dialog|") || key.starts_with("plugin:updater|") || key == "plugin:process|restart") {
      continue;
    }
    // The payload names the main window, for the commands that take a label.
    auto answer = send(command_request(key, R"({"label":"main"})"));
    // Each request gets exactly one answer with status 200, whether the command succeeds or fails.
    EXPECT_EQ(answer->count, 1) << key;
    EXPECT_EQ(answer->response->status, 200) << key;
    // Only the scope-app-* keys, which are permission names rather than commands, may end in "not
    // found". Any other key that does shows a grant no plugin offers.
    bool permission_name = key.find("|scope-app-") != std::string::npos;
    EXPECT_EQ(answer->body().ends_with(" not found\""), permission_name) << key << ": " << answer->body();
  }
}

std::string callback_script(int id, const std::string& value) {
  return "if (location.origin === \"korvi://localhost\") window.__KORVI_INTERNALS__.runCallback(" +
         std::to_string(id) + ", " + value + ")";
}

// The fallback transport: the payload reaches the command as the page sent it, and the answer
// runs the page's callback.
TEST_F(RoadTest, TheFallbackMessageRunsThePagesCallback) {
  struct Case {
    const char* what;
    Json message;
    std::string script;
  };
  auto request = [](const char* cmd, std::uint32_t callback) {
    // The error callback id is always the success id plus one, so the "an error" case expects
    // callback 51 for request 50.
    return Json{{"cmd", cmd}, {"callback", callback}, {"error", callback + 1}, {"invokeKey", kTestKey}};
  };
  auto with = [](Json m, const char* field, Json value) {
    m[field] = std::move(value);
    return m;
  };
  // A missing payload arrives as {}, while an explicit null stays null. Raw bytes travel as an
  // array of byte values, and the answer rebuilds them into a buffer in the page.
  const std::vector<Case> cases = {
      {"a JSON payload", with(request("ping", 10), "payload", {{"b", 2}}), callback_script(10, R"({"b":2})")},
      {"a null payload", with(request("ping", 20), "payload", nullptr), callback_script(20, "null")},
      {"no payload", request("ping", 30), callback_script(30, "{}")},
      {"raw bytes", with(with(request("bytes", 40), "contentType", "application/octet-stream"), "payload", {0, 255, 7}),
       callback_script(40, "new Uint8Array([0,255,7]).buffer")},
      {"an error", request("nothing", 50), callback_script(51, R"("Command nothing not found")")},
      {"a plugin command", request("plugin:app|name", 60), callback_script(60, R"("Korvi Log")")},
  };
  for (const auto& c : cases) {
    std::size_t before = main_->scripts().size();
    handle_command_message(*app_, main_, c.message.dump());
    // Each message adds exactly one script to main.
    ASSERT_EQ(main_->scripts().size(), before + 1) << c.what;
    EXPECT_EQ(main_->scripts().back(), c.script) << c.what;
  }
}

// Messages that run nothing: malformed ones, a wrong key, a window that shows another site, and
// a request that already arrived over HTTP (its page lost the answer and sent it again).
TEST_F(RoadTest, MessagesThatRunNothing) {
  Json good = {{"cmd", "ping"}, {"callback", 1234}, {"error", 5678}, {"invokeKey", kTestKey}};
  auto with = [&](const char* field, Json value) {
    Json m = good;
    m[field] = std::move(value);
    return m.dump();
  };
  auto without = [&](const char* field) {
    Json m = good;
    m.erase(field);
    return m.dump();
  };
  // A webview that shows a foreign site in the main window.
  auto remote = std::make_shared<FakeWebview>("main", "main", "https://example.com/");
  // Sends the good request over HTTP first, so the identical good message later in the list is a
  // repeat.
  send(command_request("ping"));  // callback 1234, error 5678
  struct Case {
    const char* what;
    std::string message;
    std::shared_ptr<FakeWebview> from;
    const char* line;
  };
  // Every case except the last changes one field or the sender, so only the last one is the exact
  // repeat of the HTTP request. The remote case changes its callback to 1 so it is not treated as
  // a repeat.
  const std::vector<Case> cases = {
      {"not JSON", "not json", main_, "not a command request"},
      {"no key", without("invokeKey"), main_, "not a command request"},
      {"no command", without("cmd"), main_, "not a command request"},
      {"a negative id", with("callback", -1), main_, "not a command request"},
      {"an unknown content type", with("contentType", "text/plain"), main_, "not a command request"},
      {"a wrong key", with("invokeKey", "wrong"), main_, "invoke key does not match"},
      {"another site in the window", with("callback", 1), remote, "the window shows \"https://example.com\""},
      {"already arrived over HTTP", good.dump(), main_, "the same request already arrived over HTTP"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    handle_command_message(*app_, c.from, c.message);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr(c.line)) << c.what;
    // No refusal, whatever its reason, writes the real key to the log.
    EXPECT_THAT(err, Not(HasSubstr(kTestKey))) << c.what;
  }
  Json bad_bytes = good;
  bad_bytes["callback"] = 1;
  bad_bytes["contentType"] = "application/octet-stream";
  // Byte payloads are refused when a value is out of the byte range, is negative, or is not a
  // plain array.
  for (Json payload : {Json{1, 256}, Json{-1}, Json{{"a", 1}}, Json("AAE=")}) {
    bad_bytes["payload"] = payload;
    ::testing::internal::CaptureStderr();
    handle_command_message(*app_, main_, bad_bytes.dump());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("not a command request")) << payload;
  }
  // None of the refused messages ran a script in either webview.
  EXPECT_THAT(main_->scripts(), ::testing::IsEmpty());
  EXPECT_THAT(remote->scripts(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace korvi
