/*
 * These functions read a development server address the way a web view would and decide whether
 * the socket behind it belongs to a given user. parse_dev_server_address splits scheme, host and
 * port, lowercases host names and turns IP hosts into canonical text through parse_ipv4,
 * parse_ipv6 and ip_address_text. The IPv4 parser follows URL-standard rules, so short,
 * hexadecimal and octal forms all yield one address. socket_owners picks from a listening-socket
 * table the sockets that would take a connection to address:port, treating IPv4-mapped IPv6
 * addresses as IPv4, and socket_refusal turns those owners into a reason or nothing.
 */
#include "framework/dev_server.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace korvi {
namespace {

// These helpers are ASCII only and independent of locale.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) out += lower_ascii(c);
  return out;
}

// Any other character in a host, such as "@", "%" or a space, makes the whole address invalid.
bool is_reg_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any character that is not a hexadecimal digit.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower_ascii(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Empty labels are kept: "a..b." gives "a", "", "b", "", and an empty host gives one empty label.
std::vector<std::string_view> labels_of(std::string_view host) {
  std::vector<std::string_view> labels;
  for (std::size_t start = 0;;) {
    const auto dot = host.find('.', start);
    labels.push_back(host.substr(start, dot - start));
    if (dot == std::string_view::npos) return labels;
    start = dot + 1;
  }
}

// The URL standard's IPv4 number: "0x" makes it hexadecimal, a leading "0" octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // "0x7f" and "0177" both give 127. A lone "0" stays decimal, and "0x" with no digits gives 0.
  if (part.size() >= 2 && part[0] == '0' && lower_ascii(part[1]) == 'x') {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Clamping at 2^40 prevents overflow; any clamped value exceeds every later limit and is
    // rejected.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// A host whose last label is a number is an IPv4 address to a web view, or no host at all.
bool ends_in_a_number(std::string_view host) {
  auto labels = labels_of(host);
  // One trailing dot is ignored, so "127.0.0.1." tests "1". A host of just "." or an empty host is
  // not a number.
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  std::string_view last = labels.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  // "0x" followed by zero or more hexadecimal digits also counts as a number.
  if (last.size() >= 2 && last[0] == '0' && lower_ascii(last[1]) == 'x') {
    return std::all_of(last.begin() + 2, last.end(), [](char c) { return hex_value(c) >= 0; });
  }
  return false;
}

std::optional<os::IpAddress> parse_ipv4(std::string_view host) {
  auto labels = labels_of(host);
  // One trailing dot is dropped, matching ends_in_a_number.
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  if (labels.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto label : labels) {
    auto n = ipv4_number(label);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t value = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) value += numbers[i] << (8 * (3 - i));
  os::IpAddress address;
  for (int i = 0; i < 4; ++i) address.bytes[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  return address;
}

// The URL standard's IPv6 parser, on the text between the brackets.
std::optional<os::IpAddress> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> pieces{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : '\0'; };
  // A leading "::" records the gap. compress is the piece index where the compressed zeros begin.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return std::nullopt;
    // A second "::" is rejected.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Each piece takes at most four hexadecimal digits; a fifth digit fails the character check
    // further down.
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // An embedded IPv4 part re-reads its digits as decimal. Its four numbers fill two pieces,
    // which is why it may only begin at piece 6 or earlier.
    if (at(p) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      p -= length;
      int numbers_seen = 0;
      while (p < in.size()) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_digit(at(p))) return std::nullopt;
        int number = -1;
        while (is_digit(at(p))) {
          const int digit = at(p) - '0';
          // A number with a leading zero, such as "01", is rejected.
          if (number == 0) return std::nullopt;
          number = number < 0 ? digit : number * 10 + digit;
          if (number > 255) return std::nullopt;
          ++p;
        }
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + number);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ":" must be followed by something, so "1:" fails.
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    pieces[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    // The pieces written after the gap move to the end. For "1::2", compress is 2 and 2 lands in
    // pieces[2]; one swap moves it to pieces[7], giving 1:0:0:0:0:0:0:2.
    int swaps = piece - compress;
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps) std::swap(pieces[i], pieces[compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  os::IpAddress address;
  address.v6 = true;
  for (int i = 0; i < 8; ++i) {
    address.bytes[2 * i] = static_cast<std::uint8_t>(pieces[i] >> 8);
    address.bytes[2 * i + 1] = static_cast<std::uint8_t>(pieces[i]);
  }
  return address;
}

// "::ffff:127.0.0.1" reaches the IPv4 sockets of 127.0.0.1.
os::IpAddress unmapped(const os::IpAddress& address) {
  static constexpr std::array<std::uint8_t, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // This conversion makes a mapped address compare equal to the IPv4 socket it reaches.
  if (!address.v6 || !std::equal(kMapped.begin(), kMapped.end(), address.bytes.begin())) return address;
  os::IpAddress v4;
  std::copy_n(address.bytes.begin() + 12, 4, v4.bytes.begin());
  return v4;
}

bool is_any(const os::IpAddress& address) {
  return std::all_of(address.bytes.begin(), address.bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::string DevServerAddress::origin() const {
  std::string out = scheme + "://" + host;
  if (port != (scheme == "http" ? 80 : 443)) out += ":" + std::to_string(port);
  return out;
}

std::optional<DevServerAddress> parse_dev_server_address(std::string_view address) {
  auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  DevServerAddress out;
  // The scheme is compared case-insensitively.
  out.scheme = lower_ascii(address.substr(0, scheme_end));
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  std::string_view rest = address.substr(scheme_end + 3);
  // The authority ends at the first "/", "?" or "#". A user part has no separator here, so its "@"
  // fails the host character check.
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  // Only a bare "/" may follow: the start page's path replaces any other.
  if (authority_end != std::string_view::npos && rest.substr(authority_end) != "/") return std::nullopt;

  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host is rewritten to canonical text, so "[0:0:0:0:0:0:0:1]" becomes "[::1]".
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    out.ip = parse_ipv6(authority.substr(1, close - 1));
    if (!out.ip) return std::nullopt;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
    out.host = ip_address_text(*out.ip);
  } else {
    const auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_reg_name_char)) return std::nullopt;
    out.host = lower_ascii(host);
    if (ends_in_a_number(out.host)) {
      out.ip = parse_ipv4(out.host);
      if (!out.ip) return std::nullopt;
      out.host = ip_address_text(*out.ip);
    }
  }

  out.port = out.scheme == "http" ? 80 : 443;
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be all digits from 1 to 65535; "80x", "+80" and "0" fail, while "0080" gives
    // 80.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
  }
  return out;
}

std::string ip_address_text(const os::IpAddress& address) {
  if (!address.v6) {
    const auto& b = address.bytes;
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
  }
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = address.bytes[2 * i] << 8 | address.bytes[2 * i + 1];
  // The first longest run of two or more zero pieces is written "::".
  int compress = -1;
  // Starting from 1 means only runs of two or more zero pieces are compressed. Because the
  // comparison is strict, the first of two equally long runs wins.
  int longest = 1;
  for (int i = 0; i < 8;) {
    int run = 0;
    while (i + run < 8 && pieces[i + run] == 0) ++run;
    if (run > longest) {
      longest = run;
      compress = i;
    }
    i += run ? run : 1;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    // 1:0:0:2:0:0:0:3 compresses the later, longer run to "[1:0:0:2::3]". A run at the start
    // writes "::", one elsewhere a single ":" after the preceding piece's separator.
    if (i == compress) {
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    std::string piece;
    // Each piece is lowercase hexadecimal without leading zeros, and zero is written "0".
    for (unsigned v = pieces[i]; piece.empty() || v; v >>= 4) piece.insert(piece.begin(), kHex[v & 0xF]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

bool is_loopback(const os::IpAddress& address) {
  const os::IpAddress a = unmapped(address);
  if (!a.v6) return a.bytes[0] == 127;
  return std::all_of(a.bytes.begin(), a.bytes.begin() + 15, [](std::uint8_t b) { return b == 0; }) && a.bytes[15] == 1;
}

std::vector<unsigned> socket_owners(const std::vector<os::ListeningSocket>& sockets, const os::IpAddress& address,
                                    std::uint16_t port) {
  const os::IpAddress target = unmapped(address);
  std::vector<unsigned> bound, any;
  for (const auto& s : sockets) {
    if (s.port != port) continue;
    // A socket bound to the exact address, mapped or not, matches.
    if (unmapped(s.address) == target) {
      bound.push_back(s.uid);
    } else if (is_any(s.address) && (s.address.v6 || !target.v6)) {
      // An IPv6 socket on any address takes IPv4 connections too, unless it was made IPv6-only,
      // which the kernel's table does not tell.
      any.push_back(s.uid);
    }
  }
  // A socket bound to the exact address takes precedence, so wildcard owners count only when none
  // exists. Every matching socket's uid is listed.
  return bound.empty() ? any : bound;
}

std::optional<std::string> socket_refusal(const std::vector<os::ListeningSocket>& sockets,
                                          const os::IpAddress& address, std::uint16_t port, unsigned own_uid) {
  const std::string where = ip_address_text(address) + ":" + std::to_string(port);
  const auto owners = socket_owners(sockets, address, port);
  if (owners.empty()) return "nothing listens on " + where;
  for (unsigned uid : owners) {
    if (uid != own_uid) {
      return "the socket on " + where + " belongs to uid " + std::to_string(uid) + ", not to this user (uid " +
             std::to_string(own_uid) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace korvi
