/*
 * Turns verified update bytes into an installer on disk and a command that would start it.
 * prepare_installer detects the kind from the leading bytes and makes a fresh temporary folder.
 * write_installer then either writes the bytes as one installer file or unpacks a ZIP into the
 * folder and picks its first .exe or .msi. nsis_command or msi_command then builds the command
 * line. On failure the folder is removed; on success its path is stored in the command so
 * discard_installer can remove it later. launch_refusal allows only programs named by an absolute
 * path.
 */
#include "framework/plugins/updater/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/plugins/updater/download.h"
#include "framework/plugins/updater/zip_archive.h"

namespace korvi::updater {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> write_file(const std::string& path, std::span<const std::uint8_t> data) {
  // O_EXCL makes the open fail if the path already exists, so an existing file is never
  // overwritten. Mode 0755 makes the file executable.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) return "failed to write " + path + ": " + std::strerror(errno);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A write interrupted by a signal is retried, not reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is treated as a failure, so the loop cannot spin forever.
    if (n <= 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      return "failed to write " + path + ": " + why;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return "failed to write " + path + ": " + std::strerror(errno);
  return std::nullopt;
}

bool ends_with_ci(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    // Only the string is lowered, so suffix must be given in lower case: "SETUP.EXE" matches
    // ".exe".
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

// An archive entry may only name a place inside the folder it is unpacked into.
bool is_safe_entry_name(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) {
    return false;
  }
  // The check is per path component: "a/../b" is refused, while "a/..b" is allowed because "..b"
  // is not "..".
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

Outcome<std::string> make_update_folder(const InstallSettings& s) {
  std::string pattern = s.temp_root + "/" + s.product_name + "-" + s.version + "-updater-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place and needs a writable, NUL-terminated buffer,
  // which a const string cannot give.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return Outcome<std::string>::fail("failed to create temporary directory");
  return Outcome<std::string>::ok(std::string(buffer.data()));
}

}  // namespace

std::optional<BinaryKind> detect_binary_kind(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kMsi[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  // ZIP is tested first, then "MZ", then the eight-byte kMsi table; each test first checks that
  // enough bytes are present.
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8))) {
    return BinaryKind::Zip;
  }
  if (b.size() >= 2 && b[0] == 'M' && b[1] == 'Z') return BinaryKind::Nsis;
  if (b.size() >= sizeof kMsi && std::memcmp(b.data(), kMsi, sizeof kMsi) == 0) return BinaryKind::Msi;
  return std::nullopt;
}

std::string quote_argument(const std::string& arg) {
  // An empty argument is quoted too, so that it becomes "" and still counts as an argument.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  // Backslashes are literal except before a quote, where they are doubled.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string LaunchCommand::command_line() const {
  std::string line = quote_argument(program);
  // The arguments are joined as they stand, since each is already in its command-line form.
  for (const auto& a : arguments) line += " " + a;
  return line;
}

LaunchCommand nsis_command(const std::string& installer, const std::vector<std::string>& host_args) {
  LaunchCommand c;
  c.program = installer;
  c.installer = installer;
  c.arguments = {"/P", "/R", "/UPDATE", "/ARGS"};
  // The fixed switches go first and each host argument is quoted on its own.
  for (const auto& a : host_args) c.arguments.push_back(quote_argument(a));
  return c;
}

LaunchCommand msi_command(const std::string& package, const std::vector<std::string>& host_args,
                          const std::optional<std::string>& system_root) {
  LaunchCommand c;
  // Only a root starting with '/' is used: "/win" gives "/win/System32/msiexec.exe", while an
  // empty or relative root gives the bare name.
  const bool absolute_root = system_root && !system_root->empty() && system_root->front() == '/';
  c.program = absolute_root ? *system_root + "/System32/msiexec.exe" : kBareMsiexec;
  c.installer = package;
  std::string launch_args;
  for (const auto& a : host_args) {
    // The host arguments are joined with single spaces, without quoting each one, into the single
    // quoted LAUNCHAPPARGS value.
    if (!launch_args.empty()) launch_args += " ";
    launch_args += a;
  }
  c.arguments = {"/i", quote_argument(package), "/passive", "/promptrestart", "AUTOLAUNCHAPP=True",
                 "LAUNCHAPPARGS=\"" + launch_args + "\""};
  return c;
}

