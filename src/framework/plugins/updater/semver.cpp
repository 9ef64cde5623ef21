/*
 * Parses, prints and orders semantic versions. parse_semver peels off build metadata at the first
 * "+", then the pre-release part at the first "-" of what remains, and then reads the three
 * numbers. compare_precedence orders by the numbers and then by the dot-separated pre-release
 * identifiers, ignoring build metadata. identical and is_update build on it.
 */
#include "framework/plugins/updater/semver.h"

#include <charconv>
#include <vector>

namespace korvi::updater {
namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::string> read_number(std::string_view part, const char* what, std::uint64_t& out) {
  if (part.empty()) return std::string("empty ") + what + " version number";
  if (!is_digits(part)) return std::string("unexpected character in ") + what + " version number `" + std::string(part) + "`";
  if (part.size() > 1 && part[0] == '0') return std::string("invalid leading zero in ") + what + " version number";
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  // from_chars reports out of range for values past the 64-bit unsigned limit, such as
  // 18446744073709551616, and that becomes the too-large message.
  if (ec != std::errc() || end != part.data() + part.size()) return std::string(what) + " version number is too large";
  return std::nullopt;
}

// Dot-separated identifiers of a pre-release or build part; numeric pre-release identifiers
// may not have leading zeros.
std::optional<std::string> check_identifiers(std::string_view part, const char* what, bool numeric_rule) {
  if (part.empty()) return std::string("empty ") + what + " identifier";
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    std::string_view id = part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches doubled, leading or trailing dots, such as "rc..1" or "rc.".
    if (id.empty()) return std::string("empty ") + what + " identifier";
    for (char c : id) {
      if (!is_identifier_char(c)) return std::string("unexpected character '") + c + "' in " + what + " identifier";
    }
    // Only purely numeric identifiers are checked, and only in the pre-release part; build
    // metadata such as "001" is allowed.
    if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return std::string("invalid leading zero in ") + what + " identifier";
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::nullopt;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    // Every dot yields a part, so "1.2." splits into three parts with an empty last one, which
    // read_number then rejects.
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

int compare_identifier(std::string_view a, std::string_view b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // Without leading zeros a longer number is larger; equal lengths compare as text.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Digit strings of the same length order as text, so "19" comes below "21".
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers are lower than alphanumeric ones
  // Alphanumeric identifiers compare byte by byte in ASCII order, so "RC" sorts below "rc".
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

Outcome<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The build part is split off first so that a "-" inside it is not taken for the pre-release.
  // For example, "1.0.0-rc-1+b.2" gives build "b.2" and pre-release "rc-1".
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (auto e = check_identifiers(build, "build metadata", false)) return Outcome<SemVer>::fail(*e);
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (auto e = check_identifiers(pre, "pre-release", true)) return Outcome<SemVer>::fail(*e);
    v.pre = std::string(pre);
    rest = rest.substr(0, dash);
  }
  auto parts = split_dots(rest);
  if (parts.size() != 3) {
    return Outcome<SemVer>::fail("expected major.minor.patch, found `" + std::string(text) + "`");
  }
  if (auto e = read_number(parts[0], "major", v.major)) return Outcome<SemVer>::fail(*e);
  if (auto e = read_number(parts[1], "minor", v.minor)) return Outcome<SemVer>::fail(*e);
  if (auto e = read_number(parts[2], "patch", v.patch)) return Outcome<SemVer>::fail(*e);
  return Outcome<SemVer>::ok(std::move(v));
}

std::string to_string(const SemVer& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return 0;
    // A version with no pre-release ranks above one with a pre-release, so 1.0.0 is above
    // 1.0.0-rc.1.
    return a.pre.empty() ? 1 : -1;
  }
  auto ia = split_dots(a.pre), ib = split_dots(b.pre);
  for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    if (int c = compare_identifier(ia[i], ib[i])) return c;
  }
  // When all shared identifiers tie, the version with more identifiers ranks higher: "alpha" is
  // below "alpha.1".
  if (ia.size() == ib.size()) return 0;
  return ia.size() < ib.size() ? -1 : 1;
}

bool identical(const SemVer& a, const SemVer& b) {
  return compare_precedence(a, b) == 0 && a.pre == b.pre && a.build == b.build;
}

bool is_update(const SemVer& running, const SemVer& offered, bool allow_downgrades) {
  // With downgrades allowed, a difference in build metadata alone counts as an update.
  if (allow_downgrades) return !identical(running, offered);
  return compare_precedence(offered, running) > 0;
}

}  // namespace korvi::updater
