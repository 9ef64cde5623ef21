/*
 * Matches a glob pattern against a text with a recursive backtracking matcher over two
 * string_views. Options cover letter case, "/" as a separator that wildcards may not cross, and
 * protected leading dots. Matcher::match walks pattern and text together. A "*" tries each
 * possible end of its run by recursion, a "**" between separators jumps from one component start
 * to the next, and match_class parses a class afresh at each use. glob_escape wraps each
 * metacharacter in a one-character class, so literal text can sit inside a pattern.
 */
#include "framework/ipc/glob.h"

#include <cstddef>

namespace korvi {
namespace {

char fold(char c, bool case_sensitive) {
  // Only ASCII letters fold; other bytes compare as they are.
  if (!case_sensitive && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

class Matcher {
 public:
  Matcher(std::string_view pattern, std::string_view text, GlobOptions options)
      : p_(pattern), t_(text), o_(options) {}

  bool run() { return match(0, 0); }

 private:
  bool is_separator(char c) const { return c == '/'; }

  // A "." at ti that starts a name, which wildcards may not take when the option is on.
  bool protected_dot(std::size_t ti) const {
    // A dot is protected at the start of the text, and after "/" only when separators are literal.
    // With that option off, the "." in "a/.x" is free.
    return o_.require_literal_leading_dot && t_[ti] == '.' && (ti == 0 || (o_.require_literal_separator && is_separator(t_[ti - 1])));
  }

  // Parses a class at pi ("[" already at pi). Returns the index after "]" and whether c is in
  // it, or npos when the class is not closed (then "[" is literal).
  std::size_t match_class(std::size_t pi, char c, bool& matched) const {
    std::size_t i = pi + 1;
    bool negate = false;
    // Both "!" and "^" negate the class.
    if (i < p_.size() && (p_[i] == '!' || p_[i] == '^')) {
      negate = true;
      ++i;
    }
    bool found = false;
    bool first = true;
    // The first member may be "]", so "[]a]" holds "]" and "a".
    while (i < p_.size() && (first || p_[i] != ']')) {
      first = false;
      char lo = p_[i];
      char hi = lo;
      // A range needs a character after "-" other than "]": "[a-]" holds "a" and "-".
      if (i + 2 < p_.size() && p_[i + 1] == '-' && p_[i + 2] != ']') {
        hi = p_[i + 2];
        i += 3;
      } else {
        i += 1;
      }
      char fc = fold(c, o_.case_sensitive);
      // Both the raw and the folded character are tested, so a case-insensitive "[A-Z]" also holds
      // "q".
      if ((c >= lo && c <= hi) || (fc >= fold(lo, o_.case_sensitive) && fc <= fold(hi, o_.case_sensitive))) found = true;
    }
    // The pattern ran out before "]", so the caller treats "[" as a literal character.
    if (i >= p_.size()) return std::string_view::npos;
    matched = found != negate;
    return i + 1;
  }

  bool match(std::size_t pi, std::size_t ti) {
    while (pi < p_.size()) {
      char pc = p_[pi];
      if (pc == '*') {
        // "**" as a whole component: any number of whole components (with the separator rule).
        bool double_star = pi + 1 < p_.size() && p_[pi + 1] == '*';
        if (double_star && o_.require_literal_separator) {
          bool starts_component = pi == 0 || is_separator(p_[pi - 1]);
          bool ends_component = pi + 2 == p_.size() || is_separator(p_[pi + 2]);
          if (starts_component && ends_component) {
            std::size_t rest = pi + 2 == p_.size() ? pi + 2 : pi + 3;
            for (std::size_t k = ti; k <= t_.size(); ++k) {
              if (k != ti && !is_separator(t_[k - 1])) continue;
              if (k < t_.size() && protected_dot(k) && rest == p_.size()) return false;
              if (match(rest, k)) return true;
              // A trailing "**" is settled after one try. It takes the whole rest of the text, "/"
              // included, unless a protected dot lies anywhere in it.
              if (rest == p_.size()) break;
            }
            if (rest == p_.size()) return !protects_any(ti);
            return false;
          }
        }
        while (pi < p_.size() && p_[pi] == '*') ++pi;
        // The shortest run is tried first, then one more character at a time. The run stops before
        // a "/" when separators are literal, and before a protected dot. For example, "*.txt"
        // against "a.txt" fails at k=0 and matches at k=1.
        for (std::size_t k = ti;; ++k) {
          if (match(pi, k)) return true;
          if (k >= t_.size()) return false;
          if (o_.require_literal_separator && is_separator(t_[k])) return false;
          if (protected_dot(k)) return false;
        }
      }
      if (ti >= t_.size()) return false;
      char tc = t_[ti];
      if (pc == '?') {
        if ((o_.require_literal_separator && is_separator(tc)) || protected_dot(ti)) return false;
        ++pi;
        ++ti;
        continue;
      }
      if (pc == '[') {
        bool in = false;
        std::size_t next = match_class(pi, tc, in);
        // An unclosed class falls through to the literal comparison below, so "[" must equal the
        // text's character.
        if (next != std::string_view::npos) {
          if (!in || (o_.require_literal_separator && is_separator(tc)) || protected_dot(ti)) return false;
          pi = next;
          ++ti;
          continue;
        }
      }
      if (fold(pc, o_.case_sensitive) != fold(tc, o_.case_sensitive)) return false;
      ++pi;
      ++ti;
    }
    // The whole text must be used: "a" does not match "ab".
    return ti == t_.size();
  }

  // Whether a trailing "**" would have to take a protected leading dot somewhere after ti.
  bool protects_any(std::size_t ti) const {
    for (std::size_t k = ti; k < t_.size(); ++k) {
      if (protected_dot(k)) return true;
    }
    return false;
  }

  std::string_view p_;
  std::string_view t_;
  GlobOptions o_;
};

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options) {
  return Matcher(pattern, text, options).run();
}

// "a*[1]" gives "a[*][[]1[]]". "[[]" holds "[", and "[]]" holds "]" because a first "]" is a
// member.
std::string glob_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace korvi
