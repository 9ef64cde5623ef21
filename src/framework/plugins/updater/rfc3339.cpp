/*
 * Parses an RFC 3339 date-time with a small cursor class, Reader, checking each field's range in
 * order and failing at the first bad one. It then reprints the fields in one canonical form, so
 * "2026-03-01t18:30:00.250+09:00" becomes "2026-03-01T18:30:00.25+09:00".
 */
#include "framework/plugins/updater/rfc3339.h"

#include <cstdio>

namespace korvi::updater {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool done() const { return pos_ >= s_.size(); }
  std::size_t pos() const { return pos_; }
  char peek() const { return done() ? '\0' : s_[pos_]; }
  // Exactly n digits.
  std::optional<int> digits(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
      // A short or non-digit input stops with nothing, leaving the position after the digits
      // already read.
      if (done() || s_[pos_] < '0' || s_[pos_] > '9') return std::nullopt;
      value = value * 10 + (s_[pos_++] - '0');
    }
    return value;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  std::string_view rest_from(std::size_t from) const { return s_.substr(from, pos_ - from); }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 2024 and 2000 are leap years while 1900 and 2023 are not, so 2023-02-29
  // is refused.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

Outcome<std::string> timestamp_error(const std::string& why) { return Outcome<std::string>::fail(why); }

}  // namespace

Outcome<std::string> normalize_rfc3339(std::string_view text) {
  Reader r(text);
  auto year = r.digits(4);
  if (!year || !r.take('-')) return timestamp_error("invalid year");
  auto month = r.digits(2);
  // The month is range-checked before the day, so days_in_month only ever indexes kDays with 1 to
  // 12.
  if (!month || *month < 1 || *month > 12) return timestamp_error("invalid month");
  if (!r.take('-')) return timestamp_error("expected '-' after the month");
  auto day = r.digits(2);
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return timestamp_error("invalid day of the month");
  if (!r.take('T') && !r.take('t')) return timestamp_error("expected 'T' between date and time");
  auto hour = r.digits(2);
  if (!hour || *hour > 23) return timestamp_error("invalid hour");
  if (!r.take(':')) return timestamp_error("expected ':' after the hour");
  auto minute = r.digits(2);
  if (!minute || *minute > 59) return timestamp_error("invalid minute");
  if (!r.take(':')) return timestamp_error("expected ':' after the minute");
  auto second = r.digits(2);
  // 60 is a leap second.
  if (!second || *second > 60) return timestamp_error("invalid second");
  std::string fraction;
  if (r.take('.')) {
    std::size_t from = r.pos();
    while (!r.done() && r.peek() >= '0' && r.peek() <= '9') r.digits(1);
    fraction = std::string(r.rest_from(from));
    if (fraction.empty() || fraction.size() > 9) return timestamp_error("invalid fractional seconds");
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string offset;
  if (r.take('Z') || r.take('z')) {
    offset = "Z";
  } else if (r.peek() == '+' || r.peek() == '-') {
    char sign = r.peek();
    r.take(sign);
    auto oh = r.digits(2);
    if (!oh || *oh > 23) return timestamp_error("invalid offset hour");
    if (!r.take(':')) return timestamp_error("expected ':' in the offset");
    auto om = r.digits(2);
    if (!om || *om > 59) return timestamp_error("invalid offset minute");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, *oh, *om);
    // Both "+00:00" and "-00:00" collapse to "Z"; other offsets are reprinted with two-digit
    // fields.
    offset = (*oh == 0 && *om == 0) ? "Z" : buf;
  } else {
    return timestamp_error("missing time zone offset");
  }
  // Anything left over, such as a space or a second offset, fails the whole timestamp.
  if (!r.done()) return timestamp_error("trailing characters after the offset");

  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", *year, *month, *day, *hour, *minute, *second);
  std::string result = out;
  if (!fraction.empty()) result += "." + fraction;
  return Outcome<std::string>::ok(result + offset);
}

}  // namespace korvi::updater
