// Many requests at once on the run time's workers, as the window makes them: every answer is
// whole and right, and each page view gets its own nonce.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "export_fixture.h"
#include "framework/runtime.h"
#include "main/configuration.h"
#include "main/pages/page_server.h"

namespace korvi {
namespace {

TEST(PageServerConcurrency, RequestsOnAllWorkersGetWholeAnswersAndOwnNonces) {
  auto image = testing::build_fixture_table();
  AppConfig config;
  config.security.csp = content_security_policy();
  auto server = make_page_server(config, image->table());

  const std::vector<std::pair<std::string, std::string>> requests = {
      {"korvi://localhost/downloads/guide.html", ""},
      {"korvi://localhost/ko/roasting", "/ko/roasting/index.html"},
      {"korvi://localhost/_next/static/chunks/app.js", "/_next/static/chunks/app.js"},
      {"korvi://localhost/ko/unknown", "/index.html"},
  };
  constexpr int kRounds = 40;
  std::mutex mutex;
  std::condition_variable done;
  int left = kRounds * static_cast<int>(requests.size());
  int wrong = 0;
  std::set<std::string> nonces;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& [uri, file] : requests) {
      spawn_task([&, uri = uri, file = file] {
        HttpResponse r = server->serve(HttpRequest{"GET", uri, {}, {}});
        const std::string body(r.body.begin(), r.body.end());
        // A plain search: compiling std::regex on many threads races inside libstdc++'s locale.
        std::string nonce;
        if (auto at = body.find("nonce=\""); file.empty() && at != std::string::npos) {
          at += 7;
          nonce = body.substr(at, body.find('"', at) - at);
        }
        const bool guide = !nonce.empty() && nonce.find_first_not_of("0123456789") == std::string::npos;
        const bool right = r.status == 200 && (guide || body == testing::fixture_files().at(file));
        std::lock_guard lock(mutex);
        if (!right) ++wrong;
        if (guide) nonces.insert(nonce);
        if (--left == 0) done.notify_one();
      });
    }
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(120), [&] { return left == 0; }));
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(nonces.size(), static_cast<std::size_t>(kRounds));
}

}  // namespace
}  // namespace korvi
