/*
 * Normalizes path text without touching the file system. It splits on "/", drops empty and "."
 * parts, and lets ".." cancel the previous real part. A leading ".." is kept in a relative path
 * and dropped at the root of an absolute one, so "a/./b/../../../c" gives "../c" and "/../x" gives
 * "/x".
 */
#include "framework/plugins/core/path_text.h"

#include <vector>

namespace korvi {

std::string lexically_normal(const std::string& path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace korvi
