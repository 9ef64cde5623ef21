#include "main/backup/backup_folder.h"

#include <filesystem>
#include <system_error>

#include "framework/os/known_folders.h"
#include "main/backup/system_error_text.h"

namespace korvi {
namespace fs = std::filesystem;

namespace {

// The lexically normal form without a trailing separator, so two spellings of one folder
// compare equal element by element.
fs::path normal_folder(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

Outcome<std::string> backup_dir() {
  std::string base = os::xdg_data_home();
  if (base.empty()) return Outcome<std::string>::fail(kNoDataFolder);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string dir = base + (base == "/" ? "" : "/") + "KorviLog/backups";

  std::error_code ec;
  const bool present = fs::exists(dir, ec) && !ec;  // a failed query counts as missing
  if (!present) {
    fs::create_directories(dir, ec);
    if (ec) return Outcome<std::string>::fail("백업 디렉토리 생성 실패: " + system_error_text(ec));
  }
  return Outcome<std::string>::ok(dir);
}

Outcome<std::string> path_in_backup_folder(const std::string& folder, const std::string& filepath) {
  auto refuse = [] { return Outcome<std::string>::fail(kOutsideBackupFolder); };
  if (filepath.empty() || filepath.find('\0') != std::string::npos) return refuse();

  std::error_code ec;
  const fs::path dir = normal_folder(folder);
  const fs::path entry = fs::absolute(filepath, ec).lexically_normal();
  // A path ending in a separator (or in "." or "..", which normalise to one) names a folder,
  // never a file in one; its parent would otherwise compare equal to the backup folder.
  if (ec || !entry.has_filename() || entry.parent_path() != dir) return refuse();

  // A symbolic link must not carry a read or a deletion out of the folder.
  const fs::file_status status = fs::symlink_status(entry, ec);
  if (!ec && fs::is_symlink(status)) {
    std::error_code target_ec, dir_ec;
    const fs::path target = fs::canonical(entry, target_ec);
    const fs::path real_dir = fs::canonical(dir, dir_ec);
    if (target_ec || dir_ec || target.parent_path() != real_dir) return refuse();
  }
  return Outcome<std::string>::ok(entry.string());
}

}  // namespace korvi
