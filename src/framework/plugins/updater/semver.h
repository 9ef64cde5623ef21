#pragma once
// Semantic versions (major.minor.patch[-pre][+build]): reading, writing and ordering.
#include <string>
#include <string_view>

#include "framework/config.h"
#include "framework/outcome.h"

namespace korvi::updater {

// Reads text as a semantic version; the error says what is wrong with it.
Outcome<SemVer> parse_semver(std::string_view text);

std::string to_string(const SemVer& v);

// Precedence order: major, minor, patch as numbers, then the pre-release identifiers (a
// version with a pre-release part is lower than the same version without one). Build
// metadata takes no part. Returns <0, 0 or >0.
int compare_precedence(const SemVer& a, const SemVer& b);

// Equal in every part, build metadata included.
bool identical(const SemVer& a, const SemVer& b);

// Whether the offered version counts as an update of the running one: greater, or with
// downgrades allowed any version that is not identical.
bool is_update(const SemVer& running, const SemVer& offered, bool allow_downgrades);

}  // namespace korvi::updater
