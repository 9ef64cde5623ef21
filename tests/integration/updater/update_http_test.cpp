// The update road's HTTP side against a real HTTPS server on 127.0.0.1 with a throwaway CA.
#include <gtest/gtest.h>

#include <map>

#include "framework/plugins/updater/download.h"
#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/update_check.h"
#include "minisign_signer.h"
#include "test_https_server.h"

namespace korvi::updater {
namespace {

using korvi::testing::MinisignSigner;
using korvi::testing::TestHttpsServer;

const SemVer kRunning{3, 7, 0, "", ""};

// One HTTPS server with a proxy is shared by every test of the suite, created in SetUpTestSuite
// and deleted in TearDownTestSuite, so its request and proxy logs grow across tests.
class UpdateHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestHttpsServer(/*with_proxy=*/true);
    // 3 MiB and 17 bytes, which is above the 1 MiB limit the failure cases use.
    big_.resize(3 * 1024 * 1024 + 17);
    // A varied byte pattern, so a lost or repeated chunk changes the body: for i = 100, 791900 >>
    // 5 is 24746, whose low byte 170 becomes the char.
    for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>((i * 7919) >> 5);
    server_->write_file("big.bin", big_);
    server_->write_file("manifest.json", R"({"version": "v3.8.0", "notes": "n", "pub_date": "2026-03-01T09:30:00Z",
        "platforms": {"linux-x86_64": {"url": "https://127.0.0.1/x", "signature": "c2ln"}}})");
    // The cases below rely on these routes: /big-nolength reports no contentLength, /broken fails
    // with a closed transfer, and /stall times out under a 400 ms limit.
    server_->set_routes(Json{
        {"/latest.json", {{"status", 200}, {"file", "manifest.json"}}},
        {"/same.json", {{"status", 200}, {"body", R"({"version": "3.7.0"})"}}},
        {"/none.json", {{"status", 204}}},
        {"/garbage.json", {{"status", 200}, {"body", "<html>oops</html>"}}},
        {"/big", {{"status", 200}, {"file", "big.bin"}}},
        {"/big-nolength", {{"status", 200}, {"file", "big.bin"}, {"length", false}}},
        {"/empty", {{"status", 200}, {"body", ""}}},
        {"/gone", {{"status", 410}, {"body", "gone"}}},
        {"/odd-reason", {{"status", 503}, {"reason", "Roastery Closed"}, {"body", ""}}},
        {"/broken", {{"status", 200}, {"file", "big.bin"}, {"break_after", 100000}}},
        {"/stall", {{"status", 200}, {"file", "big.bin"}, {"stall_after", 1000}}},
    });
  }
  static void TearDownTestSuite() { delete server_; }

  // Builds the variable lookup the code under test reads in place of the process environment;
  // names not in the map read as unset, and emplace keeps any SSL_CERT_FILE the caller already put
  // in extra, otherwise it points at the throwaway CA.
  EnvLookup env(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("SSL_CERT_FILE", server_->ca_file());
    return [extra](const std::string& name) -> std::optional<std::string> {
      auto it = extra.find(name);
      if (it == extra.end()) return std::nullopt;
      return it->second;
    };
  }

  HttpGetRequest get(const std::string& path) const {
    HttpGetRequest r;
    r.url = server_->url(path);
    // Every download asks for application/octet-stream, which ReportsProgressInOrder checks on the
    // server's side.
    r.headers = request_headers({}, "application/octet-stream", user_agent("3.7.0"));
    return r;
  }

  // Downloads path and keeps the progress messages.
  Outcome<Bytes> download(const HttpGetRequest& request, std::vector<Json>& events,
                          std::uint64_t limit = kDownloadMemoryLimit, EnvLookup lookup = nullptr) const {
    // A null lookup falls back to env(), so callers that pass none still trust the test CA.
    return download_body(request, [&](const Json& m) { events.push_back(m); }, limit, lookup ? lookup : env());
  }

  // Needs at least one logged request, since it takes the last entry of the shared server's log.
  Json last_request() const { return server_->requests().back(); }

  static TestHttpsServer* server_;
  static std::string big_;
};
TestHttpsServer* UpdateHttp::server_ = nullptr;
std::string UpdateHttp::big_;

