#pragma once
// Turning verified update bytes into an installer on disk and its command line.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/outcome.h"

namespace korvi::updater {

enum class BinaryKind { Zip, Nsis, Msi };

// The kind of the bytes by their signature: "PK" 03 04 / 05 06 / 07 08, "MZ", or the
// compound-file signature of a Windows Installer package.
std::optional<BinaryKind> detect_binary_kind(std::span<const std::uint8_t> bytes);

// One argument quoted for a Windows command line where it needs it (empty, blanks or quotes).
std::string quote_argument(const std::string& arg);

// The program to start and its arguments, each already in its command-line form.
struct LaunchCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::string installer;  // the installer file that was written
  std::string folder;     // the new folder that holds it (empty when none was made)
  std::string command_line() const;  // program and arguments joined with single spaces
};

// The program named when SYSTEMROOT gives no folder; never started.
inline constexpr const char* kBareMsiexec = "msiexec.exe";

// Passive mode: the installer with "/P" "/R" "/UPDATE" "/ARGS" and the host's arguments.
LaunchCommand nsis_command(const std::string& installer, const std::vector<std::string>& host_args);
// msiexec from SYSTEMROOT's System32 with "/i", the package, "/passive", "/promptrestart",
// "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS. A SYSTEMROOT that is unset, empty or relative gives
// the bare name, which launch_refusal refuses.
LaunchCommand msi_command(const std::string& package, const std::vector<std::string>& host_args,
                          const std::optional<std::string>& system_root);

struct InstallSettings {
  std::string product_name;           // "Korvi Log"
  std::string version;                // the new version
  std::vector<std::string> host_args;  // the host's own arguments
  std::string temp_root;              // the user's temporary folder
  std::optional<std::string> system_root;
};

// Writes the installer of verified bytes into a new folder under the temporary folder
// ("<product>-<version>-updater-" and random characters) and returns how to start it. A ZIP
// archive is unpacked there and its first ".exe" or ".msi" is used. On failure the folder is
// gone again.
Outcome<LaunchCommand> prepare_installer(std::span<const std::uint8_t> bytes, const InstallSettings& settings);

// Why command must not be started, or nothing: only a program named by an absolute path is.
std::optional<std::string> launch_refusal(const LaunchCommand& command);

// Removes the folder prepared for command with everything in it, once the launch was refused.
void discard_installer(const LaunchCommand& command);

}  // namespace korvi::updater
