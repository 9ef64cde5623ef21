#pragma once
// The updater plugin: "plugin:updater|check", "download", "download_and_install", "install".
#include <functional>
#include <memory>

#include "framework/plugin.h"
#include "framework/plugins/updater/installer_launch.h"
#include "framework/plugins/updater/proxy_rule.h"

namespace korvi {

// The steps of the hand-over, in order: the installer was written, the windows were hidden,
// the installer was started.
enum class HandOverStep { Prepared, Hidden, Launched };

// What the plugin does at its edges; the defaults are the real ones.
struct UpdaterHooks {
  // Starts the installer. Empty: the system's launcher, or in a test build with
  // KORVI_E2E_INSTALLER_LOG set, a launcher that records the command in that file.
  updater::InstallerLauncher launch;
  // Ends the process after the hand-over. Empty: flush stdio and end with code 0 at once,
  // without the exit event, so the bridge program keeps running.
  std::function<void()> end_process;
  // The environment (proxy variables, certificate files, SYSTEMROOT). Empty: the process's.
  updater::EnvLookup env;
  // Test builds: called on the hand-over's thread at each step. When it returns true, the
  // hand-over waits there until the host has begun to end (an ending signal placed there).
  std::function<bool(HandOverStep)> reached;
};

std::unique_ptr<Plugin> make_updater_plugin();
std::unique_ptr<Plugin> make_updater_plugin(UpdaterHooks hooks);

}  // namespace korvi