// Returns the value of the first header whose name matches exactly, case included, among the
// logged [name, value] pairs; nullopt when there is none.
std::optional<std::string> header(const Json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    if (h[0].get<std::string>() == name) return h[1].get<std::string>();
  }
  return std::nullopt;
}

TEST_F(UpdateHttp, CheckReadsTheManifestWithTheRightHeaders) {
  CheckOptions options;
  options.headers = {{"X-Roastery", "north"}};
  auto r = check_for_update({server_->url("/latest.json")}, kRunning, options, env());
  ASSERT_TRUE(r.is_ok()) << r.error();
  ASSERT_TRUE(r.value());
  // The manifest says v3.8.0; the parsed version prints without the v.
  EXPECT_EQ(to_string(r.value()->manifest.version), "3.8.0");
  EXPECT_EQ(r.value()->installer.url, "https://127.0.0.1/x");
  Json seen = last_request();
  EXPECT_EQ(header(seen, "Accept"), "application/json");
  EXPECT_EQ(header(seen, "X-Roastery"), "north");
  EXPECT_EQ(header(seen, "User-Agent"), "korvi-log-updater/3.7.0");

  // A caller's own Accept header has to win over the default application/json.
  options.headers = {{"Accept", "text/plain"}};
  ASSERT_TRUE(check_for_update({server_->url("/latest.json")}, kRunning, options, env()).is_ok());
  EXPECT_EQ(header(last_request(), "Accept"), "text/plain");
}

