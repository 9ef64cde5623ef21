// The path plugin: path text operations and the well-known folders, for the pages.
#include <unistd.h>

#include "framework/app.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/core/core_plugins.h"
#include "framework/plugins/core/path_text.h"
#include "framework/plugins/fs/base_directory.h"

namespace korvi {
namespace {

// Requires "paths" to be an array of strings and keeps their order. An empty array gives an empty
// list, so "resolve" then answers the normalized current folder and "join" answers ".".
std::vector<std::string> paths_arg(const Json& args) {
  if (!args.contains("paths") || !args["paths"].is_array()) throw ArgumentError("missing required key paths");
  std::vector<std::string> out;
  for (const auto& p : args["paths"]) {
    if (!p.is_string()) throw ArgumentError("invalid args `paths`: expected a list of strings");
    out.push_back(p.get<std::string>());
  }
  return out;
}

// Each absolute part replaces everything gathered so far, and empty parts are skipped. A "/" is
// added only when the text so far is non-empty and does not already end in "/". For example, start
// "/home/u" with parts {"a", "/etc", "b"} gives "/etc/b". The result is not normalized; callers
// normalize it.
std::string join_paths(const std::vector<std::string>& parts, std::string start) {
  std::string out = std::move(start);
  for (const auto& p : parts) {
    if (!p.empty() && p[0] == '/') {
      out = p;
    } else if (!p.empty()) {
      out = out.empty() || out.back() == '/' ? out + p : out + "/" + p;
    }
  }
  return out;
}

// Normalizes first, so trailing slashes and "." parts do not hide the name: "a/b/c.txt/" gives
// "c.txt". A normal form of "/", "." or any text ending in ".." has no name and gives "". With no
// slash, rfind's npos + 1 wraps to 0, which keeps the whole text.
std::string file_name(const std::string& path) {
  std::string normal = lexically_normal(path);
  if (normal == "/" || normal == "." || normal.ends_with("..")) return "";
  return normal.substr(normal.rfind('/') + 1);
}

// Falls back to "/" when getcwd fails, for example when the path does not fit in the 4096-byte
// buffer.
std::string current_dir() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

class PathPlugin : public Plugin {
 public:
  std::string name() const override { return "path"; }

  // Returns false for commands it does not know. Each known command goes through answer_with,
  // which gets fn's result wrapped as a success; ArgumentErrors thrown inside the lambdas are left
  // to answer_with.
  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    const Json& args = command_args(request);
    auto run = [&](auto fn) {
      answer_with(request, [&] { return InvokeResponse::success(fn()); });
      return true;
    };
    if (command == "resolve_directory") {
      return run([&]() -> Json {
        if (!args.contains("directory")) throw ArgumentError("missing required key directory");
        auto base = base_directory(args["directory"], app.config());
        if (!base) throw ArgumentError("unknown path");
        auto rest = optional_string_arg(args, "path");
        // An absolute "path" replaces the base entirely through join_paths. The result is not
        // normalized: base "/home/u/.cache" with path "x/../y" answers "/home/u/.cache/x/../y".
        return rest && !rest->empty() ? join_paths({*rest}, *base) : *base;
      });
    }
    // Relative parts are taken from the process's current folder, so the answer is always
    // absolute.
    if (command == "resolve") return run([&]() -> Json { return lexically_normal(join_paths(paths_arg(args), current_dir())); });
    if (command == "normalize") {
      return run([&]() -> Json {
        std::string path = string_arg(args, "path");
        return path.empty() ? std::string(".") : lexically_normal(path);
      });
    }
    // Starting from empty text keeps the result relative unless some part is absolute; leading
    // ".." parts survive normalization.
    if (command == "join") return run([&]() -> Json { return lexically_normal(join_paths(paths_arg(args), "")); });
    if (command == "dirname") {
      return run([&]() -> Json {
        std::string normal = lexically_normal(string_arg(args, "path"));
        // "/" and "." have no parent. Otherwise "a" gives ".", "/a" gives "/" and "a/b" gives "a".
        if (normal == "/" || normal == ".") throw ArgumentError("Couldn't get the parent directory");
        auto slash = normal.rfind('/');
        if (slash == std::string::npos) return std::string(".");
        return slash == 0 ? std::string("/") : normal.substr(0, slash);
      });
    }
    if (command == "extname") {
      return run([&]() -> Json {
        std::string name = file_name(string_arg(args, "path"));
        auto dot = name.rfind('.');
        // A dot at index 0 is a hidden-file name such as ".bashrc", which has no extension.
        // "archive.tar.gz" gives "gz", and "a." gives "".
        if (dot == std::string::npos || dot == 0) throw ArgumentError("Couldn't get the extension of the file");
        return name.substr(dot + 1);
      });
    }
    if (command == "basename") {
      return run([&]() -> Json {
        std::string name = file_name(string_arg(args, "path"));
        if (name.empty()) throw ArgumentError("Couldn't get the basename");
        // The suffix is stripped only when the name is strictly longer, so the answer is never
        // empty: "notes.txt" with ".txt" gives "notes", while ".txt" with ".txt" stays ".txt".
        if (auto ext = optional_string_arg(args, "ext"); ext && name.size() > ext->size() && name.ends_with(*ext)) {
          name.resize(name.size() - ext->size());
        }
        return name;
      });
    }
    if (command == "is_absolute") {
      return run([&]() -> Json {
        std::string path = string_arg(args, "path");
        // Purely textual: only a leading "/" counts.
        return !path.empty() && path[0] == '/';
      });
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace korvi
