#pragma once
// A host without a window, for driving the command road: a backend with fake web views and a
// request builder that speaks the road's headers.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/http.h"

namespace korvi::testing {

class FakeWebview : public Webview {
 public:
  FakeWebview(std::string label, std::string window, std::string url = "korvi://localhost/ko/login")
      : label_(std::move(label)), window_(std::move(window)), url_(std::move(url)) {}
  std::string label() const override { return label_; }
  std::string window_label() const override { return window_; }
  void eval(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::string url() const override { return url_; }
  std::string title() const override { return "Korvi Log"; }
  LogicalSize inner_size() const override { return {1200, 800}; }
  LogicalSize outer_size() const override { return {1200, 828}; }
  PhysicalPosition outer_position() const override { return {40, 30}; }
  double scale_factor() const override { return 1.0; }
  bool is_visible() const override { return visible_; }
  void hide() override { visible_ = false; }
  void show() override { visible_ = true; }
  void close() override { closed_ = true; }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  bool closed() const { return closed_; }

 private:
  std::string label_, window_, url_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
  bool visible_ = true;
  bool closed_ = false;
};

class FakeBackend : public Backend {
 public:
  explicit FakeBackend(std::vector<std::shared_ptr<Webview>> views) : views_(std::move(views)) {}
  void prepare(App&) override {}
  int run(App&) override { return 0; }
  void quit(int code) override { quit_code = code; }
  std::vector<std::shared_ptr<Webview>> webviews() override { return views_; }
  std::optional<int> quit_code;

 private:
  std::vector<std::shared_ptr<Webview>> views_;
};

inline constexpr const char* kTestKey = "k3y-0f-th1s-run-0123";

// An application with the built-in capability set, the run key kTestKey, the given plugins
// (before the core ones) and own-command handler, on a backend that shows views. adjust may
// change the context before the application is built (a development build, for example).
std::unique_ptr<App> make_road_app(std::vector<std::shared_ptr<Webview>> views,
                                   std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler handler = {},
                                   const std::function<void(Context&)>& adjust = {});

// A request as the page's invoke sends it, from the pages' own origin with the right key.
HttpRequest command_request(const std::string& encoded_key, std::string body = "{}",
                            std::string content_type = "application/json");

// What the road answered: nothing (no answer at all) or the one response.
struct Answer {
  std::optional<HttpResponse> response;
  int count = 0;
  std::string body() const { return response ? std::string(response->body.begin(), response->body.end()) : ""; }
  std::string header(const std::string& name) const;
};

// Sends request through the road of app as caller and collects the answer. The fake host's
// main thread is the calling thread, so synchronous answers are there on return.
std::shared_ptr<Answer> send(App& app, const std::shared_ptr<Webview>& caller, HttpRequest request);

}  // namespace korvi::testing