// Endpoints are tried in order: a failing one falls through to the next, while a valid answer of
// no update (204, or the same version) ends the search, as the last case shows.
TEST_F(UpdateHttp, CheckAnswersEachServerReply) {
  struct Case {
    std::vector<std::string> paths;
    std::string outcome;  // "update", "none" or the error text's start
  } cases[] = {
      {{"/none.json"}, "none"},
      {{"/same.json"}, "none"},
      {{"/missing.json"}, "Could not fetch a valid release JSON from the remote"},
      {{"/gone"}, "Could not fetch a valid release JSON from the remote"},
      {{"/garbage.json"}, "[json.exception.parse_error"},
      {{"/missing.json", "/latest.json"}, "update"},
      {{"/garbage.json", "/latest.json"}, "update"},
      {{"/none.json", "/latest.json"}, "none"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> endpoints;
    for (const auto& p : c.paths) endpoints.push_back(server_->url(p));
    auto r = check_for_update(endpoints, kRunning, {}, env());
    std::string outcome = !r.is_ok() ? r.error() : (r.value() ? "update" : "none");
    // rfind at position 0 checks that outcome starts with the expected text.
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << c.paths.front() << " -> " << outcome;
  }
}

TEST_F(UpdateHttp, RefusesAServerItDoesNotTrust) {
  // This lookup returns no variables, so SSL_CERT_FILE is left out, the server's CA is unknown,
  // and the handshake fails on its certificate.
  auto r = check_for_update({server_->url("/latest.json")}, kRunning, {},
                            [](const std::string&) { return std::optional<std::string>(); });
  ASSERT_FALSE(r.is_ok());
  EXPECT_NE(r.error().find("certificate"), std::string::npos) << r.error();
}

TEST_F(UpdateHttp, ReportsProgressInOrder) {
  struct Case {
    const char* path;
    Json content_length;
  } cases[] = {{"/big", Json(big_.size())}, {"/big-nolength", Json(nullptr)}};
  for (const auto& c : cases) {
    std::vector<Json> events;
    auto body = download(get(c.path), events);
    ASSERT_TRUE(body.is_ok()) << body.error();
    EXPECT_EQ(std::string(body.value().begin(), body.value().end()), big_) << c.path;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", c.content_length}}}})) << c.path;
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::size_t total = 0;
    // Every event between Started and Finished must be Progress, and their chunk lengths must add
    // up to the body size, 3145745 bytes for big_.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      ASSERT_EQ(events[i]["event"], "Progress") << i;
      total += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(total, big_.size()) << c.path;
  }
  EXPECT_EQ(header(last_request(), "Accept"), "application/octet-stream");
}

TEST_F(UpdateHttp, AnEmptyBodySendsOnlyFinishedAndFailsTheSignature) {
  MinisignSigner signer;
  std::vector<Json> events;
  auto r = download_verified(get("/empty"), signer.sign("MZ real installer"), signer.public_key_base64(),
                             [&](const Json& m) { events.push_back(m); }, kDownloadMemoryLimit, env());
  ASSERT_FALSE(r.is_ok());
  EXPECT_EQ(r.error(), "The signature verification failed");
  // An empty body sends no Started and no Progress, only Finished, and the failure comes
  // afterwards from the signature check.
  EXPECT_EQ(events, (std::vector<Json>{Json{{"event", "Finished"}}}));
}

TEST_F(UpdateHttp, DownloadFailuresSayWhatWentWrong) {
  struct Case {
    const char* path;
    std::optional<std::uint64_t> timeout_ms;
    std::uint64_t limit;
    std::string error_part;
  } cases[] = {
      {"/missing", {}, kDownloadMemoryLimit, "Download request failed with status: 404 Not Found"},
      {"/gone", {}, kDownloadMemoryLimit, "Download request failed with status: 410 Gone"},
      {"/odd-reason", {}, kDownloadMemoryLimit, "Download request failed with status: 503 Roastery Closed"},
      {"/broken", {}, kDownloadMemoryLimit, "transfer closed with"},
      {"/stall", 400, kDownloadMemoryLimit, "timed out"},
      {"/big", {}, 1024 * 1024, "the update download is larger than the 1 MiB that the host holds in memory"},
      {"/big-nolength", {}, 1024 * 1024, "the update download is larger than the 1 MiB that the host holds in memory"},
  };
  for (const auto& c : cases) {
    auto request = get(c.path);
    // timeout_ms stays unset except for /stall, where the 400 ms limit ends the stalled body.
    request.timeout_ms = c.timeout_ms;
    std::vector<Json> events;
    auto r = download(request, events, c.limit);
    ASSERT_FALSE(r.is_ok()) << c.path;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.path << " -> " << r.error();
    // A download that fails must never report Finished.
    for (const auto& e : events) EXPECT_NE(e["event"], "Finished") << c.path;
  }
}

TEST_F(UpdateHttp, GoesThroughTheProxyTheRuleChooses) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<std::string> explicit_proxy;
    bool through_proxy;
  } cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", server_->proxy_url()}}, {}, true},
      {"all_proxy", {{"all_proxy", server_->proxy_url()}}, {}, true},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", server_->proxy_url()}}, {}, false},
      {"NO_PROXY exempts the host", {{"HTTPS_PROXY", server_->proxy_url()}, {"NO_PROXY", "127.0.0.1"}}, {}, false},
      {"the proxy argument", {}, server_->proxy_url(), true},
      {"the proxy argument ignores NO_PROXY", {{"NO_PROXY", "127.0.0.1"}}, server_->proxy_url(), true},
  };
  for (const auto& c : cases) {
    // The proxy log is shared and grows across cases, so each case compares against its size
    // before the check.
    std::size_t before = server_->proxy_log().size();
    CheckOptions options;
    options.proxy = c.explicit_proxy;
    auto r = check_for_update({server_->url("/latest.json")}, kRunning, options, env(c.env));
    ASSERT_TRUE(r.is_ok()) << c.what << ": " << r.error();
    auto log = server_->proxy_log();
    EXPECT_EQ(log.size() > before, c.through_proxy) << c.what;
    if (c.through_proxy && !log.empty()) {
      // Through a proxy, https is tunnelled with a CONNECT to the server's host and port.
      EXPECT_EQ(log.back().rfind("CONNECT 127.0.0.1:", 0), 0u) << log.back();
    }
  }
}

}  // namespace
}  // namespace korvi::updater
