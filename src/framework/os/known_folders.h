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
// its links followed (real_path), else the conventional folder under $HOME as written. A
// relative value, or one that is no folder of its own, counts as not set. Nothing when there is
// no home. The conventional folder is not judged here: see folder_of_its_own.
std::optional<std::string> xdg_user_dir(const std::string& name);
// folder with its links followed (real_path), or nothing when that is the home folder or a
// folder above it (the root too): a scope on it would reach every file in home. Judged by path
// and by device and inode number, so that neither another spelling, a link nor a second mount
// of home passes for a folder of its own.
std::optional<std::string> folder_of_its_own(const std::string& folder);
// $HOME (a relative one taken from the current folder), else the password database's entry.
std::optional<std::string> home_dir();

}  // namespace korvi::os
