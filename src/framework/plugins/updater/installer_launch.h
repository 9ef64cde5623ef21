#pragma once
// Handing a prepared installer to the system. A Windows installer cannot run on this
// platform, so this is the one place that tests (and test builds) replace.
#include <functional>
#include <optional>
#include <string>

#include "framework/plugins/updater/installer.h"

namespace korvi::updater {

// Starts the installer; nothing when it started, else the text of why the system refused.
using InstallerLauncher = std::function<std::optional<std::string>(const LaunchCommand&)>;

// Starts the command as a new process: "the installer could not be started: " and the
// system's message when that fails (a missing program, or one this system cannot run).
InstallerLauncher system_launcher();

// Writes what would have been started to log_path as one JSON object ({"program",
// "arguments", "commandLine", "installer", "installerSize"}) instead of starting it.
InstallerLauncher recording_launcher(std::string log_path);

}  // namespace korvi::updater
