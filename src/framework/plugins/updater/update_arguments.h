#pragma once
// Reading the updater commands' arguments from a request's JSON object. The first failing
// argument's text is kept ("invalid args `key` for command `name`: reason"); later reads
// return defaults and change nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "framework/http.h"
#include "framework/invoke.h"
#include "framework/ipc/channel.h"
#include "framework/json.h"

namespace korvi::updater {

class Arguments {
 public:
  Arguments(std::string command, const InvokeBody& body);

  // Optional list of [name, value] pairs; empty when absent.
  HeaderList headers(const std::string& key);
  // Optional milliseconds as an unsigned integer.
  std::optional<std::uint64_t> timeout(const std::string& key);
  std::optional<std::string> optional_string(const std::string& key);
  std::optional<bool> optional_bool(const std::string& key);
  // A required resource id.
  std::uint32_t rid(const std::string& key);
  // A required channel reference ("__CHANNEL__:<id>").
  std::optional<Channel> channel(const std::string& key, std::shared_ptr<Webview> webview);

  const std::optional<std::string>& error() const { return error_; }

 private:
  const Json* find(const std::string& key, bool required);
  void fail(const std::string& key, const std::string& reason);

  std::string command_;
  Json object_;  // the payload when it is an object, else null
  std::optional<std::string> error_;
};

// The found value as an error reason names it: `string "x"`, `integer `5``, `a map`...
std::string describe_value(const Json& value);

}  // namespace korvi::updater
