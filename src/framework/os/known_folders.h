#pragma once
// The user's well-known folders (XDG base and user directories).
#include <optional>
#include <string>

namespace korvi::os {

// $XDG_DATA_HOME when absolute, else $HOME/.local/share. Empty when neither can be had.
std::string xdg_data_home();
// $XDG_CACHE_HOME, else $HOME/.cache.
std::string xdg_cache_home();
// A user directory from $XDG_CONFIG_HOME/user-dirs.dirs ("DOWNLOAD", "DOCUMENTS", ...), with
// links followed when it exists, else the conventional folder under $HOME. A relative value,
// or one that really is the home folder or a folder above it, counts as not set. Nothing when
// there is no home.
std::optional<std::string> xdg_user_dir(const std::string& name);
// $HOME (a relative one taken from the current folder), else the password database's entry.
std::optional<std::string> home_dir();

}  // namespace korvi::os
