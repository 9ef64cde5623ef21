/*
 * Splits an HTTP request to the command origin into a CommandRequest, checking its parts in a
 * fixed order and stopping at the first malformed one with that failure's text.
 * parse_command_request does the work in this order: it takes the percent-decoded path as the
 * command key, reduces Content-Type to its lower-case essence, and requires the invoke key, an
 * Origin that is an absolute URL, and two decimal callback ids. It then reads the body as JSON or
 * keeps it as raw bytes. The helpers uri_path, media_type_essence, is_absolute_url and origin_of
 * are hand-written scanners over string_views that allocate only for their results.
 */
#include "framework/ipc/command_request.h"

#include "framework/percent_encoding.h"
#include "framework/utf8_text.h"

#include <charconv>
#include <optional>

namespace korvi {
namespace {

// The token characters of the HTTP header grammar: ASCII letters, digits and the listed
// punctuation. They form media type, subtype and parameter names and unquoted parameter values.
bool is_token_char(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only ASCII A-Z change; every other byte, UTF-8 bytes included, is copied as it is.
void append_lower(std::string& out, std::string_view s) {
  for (char c : s) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_lower(out, s);
  return out;
}

// A header that must be present and printable: its value, or else the text of the failure.
// The texts are made only on failure: the road reads every request this way.
struct TextHeader {
  // Points into the header list given to text_header, so it is valid only while that list lives
  // unchanged.
  const std::string* value = nullptr;
  std::string failure;
};
// name goes into the missing-header text and word into the not-printable text. For example, a
// missing Korvi-Callback header gives "missing Korvi-Callback header".
TextHeader text_header(const HeaderList& headers, std::string_view name, std::string_view word) {
  const std::string* value = header_value(headers, name);
  if (!value) return {nullptr, "missing " + std::string(name) + " header"};
  if (!is_printable_header(*value)) return {nullptr, std::string(word) + " value must be a string"};
  return {value, {}};
}

// Only a whole run of decimal digits that fits in 32 bits is accepted. "42" gives 42, while "",
// "4x", "-1", " 4" and "4294967296" give nothing; from_chars reports the last as out of range.
std::optional<std::uint32_t> decimal(std::string_view text) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// JSON reader errors carry a library tag in brackets; the page gets the sentence.
std::string json_error_text(const std::exception& e) {
  std::string_view what = e.what();
  // Only a leading "[tag] " is cut: "[x.y] bad input" becomes "bad input". A message that starts
  // with "[" but has no "] " is kept whole.
  if (!what.empty() && what.front() == '[') {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace

std::string_view uri_path(std::string_view uri) {
  auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  if (scheme_end != std::string_view::npos) {
    auto slash = rest.find_first_of("/?#");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  auto query = rest.find_first_of("?#");
  if (query != std::string_view::npos) rest = rest.substr(0, query);
  return rest;
}

// Decoding comes first, so encoded invalid bytes such as %FF also end up as U+FFFD.
std::string percent_decode_lossy(std::string_view text) { return lossy_utf8(percent_decode(text)); }

bool is_printable_header(std::string_view value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    // Tab is the only control byte let through, and any byte of 0x80 or above fails, so a value
    // holding UTF-8 is not read as text.
    if (!(b == '\t' || (b >= 0x20 && b < 0x7F))) return false;
  }
  return true;
}

bool is_absolute_url(std::string_view text) {
  auto colon = text.find(':');
  // The scheme must start with a letter and may go on with letters, digits, "+", "-" or ".", so
  // ":x" and "1a:b" fail.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return false;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  std::string_view rest = text.substr(colon + 1);
  for (char c : rest) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '\\' || c == '<' || c == '>' || c == '"') return false;
  }
  if (rest.substr(0, 2) == "//") {
    // An authority: optional user info, a host (required for the web's schemes), a port.
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A bracketed host must close and be followed by nothing or ":port". What lies between the
    // brackets is not checked.
    if (!host.empty() && host.front() == '[') {
      auto close = host.find(']');
      if (close == std::string_view::npos) return false;
      std::string_view after = host.substr(close + 1);
      if (!after.empty() && after.front() != ':') return false;
      host = host.substr(0, close + 1);
      authority = after;
    } else {
      // From here on, authority holds only the ":port" part, if any, so the port check below
      // serves both branches.
      auto port_colon = host.find(':');
      authority = port_colon == std::string_view::npos ? std::string_view() : host.substr(port_colon);
      host = host.substr(0, port_colon);
    }
    if (!authority.empty()) {
      std::string_view port = authority.substr(1);
      for (char c : port) {
        if (c < '0' || c > '9') return false;
      }
      if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return false;
    }
    std::string scheme = lower(text.substr(0, colon));
    bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
    if (special && host.empty()) return false;
  }
  return true;
}

// Leading space is skipped, but none is allowed around "/". Parameters are checked for form and
// then dropped. For example, " Text/HTML ; charset=UTF-8" gives "text/html", and "text/html;"
// passes because nothing after ";" ends the loop. "text/html charset" fails at the "c", which is
// not ";".
std::optional<std::string> media_type_essence(std::string_view text) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto token = [&] {
    std::size_t start = i;
    while (i < text.size() && is_token_char(text[i])) ++i;
    return text.substr(start, i - start);
  };
  skip_space();
  std::string_view type = token();
  if (type.empty() || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  std::string_view subtype = token();
  if (subtype.empty()) return std::nullopt;
  // Parameters: ; name=token or ; name="quoted", each optional.
  for (;;) {
    skip_space();
    if (i == text.size()) break;
    if (text[i] != ';') return std::nullopt;
    ++i;
    skip_space();
    if (i == text.size()) break;
    if (token().empty() || i >= text.size() || text[i] != '=') return std::nullopt;
    ++i;
    // A quoted value may hold any byte. A backslash steps over the byte after it, so an escaped
    // quote does not close the string, and an unclosed quote fails.
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      if (i >= text.size()) return std::nullopt;
      ++i;
    } else if (token().empty()) {
      return std::nullopt;
    }
  }
  std::string essence;
  essence.reserve(type.size() + 1 + subtype.size());
  append_lower(essence, type);
  essence += '/';
  append_lower(essence, subtype);
  return essence;
}

std::string origin_of(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return "null";
  std::string_view rest = uri.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return "null";
  return lower(uri.substr(0, scheme_end)) + "://" + lower(authority);
}

// The checks run in a fixed order and only the first failure's text comes back. Reordering them
// changes the message a request with several malformed parts receives.
std::variant<CommandRequest, std::string> parse_command_request(HttpRequest request) {
  using Result = std::variant<CommandRequest, std::string>;
  // Index 1 is the failure text; index 0, the parsed request, is built only at the very end.
  auto fail = [](std::string text) { return Result(std::in_place_index<1>, std::move(text)); };
  CommandRequest out;

  std::string_view path = uri_path(request.uri);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  out.key = percent_decode_lossy(path);

  // Without a Content-Type header, or with one that is not printable, the body is treated as raw
  // bytes rather than failing.
  std::string content_type = "application/octet-stream";
  if (const std::string* header = header_value(request.headers, "Content-Type"); header && is_printable_header(*header)) {
    auto essence = media_type_essence(*header);
    if (!essence) return fail("unknown content type");
    content_type = std::move(*essence);
  }

  // Here the invoke key only has to be present and printable; route compares its value with the
  // run's key.
  auto key = text_header(request.headers, kInvokeKeyHeader, "Korvi invoke key header");
  if (!key.value) return fail(std::move(key.failure));
  out.invoke_key = *key.value;

  const std::string* origin = header_value(request.headers, "Origin");
  if (!origin) return fail("missing Origin header");
  if (!is_printable_header(*origin)) return fail("Origin header value must be a string");
  if (!is_absolute_url(*origin)) return fail("Origin header is not a valid URL");
  out.origin = *origin;

  struct CallbackHeader {
    std::string_view name;
    std::string_view word;
    std::uint32_t* target;
  };
  // Callback is checked before error, so a request missing both reports the callback header.
  for (const CallbackHeader& h : {CallbackHeader{kCallbackHeader, "Korvi callback header", &out.callback},
                                  CallbackHeader{kErrorHeader, "Korvi error header", &out.error}}) {
    auto value = text_header(request.headers, h.name, h.word);
    if (!value.value) return fail(std::move(value.failure));
    auto number = decimal(*value.value);
    // A value above 4294967295 gets this same text.
    if (!number) return fail(std::string(h.word) + " value must be a numeric string");
    *h.target = *number;
  }

  // Only two essences are read. "text/plain", for example, fails with "content type text/plain is
  // not implemented".
  if (content_type == "application/json") {
    if (request.body.empty()) {
      // An empty JSON body becomes an empty object instead of a parse failure.
      out.body = Json::object();
    } else {
      try {
        out.body = Json::parse(request.body.begin(), request.body.end());
      } catch (const Json::exception& e) {
        return fail(json_error_text(e));
      }
    }
  } else if (content_type == "application/octet-stream") {
    out.body = std::move(request.body);
  } else {
    return fail("content type " + content_type + " is not implemented");
  }
  // The headers move only after every read of request.headers above, since header_value returned
  // pointers into that list.
  out.headers = std::move(request.headers);
  return Result(std::in_place_index<0>, std::move(out));
}

}  // namespace korvi
