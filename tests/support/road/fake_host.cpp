#include "road/fake_host.h"

#include "framework/ipc/command_road.h"

namespace korvi::testing {

HttpRequest command_request(const std::string& encoded_key, std::string body, std::string content_type) {
  HttpRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/" + encoded_key;
  r.headers = {{"Content-Type", std::move(content_type)},
               {"Korvi-Callback", "1234"},
               {"Korvi-Error", "5678"},
               {"Korvi-Invoke-Key", kTestKey},
               {"Origin", "korvi://localhost"}};
  r.body.assign(body.begin(), body.end());
  return r;
}

std::string Answer::header(const std::string& name) const {
  if (!response) return "";
  return find_header(response->headers, name).value_or("");
}

std::shared_ptr<Answer> send(App& app, const std::shared_ptr<Webview>& caller, HttpRequest request) {
  auto answer = std::make_shared<Answer>();
  handle_command_request(app, caller, std::move(request), [answer](HttpResponse response) {
    answer->response = std::move(response);
    answer->count += 1;
  });
  return answer;
}

}  // namespace korvi::testing
