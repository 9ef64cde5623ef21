#include "main/backup/backup.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "framework/os/file_sync.h"
#include "framework/os/folder_listing.h"
#include "framework/os/local_time.h"
#include "framework/os/random.h"
#include "framework/os/regular_file.h"
#include "main/backup/backup_folder.h"
#include "main/backup/system_error_text.h"
#include "framework/utf8_text.h"

namespace korvi {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNotWhole = "failed to write whole buffer";
constexpr const char* kNotRegularFileText = "not a regular file";

// A name in the backup folder that no listing shows (its extension is not "json") and that
// no other save picks: the file is written here and renamed into place when complete.
std::string temporary_name() {
  std::uint8_t random[8];
  os::random_bytes(random);
  static const char digits[] = "0123456789abcdef";
  std::string name = ".korvi-backup-";
  for (std::uint8_t b : random) {
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return name + ".tmp";
}

// Writes every byte of data to a new file at path; the error text on failure, with the file
// removed again.
std::optional<std::string> write_new_file(const std::string& path, const std::string& data) {
  // "x": never open something that already stands at the temporary name (a planted link).
  std::FILE* file = std::fopen(path.c_str(), "wbxe");
  if (file == nullptr) return "백업 파일 생성 실패: " + system_error_text(errno);
  errno = 0;
  std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), file);
  int error = written == data.size() ? 0 : errno;
  if (written == data.size() && std::fflush(file) != 0) error = errno;
  // On disk before the rename, so a power cut cannot leave an empty file under the backup's name.
  if (written == data.size() && error == 0) error = os::sync_to_disk(file);
  const bool incomplete = written != data.size() || error != 0;
  if (std::fclose(file) != 0 && !incomplete) error = errno;
  if (incomplete || error != 0) {
    std::remove(path.c_str());
    return "백업 데이터 쓰기 실패: " + (error != 0 ? system_error_text(error) : std::string(kNotWhole));
  }
  return std::nullopt;
}

}  // namespace

bool has_json_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

Outcome<std::string> save_local_backup(const std::string& log_id, const std::string& log_data) {
  // The id becomes part of one file name: no separator may take it elsewhere, and a NUL
  // would cut the name short.
  if (log_id.find_first_of(std::string_view("\\/:\0", 4)) != std::string::npos) {
    return Outcome<std::string>::fail(kUnfitLogId);
  }
  auto dir = backup_dir();
  if (!dir.is_ok()) return dir;

  const std::string path = dir.value() + "/" + log_id + "_" + os::format_local_time("%Y%m%d_%H%M%S") + ".json";
  const std::string temporary = dir.value() + "/" + temporary_name();
  if (auto failed = write_new_file(temporary, log_data)) return Outcome<std::string>::fail(*failed);

  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    return Outcome<std::string>::fail("백업 파일 생성 실패: " + system_error_text(ec));
  }
  return Outcome<std::string>::ok(lossy_utf8(path));
}

Outcome<std::string> read_local_backup(const std::string& filepath) {
  auto dir = backup_dir();
  if (!dir.is_ok()) return dir;
  auto path = path_in_backup_folder(dir.value(), filepath);
  if (!path.is_ok()) return path;

  // Only a regular file is read: a FIFO or a device named like a backup would hold the
  // window until someone writes to it.
  int open_error = 0;
  std::FILE* file = os::open_regular_file(path.value(), &open_error);
  if (file == nullptr) {
    return Outcome<std::string>::fail(
        "백업 파일 열기 실패: " +
        (open_error == os::kNotRegularFile ? std::string(kNotRegularFileText) : system_error_text(open_error)));
  }
  std::string content;
  char buffer[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, n);
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error != 0) return Outcome<std::string>::fail("백업 파일 읽기 실패: " + system_error_text(error));
  if (!is_valid_utf8(content)) {
    return Outcome<std::string>::fail("백업 파일 읽기 실패: stream did not contain valid UTF-8");
  }
  return Outcome<std::string>::ok(std::move(content));
}

Outcome<Unit> delete_local_backup(const std::string& filepath) {
  auto dir = backup_dir();
  if (!dir.is_ok()) return Outcome<Unit>::fail(dir.error());
  auto path = path_in_backup_folder(dir.value(), filepath);
  if (!path.is_ok()) return Outcome<Unit>::fail(path.error());

  auto failed = [](std::error_code ec) { return Outcome<Unit>::fail("백업 파일 삭제 실패: " + system_error_text(ec)); };
  std::error_code ec;
  // Only files are deleted: a folder, even an empty one, stays (as unlink leaves it).
  const fs::file_status status = fs::symlink_status(path.value(), ec);
  if (status.type() == fs::file_type::not_found) {
    return failed(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  if (status.type() == fs::file_type::directory) return failed(std::make_error_code(std::errc::is_a_directory));
  if (!fs::remove(path.value(), ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) return failed(ec);
  return Outcome<Unit>::ok({});
}

Outcome<std::vector<std::string>> list_local_backups() {
  auto dir = backup_dir();
  if (!dir.is_ok()) return Outcome<std::vector<std::string>>::fail(dir.error());

  const std::string prefix = lossy_utf8(dir.value() + "/");
  std::vector<std::string> paths;
  const int error = os::list_folder(dir.value(), [&](std::string_view name) {
    if (!has_json_extension(name)) return;
    // Names are bytes; the answer is text. One allocation per path keeps long listings quick.
    std::string path;
    path.reserve(prefix.size() + name.size());
    path.append(prefix);
    if (is_valid_utf8(name)) {
      path.append(name);
    } else {
      path.append(lossy_utf8(name));
    }
    paths.push_back(std::move(path));
  });
  if (error != 0) return Outcome<std::vector<std::string>>::fail("백업 디렉토리 읽기 실패: " + system_error_text(error));
  std::sort(paths.begin(), paths.end(), std::greater<>());
  return Outcome<std::vector<std::string>>::ok(std::move(paths));
}

Outcome<std::string> get_backup_directory() {
  auto dir = backup_dir();
  if (!dir.is_ok()) return dir;
  return Outcome<std::string>::ok(lossy_utf8(dir.value()));
}

}  // namespace korvi
