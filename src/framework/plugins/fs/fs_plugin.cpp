/*
 * Serves the page's file-system commands. Every path is joined to its optional base folder, turned
 * into the form path_under_test gives, and checked by path_allowed against the request's grants,
 * the capabilities, the runtime scope and the config. Files are opened through
 * open_in_named_folder, and the opened file's real path is checked again. Open files and line
 * readers are kept in the calling web view's resource table under a numeric id that later calls
 * name. initialize must run before invoke, because it sets the runtime scope that every check
 * reads.
 */
#include "framework/plugins/fs/fs_plugin.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "framework/app.h"
#include "framework/ipc/command_request.h"
#include "framework/os/file_in_folder.h"
#include "framework/os/real_path.h"
#include "framework/utf8_text.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/fs/base_directory.h"
#include "framework/plugins/fs/fs_scope.h"

namespace korvi {
namespace {

// Owns one descriptor and closes it when destroyed. read_all and write_file keep one on the stack,
// so the file is closed on every exit, including a throw.
class FileResource : public Resource {
 public:
  explicit FileResource(int fd) : fd_(fd) {}
  ~FileResource() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads the lines of the open file fd, which it takes over.
class LineReader : public Resource {
 public:
  // If fdopen fails, the descriptor is closed here, so it does not stay open; good() then reports
  // false.
  explicit LineReader(int fd) : file_(::fdopen(fd, "rb")) {
    if (!file_) ::close(fd);
  }
  ~LineReader() override {
    if (file_) std::fclose(file_);
    // Frees the buffer that getline allocated and grew.
    std::free(buffer_);
  }
  bool good() const { return file_ != nullptr; }
  std::optional<std::string> next() {
    // getline grows buffer_ as needed; a negative count means end of file or a read error.
    const ssize_t n = ::getline(&buffer_, &capacity_, file_);
    if (n < 0) return std::nullopt;
    std::string line(buffer_, static_cast<std::size_t>(n));
    // Removes "\n" and then "\r", so LF and CRLF lines come out alike. A last line without a
    // newline is returned as it is.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  std::FILE* file_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

// Reads errno when called, so it must be called before anything else can change errno.
std::string system_error(const std::string& what, const std::string& path) {
  return "failed to " + what + " " + path + ": " + std::strerror(errno);
}

// Writes all of data; false with errno set on failure.
bool write_all(int fd, const Bytes& data) {
  // Retries after EINTR and keeps going after partial writes until every byte is written.
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class FsPlugin : public Plugin {
 public:
  std::string name() const override { return "fs"; }

  // Registers a fresh FsRuntimeScope in the app state, where the dialog plugin adds chosen paths,
  // and keeps a pointer for the checks.
  void initialize(App& app, const Json&) override {
    app.state().manage(std::make_shared<FsRuntimeScope>());
    runtime_ = app.state().get<FsRuntimeScope>();
  }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    using Handler = InvokeResponse (FsPlugin::*)(App&, InvokeRequest&);
    // Maps command names to member handlers. Each handler returns its response, and answer_with
    // sends it.
    static const std::map<std::string, Handler> kCommands = {
        {"exists", &FsPlugin::exists},
        {"mkdir", &FsPlugin::mkdir},
        {"open", &FsPlugin::open},
        {"read_dir", &FsPlugin::read_dir},
        {"read_file", &FsPlugin::read_file},
        {"read_text_file", &FsPlugin::read_text_file},
        {"read_text_file_lines", &FsPlugin::read_text_file_lines},
        {"read_text_file_lines_next", &FsPlugin::read_text_file_lines_next},
        {"write", &FsPlugin::write},
        {"write_file", &FsPlugin::write_file},
    };
    auto it = kCommands.find(command);
    if (it == kCommands.end()) return false;
    answer_with(request, [&] { return (this->*(it->second))(app, request); });
    return true;
  }

 private:
  // A path that a call names: as the page named it (joined to its base folder), and in the form
  // the scopes judged it, which is the one used.
  struct CheckedPath {
    std::string named;
    std::string judged;
  };

  bool allowed(App& app, const InvokeRequest& request, const std::string& tested) const {
    return path_allowed(tested, request.grants, *app.context().capabilities, runtime_.get(), app.config());
  }

  // The path the call names, joined to its base folder, and checked against the scopes.
  CheckedPath checked_path(App& app, const InvokeRequest& request, const std::string& path, const Json& options) {
    // An absolute path ignores the base, and an empty path names the base itself. With baseDir 12
    // (TEMP, "/tmp"), "a/b" gives "/tmp/a/b". Without a base the path is used as given.
    std::string resolved = path;
    if (options.is_object() && options.contains("baseDir") && !options["baseDir"].is_null()) {
      auto base = base_directory(options["baseDir"], app.config());
      if (!base) throw ArgumentError("unknown base directory " + options["baseDir"].dump());
      if (path.empty() || path[0] != '/') resolved = path.empty() ? *base : *base + "/" + path;
    }
    // The judged form is the one allowed() checks and the one every later file operation uses; the
    // named form appears only in "forbidden path" messages.
    CheckedPath checked{resolved, path_under_test(resolved)};
    if (!allowed(app, request, checked.judged)) throw ArgumentError("forbidden path: " + resolved);
    return checked;
  }

  // Opens the file where the scopes judged it: in the folder checked, never through a link put in
  // its place since, and only when the file opened is itself allowed.
  int open_checked(App& app, const InvokeRequest& request, const CheckedPath& path, int flags, mode_t mode) {
    int error = 0;
    // kFolderElsewhere means the folder is not where it was judged to be, which answers "forbidden
    // path" rather than a system error.
    const int fd = os::open_in_named_folder(path.judged, flags, mode, &error);
    if (fd < 0 && error == os::kFolderElsewhere) throw ArgumentError("forbidden path: " + path.named);
    if (fd < 0) {
      errno = error;
      throw ArgumentError(system_error("open", path.judged));
    }
    // errno is saved right away, because the allowed() call that follows may change it before the
    // failure message is built.
    const auto opened = os::real_path_of(fd);
    const int why = errno;
    if (opened && allowed(app, request, *opened)) return fd;
    ::close(fd);
    // The file opened but lies outside the allowed scopes, so it is closed and refused.
    if (opened) throw ArgumentError("forbidden path: " + path.named);
    errno = why;
    throw ArgumentError(system_error("open", path.judged));
  }

  CheckedPath path_from_args(App& app, const InvokeRequest& request) {
    const Json& args = command_args(request);
    // A missing "options" becomes JSON null, which checked_path treats as having no base folder.
    Json options = args.contains("options") ? args["options"] : Json();
    return checked_path(app, request, string_arg(args, "path"), options);
  }

  InvokeResponse exists(App& app, InvokeRequest& request) {
    struct stat st;
    // stat follows links, and any failure, including a denied permission, answers false.
    return InvokeResponse::success(::stat(path_from_args(app, request).judged.c_str(), &st) == 0);
  }

  InvokeResponse mkdir(App& app, InvokeRequest& request) {
    const Json& args = command_args(request);
    // A missing "options" becomes an empty object, so every option takes its default.
    const Json& options = args.contains("options") ? args["options"] : Json::object();
    std::string path = path_from_args(app, request).judged;
    bool recursive = bool_arg(options, "recursive", false);
    const mode_t mode = permission_bits(options, 0777);
    if (recursive) {
      // Creates each prefix ending before a "/" from index 1 on, and ignores ones that exist:
      // "/a/b/c" makes "/a" and "/a/b", then the last mkdir makes "/a/b/c".
      for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) throw ArgumentError(system_error("create", part));
      }
    }
    // Without "recursive", a folder that already exists is an error.
    if (::mkdir(path.c_str(), mode) != 0 && !(recursive && errno == EEXIST)) {
      throw ArgumentError(system_error("create", path));
    }
    return InvokeResponse::success(nullptr);
  }

