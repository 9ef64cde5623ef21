#pragma once
// Opening a file in the very folder that its path names, not wherever a link leads by now.
#include <sys/types.h>

#include <string>

namespace korvi::os {

// The error of open_in_named_folder when the folder that the path names is, once opened,
// somewhere else: a link or another folder has taken its place since the path was judged.
inline constexpr int kFolderElsewhere = -1;

// Opens path with open's flags and mode. path is absolute with no link in its folder part, as
// real_path gives it. The folder is opened first and must really be at that path; the last name
// is then opened inside it and never through a link. The descriptor, or -1 with *error set to
// the errno value or to kFolderElsewhere.
int open_in_named_folder(const std::string& path, int flags, mode_t mode, int* error);

}  // namespace korvi::os
