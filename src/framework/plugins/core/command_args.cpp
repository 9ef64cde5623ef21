/*
 * Pulls typed arguments out of a request's JSON object, throwing ArgumentError that names the
 * argument when one is missing or of the wrong kind. Every reader goes through field, so an absent
 * key and an explicit null count alike; the required readers wrap the optional ones and only add
 * the missing-key error.
 */
#include "framework/plugins/core/command_args.h"

namespace korvi {
namespace {

const Json* field(const Json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void wrong(const char* name, const char* kind) {
  throw ArgumentError(std::string("invalid args `") + name + "`: expected " + kind);
}

}  // namespace

const Json& command_args(const InvokeRequest& request) {
  // A static empty object lets the result be a reference even for a raw-bytes body or JSON that is
  // not an object.
  static const Json kEmpty = Json::object();
  const Json* json = std::get_if<Json>(&request.body);
  return json && json->is_object() ? *json : kEmpty;
}

std::string string_arg(const Json& args, const char* name) {
  auto value = optional_string_arg(args, name);
  if (!value) throw ArgumentError(std::string("missing required key ") + name);
  return *value;
}

std::optional<std::string> optional_string_arg(const Json& args, const char* name) {
  const Json* v = field(args, name);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrong(name, "a string");
  return v->get<std::string>();
}

bool bool_arg(const Json& args, const char* name, bool fallback) {
  const Json* v = field(args, name);
  if (!v) return fallback;
  if (!v->is_boolean()) wrong(name, "a boolean");
  return v->get<bool>();
}

std::optional<std::int64_t> optional_int_arg(const Json& args, const char* name) {
  const Json* v = field(args, name);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) wrong(name, "an integer");
  return v->get<std::int64_t>();
}

std::int64_t int_arg(const Json& args, const char* name) {
  auto value = optional_int_arg(args, name);
  if (!value) throw ArgumentError(std::string("missing required key ") + name);
  return *value;
}

std::uint32_t rid_arg(const Json& args, const char* name) {
  std::int64_t v = int_arg(args, name);
  // Ids must fit 32 bits: -1 and 4294967296 are both rejected as not a resource id.
  if (v < 0 || v > 0xFFFFFFFF) wrong(name, "a resource id");
  return static_cast<std::uint32_t>(v);
}

Bytes bytes_from_json(const Json& value, const char* what) {
  if (!value.is_array()) throw ArgumentError(std::string(what) + " must be bytes");
  Bytes out;
  out.reserve(value.size());
  for (const auto& b : value) {
    // Each element must be an unsigned integer up to 255; a -1, 256 or 1.5 anywhere rejects the
    // whole list.
    if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) throw ArgumentError(std::string(what) + " must be bytes");
    out.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
  }
  return out;
}

Bytes body_bytes(const InvokeRequest& request) {
  if (const Bytes* raw = std::get_if<Bytes>(&request.body)) return *raw;
  // The body is not raw bytes, so it is the JSON alternative; a JSON list is accepted, and an
  // object or anything else fails.
  return bytes_from_json(std::get<Json>(request.body), "the request body");
}

}  // namespace korvi
