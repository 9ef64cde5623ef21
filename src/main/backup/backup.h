#pragma once
// The local backup files of saved roast logs: one JSON text per save in the backup folder.
// The content is opaque to the host: it is written and read back byte for byte.
#include <string>
#include <string_view>
#include <vector>

#include "framework/outcome.h"

namespace korvi {

// Writes log_data as <folder>/<log_id>_<local time %Y%m%d_%H%M%S>.json; answers the path.
// The file appears under its name only when complete (written aside, then renamed), so a
// failed save leaves no partial file and keeps an earlier one of the same name. The aside
// file of a save killed before it was done is removed by the next save or listing.
Outcome<std::string> save_local_backup(const std::string& log_id, const std::string& log_data);
// The whole content of a file directly in the backup folder; it must be valid UTF-8.
Outcome<std::string> read_local_backup(const std::string& filepath);
// Deletes a file directly in the backup folder.
Outcome<Unit> delete_local_backup(const std::string& filepath);
// The full paths of the folder's entries whose extension is exactly "json", in descending
// byte order (by log id, then newest first). Removes the aside files of dead saves.
Outcome<std::vector<std::string>> list_local_backups();
// The backup folder's path.
Outcome<std::string> get_backup_directory();

// True when the part of name after its last full stop is exactly "json"; a name whose only
// full stop is its first character has no extension.
bool has_json_extension(std::string_view name);

inline constexpr const char* kUnfitLogId = "로그 ID에는 \\, /, : 또는 NUL 문자를 쓸 수 없습니다";

}  // namespace korvi
