/*
 * Reads typed command arguments out of a JSON object for the updater commands. Every typed reader
 * goes through find. find stops all reads once an error is recorded, treats a null optional value
 * as absent and records a missing required key. fail keeps only the first message, so callers can
 * read every argument and check error() once at the end.
 */
#include "framework/plugins/updater/update_arguments.h"

#include <limits>

namespace korvi::updater {

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // dump keeps the JSON quoting, so a string x shows up as string "x" in the message.
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Arguments::Arguments(std::string command, const InvokeBody& body) : command_(std::move(command)) {
  // A body that is not a JSON object leaves object_ without members, so every key then reads as
  // missing.
  if (auto* json = std::get_if<Json>(&body); json && json->is_object()) object_ = *json;
}

void Arguments::fail(const std::string& key, const std::string& reason) {
  if (!error_) error_ = "invalid args `" + key + "` for command `" + command_ + "`: " + reason;
}

const Json* Arguments::find(const std::string& key, bool required) {
  if (error_) return nullptr;
  const Json* value = nullptr;
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end()) value = &*it;
  }
  // A present null for a required key is returned as it is, so the caller reports it as the wrong
  // type.
  if (value && value->is_null() && !required) return nullptr;
  if (!value && required) fail(key, "command " + command_ + " missing required key " + key);
  return value;
}

HeaderList Arguments::headers(const std::string& key) {
  HeaderList out;
  const Json* v = find(key, false);
  if (!v) return out;
  if (!v->is_array()) {
    fail(key, "invalid type: " + describe_value(*v) + ", expected a sequence of [name, value] pairs");
    return {};
  }
  for (const auto& pair : *v) {
    // One bad pair discards the whole list, not just that pair.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      fail(key, "invalid type: " + describe_value(pair) + ", expected a [name, value] pair of strings");
      return {};
    }
    const auto& name = pair[0].get_ref<const std::string&>();
    const auto& value = pair[1].get_ref<const std::string&>();
    // A line break would let the page add headers or requests of its own.
    if (name.empty() || name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
      fail(key, "invalid HTTP header " + pair.dump());
      return {};
    }
    out.emplace_back(name, value);
  }
  return out;
}

std::optional<std::uint64_t> Arguments::timeout(const std::string& key) {
  const Json* v = find(key, false);
  if (!v) return std::nullopt;
  // A non-negative integer passes; a float such as 5.0 is a type error, and -1 is a value error.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
  if (v->is_number_integer()) {
    fail(key, "invalid value: " + describe_value(*v) + ", expected u64");
  } else {
    fail(key, "invalid type: " + describe_value(*v) + ", expected u64");
  }
  return std::nullopt;
}

std::optional<std::string> Arguments::optional_string(const std::string& key) {
  const Json* v = find(key, false);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(key, "invalid type: " + describe_value(*v) + ", expected a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> Arguments::optional_bool(const std::string& key) {
  const Json* v = find(key, false);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, "invalid type: " + describe_value(*v) + ", expected a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::uint32_t Arguments::rid(const std::string& key) {
  const Json* v = find(key, true);
  if (!v) return 0;
  // Accepts 0 to 4294967295, while 4294967296 is an invalid value. Every failure returns 0, so
  // check error() before using the id.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0 &&
      v->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  fail(key, std::string(v->is_number_integer() ? "invalid value: " : "invalid type: ") + describe_value(*v) +
                ", expected u32");
  return 0;
}

std::optional<Channel> Arguments::channel(const std::string& key, std::shared_ptr<Webview> webview) {
  const Json* v = find(key, true);
  if (!v) return std::nullopt;
  auto c = Channel::from_argument(*v, std::move(webview));
  // A value that from_argument does not accept is reported as a type error; the empty optional is
  // returned either way.
  if (!c) fail(key, "invalid type: " + describe_value(*v) + ", expected a channel reference");
  return c;
}

}  // namespace korvi::updater
