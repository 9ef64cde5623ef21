/*
 * Describes a JSON value for argument error texts: describe_found_value names its kind and, for
 * scalars, its value, using float_text for doubles and quoted_text for strings.
 */
#include "main/commands/found_value.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace korvi {

// Rebuilds the plain decimal form from the scientific digits and exponent. 1.5e+02 gives digits
// 15, exponent 2 and count 2, so 150.0; 2.5e-03 gives 0.0025; 1.25e+00 gives 1.25; 3e+00 gives
// 3.0.
std::string float_text(double value) {
  char buffer[64];
  // Scientific form gives the shortest round-trip digits and their exponent in one piece.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double
  std::string_view s(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (!s.empty() && s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const std::size_t e_pos = s.find('e');
  std::string digits;
  for (char c : s.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  // atoi reads the exponent's sign, e.g. "-03" gives -3.
  const int exponent = std::atoi(std::string(s.substr(e_pos + 1)).c_str());
  const int count = static_cast<int>(digits.size());
  // Every digit lies left of the point, so the zeros fill up to it and .0 closes it.
  if (exponent >= count - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
    out += ".0";
  } else if (exponent >= 0) {
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent) + 1);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

namespace {

// Characters with a short backslash form; any other gives nullptr and goes on to the
// control-character check.
const char* simple_escape(unsigned char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\0': return "\\0";
    default: return nullptr;
  }
}

}  // namespace

std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (const char* escape = simple_escape(c)) {
      out += escape;
      continue;
    }
    unsigned code = 0;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0080 to U+009F, the second block of control characters (0xC2 0x80-0x9F).
      code = static_cast<unsigned char>(text[++i]);
    } else {
      out += static_cast<char>(c);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%x}", code);
    out += escape;
  }
  out += '"';
  return out;
}

// A discarded value is described as unit.
std::string describe_found_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + quoted_text(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unit";
}

}  // namespace korvi
