#pragma once
// The file-system path test: which paths a file command may touch, from the scopes of its
// grants, the plugin's global scope and the paths the user picked in a file dialog.
#include <mutex>
#include <string>
#include <vector>

#include "framework/invoke.h"
#include "framework/ipc/capability_set.h"

namespace korvi {

struct AppConfig;

// Paths the user chose in a file dialog during this run; the file commands may use them.
class FsRuntimeScope {
 public:
  void allow_file(const std::string& path);
  void allow_directory(const std::string& path);  // the folder and everything below it
  bool allows(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> patterns_;
};

// The form of path the test looks at: canonical when the path exists; otherwise "." and ".."
// taken out as written and the longest existing folder above made canonical, so no link
// can carry a new file out of the folder it seems to be in.
std::string path_under_test(const std::string& path);

// Whether a call with grants may use tested, a path in the form path_under_test gives (or the
// real path of a file opened). patterns are read from the scope values' "path" entries, with a
// leading "$VARIABLE" replaced by its folder.
bool path_allowed(const std::string& tested, const std::vector<CommandGrant>& grants, const CapabilitySet& set,
                  const FsRuntimeScope* runtime, const AppConfig& config);

}  // namespace korvi
