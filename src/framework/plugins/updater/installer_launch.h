#pragma once
// Handing a prepared installer to the system. A Windows installer cannot run on this
// platform, so this is the one place that tests (and test builds) replace.
#include <functional>
#include <string>

#include "framework/plugins/updater/installer.h"

namespace korvi::updater {

using InstallerLauncher = std::function<void(const LaunchCommand&)>;

// Starts the command as a new process; a failure is reported on standard error only, since
// the host ends either way.
InstallerLauncher system_launcher();

// Writes what would have been started to log_path as one JSON object ({"program",
// "arguments", "commandLine", "installer", "installerSize"}) instead of starting it.
InstallerLauncher recording_launcher(std::string log_path);

}  // namespace korvi::updater
