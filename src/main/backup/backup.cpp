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
#include "framework/os/locked_file.h"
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

constexpr std::string_view kTemporaryPrefix = ".korvi-backup-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryRandomDigits = 16;

// A name in the backup folder that no listing shows (its extension is not "json") and that
// no other save picks: the file is written here and renamed into place when complete.
std::string temporary_name() {
  std::uint8_t random[kTemporaryRandomDigits / 2];
  os::random_bytes(random);
  static const char digits[] = "0123456789abcdef";
  std::string name(kTemporaryPrefix);
  for (std::uint8_t b : random) {
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return name.append(kTemporarySuffix);
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomDigits + kTemporarySuffix.size()) return false;
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  const std::string_view random = name.substr(kTemporaryPrefix.size(), kTemporaryRandomDigits);
  return random.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A save that was killed (or lost its power) before its file had its name left that file
// behind under its temporary name. Its writer held the file locked and the lock died with it,
// so a file that nobody holds is such a leftover; a save still running, here or in another
// host using the same folder, holds its own.
void remove_dead_saves(const std::string& dir, const std::vector<std::string>& temporary_names) {
  for (const std::string& name : temporary_names) os::remove_if_unlocked(dir + "/" + name);
}

void remove_dead_saves(const std::string& dir) {
  std::vector<std::string> names;
  os::list_folder(dir, [&](std::string_view name) {
    if (is_temporary_name(name)) names.emplace_back(name);
  });
  remove_dead_saves(dir, names);
}

// A new temporary file in dir, open for writing and locked for as long as it stays open; its
// path goes to *path. The error text on failure.
Outcome<std::FILE*> create_aside(const std::string& dir, std::string* path) {
  int error = 0;
  // A clean-up elsewhere can take a file just made for a dead one, or lock it, in the instant
  // before it is locked; a fresh name is tried then, a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    *path = dir + "/" + temporary_name();
    if (std::FILE* file = os::create_locked_file(*path, &error)) return Outcome<std::FILE*>::ok(file);
    if (error != ENOENT && error != EWOULDBLOCK) break;
  }
  return Outcome<std::FILE*>::fail("백업 파일 생성 실패: " + system_error_text(error));
}

// Writes every byte of data to file and puts it on disk; the error text on failure.
std::optional<std::string> write_aside(std::FILE* file, const std::string& data) {
  errno = 0;
  std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), file);
  int error = written == data.size() ? 0 : errno;
  if (written == data.size() && std::fflush(file) != 0) error = errno;
  // On disk before the rename, so a power cut cannot leave an empty file under the backup's name.
  if (written == data.size() && error == 0) error = os::sync_to_disk(file);
  if (written != data.size() || error != 0) {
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

  remove_dead_saves(dir.value());

  const std::string path = dir.value() + "/" + log_id + "_" + os::format_local_time("%Y%m%d_%H%M%S") + ".json";
  std::string temporary;
  auto aside = create_aside(dir.value(), &temporary);
  if (!aside.is_ok()) return Outcome<std::string>::fail(aside.error());
  std::FILE* file = aside.value();
  // The file stays open, and so locked, until it has its name: a clean-up meanwhile, from
  // another host, must not take it for the leftover of a dead save.
  auto give_up = [&](std::string text) {
    std::remove(temporary.c_str());
    std::fclose(file);
    return Outcome<std::string>::fail(std::move(text));
  };
  if (auto failed = write_aside(file, log_data)) return give_up(*failed);

  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) return give_up("백업 파일 생성 실패: " + system_error_text(ec));
  // The data is on disk already (written through to it above); closing only lets go of the lock.
  std::fclose(file);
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
  std::vector<std::string> temporary_names;
  const int error = os::list_folder(dir.value(), [&](std::string_view name) {
    if (is_temporary_name(name)) temporary_names.emplace_back(name);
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
  remove_dead_saves(dir.value(), temporary_names);
  std::sort(paths.begin(), paths.end(), std::greater<>());
  return Outcome<std::vector<std::string>>::ok(std::move(paths));
}

Outcome<std::string> get_backup_directory() {
  auto dir = backup_dir();
  if (!dir.is_ok()) return dir;
  return Outcome<std::string>::ok(lossy_utf8(dir.value()));
}

}  // namespace korvi