  // The page's "mode" for a new file or folder, read, write and execute bits only: a page never
  // makes a set-user-ID, set-group-ID or sticky one. The umask applies on top.
  static mode_t permission_bits(const Json& options, mode_t unset = 0644) {
    // For example, "mode" 04755 gives 0755. A missing mode gives the default, 0644 for files and
    // 0777 for mkdir.
    return static_cast<mode_t>(optional_int_arg(options, "mode").value_or(unset)) & 0777;
  }

  static int open_flags(const Json& options) {
    // Read defaults to true and append implies write, so {"read": false, "write": true} gives
    // O_WRONLY. O_NOFOLLOW makes the open fail when the last component is a link. "createNew"
    // takes precedence over "create".
    bool read = bool_arg(options, "read", true);
    bool append = bool_arg(options, "append", false);
    bool write = bool_arg(options, "write", false) || append;
    int flags = O_CLOEXEC | O_NOFOLLOW;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (append) flags |= O_APPEND;
    if (bool_arg(options, "truncate", false)) flags |= O_TRUNC;
    if (bool_arg(options, "createNew", false)) {
      flags |= O_CREAT | O_EXCL;
    } else if (bool_arg(options, "create", false)) {
      flags |= O_CREAT;
    }
    return flags;
  }

  InvokeResponse open(App& app, InvokeRequest& request) {
    const Json& args = command_args(request);
    const Json& options = args.contains("options") ? args["options"] : Json::object();
    int fd = open_checked(app, request, path_from_args(app, request), open_flags(options), permission_bits(options));
    // Answers the id of the new FileResource in the caller's resource table.
    return InvokeResponse::success(app.resources(request.webview_label).add(std::make_shared<FileResource>(fd)));
  }

