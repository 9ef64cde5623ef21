#pragma once
// The user's and the application's well-known folders, as pages name them: by number or name
// in a call's "baseDir", and as "$NAME" variables at the start of a scope's path pattern.
#include <optional>
#include <string>

#include "framework/json.h"

namespace korvi {

struct AppConfig;

// The folder a "baseDir" value names (a number of the page-side enumeration or its name),
// nothing when the value names none or the folder cannot be had here.
std::optional<std::string> base_directory(const Json& value, const AppConfig& config);

// The folder of a path variable without "$" ("DOWNLOAD", "DOCUMENT", "HOME", ...).
std::optional<std::string> path_variable(const std::string& name, const AppConfig& config);

// The folder that a "$NAME" at the start of a scope's path pattern stands for, with its links
// followed. A user folder (Downloads, Documents, Desktop and the other XDG user directories),
// wherever its path came from, stands for none when it is the home folder or one above it.
std::optional<std::string> scope_folder(const std::string& name, const AppConfig& config);

}  // namespace korvi