namespace {

// The installer of the bytes, written into folder, and how to start it.
Outcome<LaunchCommand> write_installer(std::span<const std::uint8_t> bytes, BinaryKind kind, const std::string& folder,
                                       const InstallSettings& settings) {
  using Result = Outcome<LaunchCommand>;
  if (kind == BinaryKind::Zip) {
    std::optional<std::pair<std::string, BinaryKind>> chosen;
    auto error = for_each_zip_entry(bytes, kDownloadMemoryLimit, [&](ZipEntry& entry) -> std::optional<std::string> {
      if (!is_safe_entry_name(entry.name)) return "the update archive holds an unsafe path: " + entry.name;
      std::string path = folder + "/" + entry.name;
      std::error_code ec;
      // The name cannot be empty here because is_safe_entry_name refused empty names, so back() is
      // valid. A trailing '/' marks a directory entry.
      if (entry.name.back() == '/') {
        fs::create_directories(path, ec);
        if (ec) return "failed to create " + path + ": " + ec.message();
        return std::nullopt;
      }
      // Parent folders are created first, so a file entry works even when no directory entry came
      // before it.
      fs::create_directories(fs::path(path).parent_path(), ec);
      if (ec) return "failed to create " + fs::path(path).parent_path().string() + ": " + ec.message();
      if (auto e = write_file(path, entry.data)) return e;
      // Every entry is written, but only the first .exe or .msi, in archive order, becomes the
      // installer.
      if (!chosen) {
        if (ends_with_ci(entry.name, ".exe")) chosen.emplace(path, BinaryKind::Nsis);
        else if (ends_with_ci(entry.name, ".msi")) chosen.emplace(path, BinaryKind::Msi);
      }
      return std::nullopt;
    });
    if (error) return Result::fail(*error);
    if (!chosen) return Result::fail("binary for the current target not found in the archive");
    if (chosen->second == BinaryKind::Nsis) return Result::ok(nsis_command(chosen->first, settings.host_args));
    return Result::ok(msi_command(chosen->first, settings.host_args, settings.system_root));
  }

  const char* extension = kind == BinaryKind::Nsis ? ".exe" : ".msi";
  // A single installer file is named from the settings, for example
  // "<product>-<version>-installer.exe".
  std::string path = folder + "/" + settings.product_name + "-" + settings.version + "-installer" + extension;
  if (auto e = write_file(path, bytes)) return Result::fail(*e);
  if (kind == BinaryKind::Nsis) return Result::ok(nsis_command(path, settings.host_args));
  return Result::ok(msi_command(path, settings.host_args, settings.system_root));
}

}  // namespace

Outcome<LaunchCommand> prepare_installer(std::span<const std::uint8_t> bytes, const InstallSettings& settings) {
  auto kind = detect_binary_kind(bytes);
  if (!kind) return Outcome<LaunchCommand>::fail("invalid updater binary format");
  auto folder = make_update_folder(settings);
  if (!folder.is_ok()) return Outcome<LaunchCommand>::fail(folder.error());
  auto command = write_installer(bytes, *kind, folder.value(), settings);
  // Any failure after the folder was made removes the folder with everything written so far.
  // Errors from the removal are ignored, so the original error is the one returned.
  if (!command.is_ok()) {
    std::error_code ignored;
    fs::remove_all(folder.value(), ignored);
    return command;
  }
  // The folder is recorded only on success, so discard_installer acts only on a folder that holds
  // a prepared installer.
  command.value().folder = folder.value();
  return command;
}

std::optional<std::string> launch_refusal(const LaunchCommand& command) {
  // Only the leading '/' is checked; the second message is used for any other program that is not
  // absolute.
  if (!command.program.empty() && command.program.front() == '/') return std::nullopt;
  // A bare or relative name would be looked up from the host's current folder, where a page
  // can have saved a program of that name.
  if (command.program == kBareMsiexec) {
    return "the installer could not be started: SYSTEMROOT names no absolute folder that holds msiexec.exe";
  }
  return "the installer could not be started: " + command.program + " is not an absolute path";
}

void discard_installer(const LaunchCommand& command) {
  // An empty folder means nothing was prepared, so nothing is removed.
  if (command.folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(command.folder, ignored);
}

}  // namespace korvi::updater