  InvokeResponse write(App& app, InvokeRequest& request) {
    // The id comes from the "rid" header when present, else from the arguments. A header that does
    // not parse as JSON yields a discarded value, which goes to rid_arg as it is.
    auto rid_text = find_header(request.headers, "rid");
    std::uint32_t rid = 0;
    if (rid_text) {
      rid = rid_arg(Json{{"rid", Json::parse(*rid_text, nullptr, false)}});
    } else {
      rid = rid_arg(command_args(request));
    }
    auto file = app.resources(request.webview_label).get<FileResource>(rid);
    // A lookup that finds no FileResource under the id answers "invalid".
    if (!file) throw ArgumentError("resource id " + std::to_string(rid) + " is invalid");
    Bytes data = body_bytes(request);
    if (!write_all(file->fd(), data)) throw ArgumentError(system_error("write to resource", std::to_string(rid)));
    // On success every byte has been written, so the answer is the size of the body.
    return InvokeResponse::success(data.size());
  }

  InvokeResponse read_dir(App& app, InvokeRequest& request) {
    // The folder is read at its judged path without open_checked. stat follows links, so a link to
    // a folder is both isSymlink and isDirectory, and a broken link is only isSymlink. Entries
    // come in readdir order, with "." and ".." skipped.
    std::string path = path_from_args(app, request).judged;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) throw ArgumentError(system_error("read the folder", path));
    Json entries = Json::array();
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st, lst;
      std::string full = path + "/" + name;
      bool has = ::stat(full.c_str(), &st) == 0;
      bool link = ::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
      entries.push_back({{"name", lossy_utf8(name)},
                         {"isDirectory", has && S_ISDIR(st.st_mode)},
                         {"isFile", has && S_ISREG(st.st_mode)},
                         {"isSymlink", link}});
    }
    ::closedir(dir);
    return InvokeResponse::success(std::move(entries));
  }

  Bytes read_all(App& app, const InvokeRequest& request) {
    const CheckedPath path = path_from_args(app, request);
    int fd = open_checked(app, request, path, O_RDONLY, 0);
    FileResource file(fd);
    Bytes out;
    // Reads in 64 KiB chunks until read returns 0.
    std::uint8_t buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ArgumentError(system_error("read", path.judged));
      if (n == 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  InvokeResponse read_file(App& app, InvokeRequest& request) {
    // The bytes are answered raw, without JSON encoding.
    return InvokeResponse::raw(read_all(app, request));
  }

  InvokeResponse read_text_file(App& app, InvokeRequest& request) {
    Bytes bytes = read_all(app, request);
    // Bytes that are not valid UTF-8 are replaced instead of failing the call.
    return InvokeResponse::success(lossy_utf8(std::string(bytes.begin(), bytes.end())));
  }

  InvokeResponse read_text_file_lines(App& app, InvokeRequest& request) {
    const CheckedPath path = path_from_args(app, request);
    auto reader = std::make_shared<LineReader>(open_checked(app, request, path, O_RDONLY, 0));
    // The file is opened and checked before the reader exists; if fdopen fails, the reader has
    // already closed the descriptor.
    if (!reader->good()) throw ArgumentError(system_error("open", path.judged));
    // Answers the reader's id, which read_text_file_lines_next uses to fetch each line.
    return InvokeResponse::success(app.resources(request.webview_label).add(reader));
  }

  // The next line, or null at the end (the reader is closed then).
  InvokeResponse read_text_file_lines_next(App& app, InvokeRequest& request) {
    std::uint32_t rid = rid_arg(command_args(request));
    auto& table = app.resources(request.webview_label);
    auto reader = table.get<LineReader>(rid);
    if (!reader) throw ArgumentError("resource id " + std::to_string(rid) + " is invalid");
    auto line = reader->next();
    if (!line) {
      // End of file and a read error both close the reader and answer null.
      table.close(rid);
      return InvokeResponse::success(nullptr);
    }
    return InvokeResponse::success(lossy_utf8(*line));
  }

  // The body is the file's content; the "path" header names it (percent-encoded) and the
  // "options" header carries the base folder and how to open it.
  InvokeResponse write_file(App& app, InvokeRequest& request) {
    auto path_header = find_header(request.headers, "path");
    if (!path_header) throw ArgumentError("missing file path");
    Json options = Json::object();
    if (auto text = find_header(request.headers, "options")) {
      // A header that is not valid JSON parses to a discarded value, which is not an object and is
      // refused.
      options = Json::parse(*text, nullptr, false);
      if (!options.is_object()) throw ArgumentError("the options header is not a JSON object");
    }
    const CheckedPath path = checked_path(app, request, percent_decode_lossy(*path_header), options);
    Bytes data = body_bytes(request);
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
    // By default the file is truncated and created if missing, unlike "open", where "create"
    // defaults to false.
    flags |= bool_arg(options, "append", false) ? O_APPEND : O_TRUNC;
    if (bool_arg(options, "createNew", false)) {
      flags |= O_CREAT | O_EXCL;
    } else if (bool_arg(options, "create", true)) {
      flags |= O_CREAT;
    }
    FileResource file(open_checked(app, request, path, flags, permission_bits(options)));
    if (!write_all(file.fd(), data)) throw ArgumentError(system_error("write", path.judged));
    return InvokeResponse::success(nullptr);
  }

  // Set by initialize and shared with the dialog plugin through the app state; allowed() passes it
  // to path_allowed.
  std::shared_ptr<FsRuntimeScope> runtime_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace korvi
