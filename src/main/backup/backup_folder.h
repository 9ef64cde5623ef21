#pragma once
// The folder that holds the local backup files, and the check that a page's path lies in it.
#include <optional>
#include <string>

#include "framework/outcome.h"

namespace korvi {

// <XDG data home>/KorviLog/backups, created with its missing parents when nothing is there.
// Something that already stands at that path is taken as it is.
Outcome<std::string> backup_dir();

// The absolute, normalised form of filepath when it names an entry directly in folder (and,
// for a symbolic link, when the link leads to an entry directly in folder too); otherwise the
// refusal text. Relative paths are taken from the process's current folder.
Outcome<std::string> path_in_backup_folder(const std::string& folder, const std::string& filepath);

inline constexpr const char* kNoDataFolder = "로컬 데이터 디렉토리를 찾을 수 없습니다";
inline constexpr const char* kOutsideBackupFolder = "백업 디렉토리 밖의 경로는 허용되지 않습니다";

}  // namespace korvi
