/*
 * Lists a folder with opendir and readdir, passing each name but the dot entries to a callback.
 */
#include "framework/os/folder_listing.h"

#include <dirent.h>

#include <cerrno>

namespace korvi::os {

int list_folder(const std::string& folder, const std::function<void(std::string_view name)>& each) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return errno;
  while (const dirent* entry = readdir(dir)) {
    // The view points into readdir's buffer: each must copy what it keeps.
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    each(name);
  }
  closedir(dir);
  return 0;
}

}  // namespace korvi::os
