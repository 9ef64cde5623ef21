/*
 * Provides the two InstallerLauncher variants. system_launcher starts the command as a detached
 * process and prefixes any failure message. recording_launcher writes the command to a file
 * instead of starting it.
 */
#include "framework/plugins/updater/installer_launch.h"

#include <filesystem>
#include <fstream>

#include "framework/json.h"
#include "framework/os/process_info.h"

namespace korvi::updater {

InstallerLauncher system_launcher() {
  return [](const LaunchCommand& command) -> std::optional<std::string> {
    if (auto failed = os::start_detached(command.program, command.arguments)) {
      return "the installer could not be started: " + *failed;
    }
    return std::nullopt;
  };
}

InstallerLauncher recording_launcher(std::string log_path) {
  return [log_path = std::move(log_path)](const LaunchCommand& command) -> std::optional<std::string> {
    std::error_code ec;
    // If the installer's size cannot be read, installerSize is written as null instead of failing.
    auto size = std::filesystem::file_size(command.installer, ec);
    Json record{{"program", command.program},
                {"arguments", command.arguments},
                {"commandLine", command.command_line()},
                {"installer", command.installer},
                {"installerSize", ec ? Json(nullptr) : Json(size)}};
    // The file is truncated each time, so it holds only the latest command. This launcher always
    // reports success.
    std::ofstream out(log_path, std::ios::trunc);
    out << record.dump() << "\n";
    return std::nullopt;
  };
}

}  // namespace korvi::updater
