/*
 * Helpers that drive the command road without a real webview. command_request builds the POST that
 * an ipc request carries. make_road_app builds an App around FakeBackend with the test invoke key
 * and a fixed product config. send passes a request to handle_command_request and collects each
 * response into an Answer that the caller and the callback share.
 */
#include "road/fake_host.h"

#include "framework/ipc/capabilities.h"
#include "framework/ipc/command_road.h"

namespace korvi::testing {

HttpRequest command_request(const std::string& encoded_key, std::string body, std::string content_type) {
  HttpRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/" + encoded_key;
  // The invoke-key header carries the same kTestKey that make_road_app gives the builder.
  r.headers = {{"Content-Type", std::move(content_type)},
               {"Korvi-Callback", "1234"},
               {"Korvi-Error", "5678"},
               {"Korvi-Invoke-Key", kTestKey},
               {"Origin", "korvi://localhost"}};
  r.body.assign(body.begin(), body.end());
  return r;
}

std::unique_ptr<App> make_road_app(std::vector<std::shared_ptr<Webview>> views,
                                   std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler handler,
                                   const std::function<void(Context&)>& adjust) {
  AppBuilder builder;
  builder.invoke_key(kTestKey);
  if (handler) builder.invoke_handler(std::move(handler));
  for (auto& p : plugins) builder.plugin(std::move(p));
  builder.backend(std::make_unique<FakeBackend>(std::move(views)));
  Context context;
  context.config.product_name = "Korvi Log";
  context.config.identifier = "com.korvi.log";
  context.config.version = "0.1.0";
  context.capabilities = std::make_shared<const CapabilitySet>(resolve_capability_set());
  // adjust runs last, so it can override the config and capabilities set above before the build.
  if (adjust) adjust(context);
  return builder.build(std::move(context));
}

std::string Answer::header(const std::string& name) const {
  // No response yet, or no such header, both give an empty string.
  if (!response) return "";
  return find_header(response->headers, name).value_or("");
}

std::shared_ptr<Answer> send(App& app, const std::shared_ptr<Webview>& caller, HttpRequest request) {
  auto answer = std::make_shared<Answer>();
  // The callback holds the Answer alive. count records how often it ran and response keeps the
  // latest, so a test can check both the answer and its number of calls.
  handle_command_request(app, caller, std::move(request), [answer](HttpResponse response) {
    answer->response = std::move(response);
    answer->count += 1;
  });
  return answer;
}

}  // namespace korvi::testing
