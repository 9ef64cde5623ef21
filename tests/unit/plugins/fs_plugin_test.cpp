#include "framework/plugins/fs/fs_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "framework/plugins/fs/fs_scope.h"
#include "open_hook.h"
#include "road/fake_host.h"

namespace korvi {
namespace {

namespace fsys = std::filesystem;
using ::testing::HasSubstr;

// A home of its own with XDG user folders under names the code cannot guess.
class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fsys::temp_directory_path() / "korvi-fs-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    fsys::create_directories(home_ + "/.config");
    std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Saved Files\"\n"
                                                        "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    downloads_ = home_ + "/Saved Files";
    // "saved files" is another folder than "Saved Files" here; Downloads and Documents are the
    // folders used when the file names none or a disabled one.
    for (const char* d : {"/Saved Files/sub", "/saved files", "/Papers", "/Desktop", "/Downloads", "/Documents"}) {
      fsys::create_directories(home_ + d);
    }
    fsys::create_directory_symlink(home_ + "/Desktop", downloads_ + "/to-desktop");
    fsys::create_symlink(home_ + "/Desktop/planted.csv", downloads_ + "/dangling");
    // The same home under another name, and a link in it that leads back to it.
    home_link_ = home_ + "-link";
    fsys::create_directory_symlink(home_, home_link_);
    fsys::create_directory_symlink(home_, home_ + "/papers-link");
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    view_ = std::make_shared<testing::FakeWebview>("main", "main");
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_fs_plugin());
    app_ = testing::make_road_app({view_}, std::move(plugins));
  }
  void TearDown() override {
    ::setenv("HOME", saved_home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    fsys::remove_all(home_);
    fsys::remove(home_link_);
    fsys::remove(beside_home());
  }

  // A file in the folder that holds home.
  std::string beside_home() const { return home_ + "-beside.csv"; }

  // write_file as the pages' saving function sends it: raw bytes, path and options headers.
  std::string write_file(const std::string& encoded_path, const std::string& options = R"({"baseDir":7})") {
    auto request = testing::command_request("plugin%3Afs%7Cwrite_file", "roast;data", "application/octet-stream");
    request.headers.emplace_back("path", encoded_path);
    if (!options.empty()) request.headers.emplace_back("options", options);
    return testing::send(*app_, view_, request)->body();
  }

  std::string call(const std::string& command, const std::string& json) {
    return testing::send(*app_, view_, testing::command_request("plugin%3Afs%7C" + command, json))->body();
  }

  // Reads the user folders from a user-dirs file in a config folder of its own that gives both
  // Downloads and Documents as value; an empty value goes back to the file under $HOME/.config.
  void use_user_folders(const std::string& value) {
    if (value.empty()) {
      ::unsetenv("XDG_CONFIG_HOME");
      return;
    }
    use_user_dirs_file("XDG_DOWNLOAD_DIR=\"" + value + "\"\nXDG_DOCUMENTS_DIR=\"" + value + "\"\n");
  }

  // Reads the user folders from a user-dirs file of these lines in a config folder of its own.
  void use_user_dirs_file(const std::string& lines) {
    std::string config = home_ + "/other-config";
    fsys::create_directories(config);
    std::ofstream(config + "/user-dirs.dirs") << lines;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }

  static std::string forbidden(const std::string& path) { return "\"forbidden path: " + path + "\""; }

  std::string home_, home_link_, downloads_, saved_home_;
  std::shared_ptr<testing::FakeWebview> view_;
  std::unique_ptr<App> app_;
};

TEST_F(FsPluginTest, WriteFileStaysDirectlyInsideDownloadsOrDocuments) {
  struct Case {
    std::string path;     // percent-encoded, as the header carries it
    std::string options;
    std::string answer;
    std::string user_folders = {};  // the user-dirs value of both folders; empty: the fixture's file
    std::string home = {};          // $HOME for this case; empty: the fixture's home
    std::string link_to_home = {};  // made a link to home after start-up, just before the call
  };
  const std::string home_name = fsys::path(home_).filename().string();
  const std::string bashrc = home_ + "/.bashrc";
  const std::vector<Case> cases = {
      {"roast.csv", R"({"baseDir":7})", "null"},
      {"%EB%A1%9C%EC%8A%A4%ED%8C%85.csv", R"({"baseDir":"Download"})", "null"},  // a Korean name
      {".hidden.csv", R"({"baseDir":7})", "null"},
      {"sub%2Froast.csv", R"({"baseDir":7})", forbidden(downloads_ + "/sub/roast.csv")},
      {"", R"({"baseDir":7})", forbidden(downloads_)},
      {"to-desktop%2Fx.csv", R"({"baseDir":7})", forbidden(downloads_ + "/to-desktop/x.csv")},
      {home_ + "/Desktop/x.csv", "", forbidden(home_ + "/Desktop/x.csv")},
      {home_ + "/Papers/x.csv", "", "null"},
      {home_ + "/Papers/deeper/x.csv", "", forbidden(home_ + "/Papers/deeper/x.csv")},
      {"roast.csv", R"({"baseDir":21})", forbidden(home_ + "/roast.csv")},
      {"roast.csv", R"({"baseDir":99})", "\"unknown base directory 99\""},
      {bashrc, "", forbidden(bashrc)},
      // The folder's name in other letter case is another, existing folder.
      {home_ + "/saved files/roast.csv", "", forbidden(home_ + "/saved files/roast.csv")},
      {home_ + "/PAPERS/x.csv", "", forbidden(home_ + "/PAPERS/x.csv")},
      // A user folder that is the home folder (as xdg-user-dirs marks a disabled one), the root
      // or no absolute path stands for the default folder, never for the home folder.
      {bashrc, "", forbidden(bashrc), "$HOME/"},
      {".bashrc", R"({"baseDir":7})", "null", "$HOME/"},  // lands in Downloads
      {home_ + "/Downloads/x.csv", "", "null", "$HOME/"},
      {home_ + "/Documents/x.csv", "", "null", "$HOME/"},
      {bashrc, "", forbidden(bashrc), "$HOME"},
      {bashrc, "", forbidden(bashrc), "$HOME//."},
      {bashrc, "", forbidden(bashrc), "$HOME/./"},
      {bashrc, "", forbidden(bashrc), "$HOME/Papers/.."},
      {bashrc, "", forbidden(bashrc), "$HOME/../" + home_name + "/"},
      {bashrc, "", forbidden(bashrc), home_ + "/"},
      // Judged by where it really is: a link to home, home through /proc, home named through a
      // link of its own, a folder above home.
      {bashrc, "", forbidden(bashrc), "$HOME/papers-link"},
      {".bashrc", R"({"baseDir":6})", "null", "$HOME/papers-link"},  // lands in Documents
      {bashrc, "", forbidden(bashrc), "/proc/self/root" + home_},
      {bashrc, "", forbidden(bashrc), home_, home_link_},
      {home_link_ + "/.profile", "", forbidden(home_link_ + "/.profile"), home_, home_link_},
      {home_link_ + "/Downloads/x.csv", "", "null", home_, home_link_},
      {beside_home(), "", forbidden(beside_home()), "$HOME/.."},
      {bashrc, "", forbidden(bashrc), "$HOME/.."},
      // A folder that is not there yet stands as written; one made a link to home later does not
      // open home, neither through it nor beside it.
      {home_ + "/later/x.csv", "", "\"failed to open " + home_ + "/later/x.csv: No such file or directory\"",
       "$HOME/later"},
      {home_ + "/later/.bashrc", "", forbidden(home_ + "/later/.bashrc"), "$HOME/later", "", home_ + "/later"},
      {bashrc, "", forbidden(bashrc), "$HOME/later"},
      {"/korvi-root-probe.csv", "", forbidden("/korvi-root-probe.csv"), "/"},
      {"/korvi-root-probe.csv", "", forbidden("/korvi-root-probe.csv"), "/.."},
      {home_ + "/Documents/x.csv", "", "null", "/"},
      {"x.csv", R"({"baseDir":6})", "null", "Papers"},  // relative: Documents
      {home_ + "/Papers/x.csv", "", forbidden(home_ + "/Papers/x.csv"), "Papers"},
      {home_ + "/Papers/x.csv", "", forbidden(home_ + "/Papers/x.csv"), "$HOMEPapers"},
      // Other spellings of a folder of its own still name it.
      {home_ + "/Papers/x.csv", "", "null", "$HOME/Papers/"},
      {home_ + "/Papers/x.csv", "", "null", "$HOME/./Desktop/../Papers"},
      {"x.csv", R"({"baseDir":7})", "null", "$HOME/Papers//"},
  };
  for (const auto& c : cases) {
    use_user_folders(c.user_folders);
    ::setenv("HOME", (c.home.empty() ? home_ : c.home).c_str(), 1);
    if (!c.link_to_home.empty()) fsys::create_directory_symlink(home_, c.link_to_home);
    EXPECT_EQ(write_file(c.path, c.options), c.answer)
        << c.path << " " << c.options << " with " << c.user_folders << " and home " << c.home;
  }
  ::setenv("HOME", home_.c_str(), 1);

  std::ifstream written(downloads_ + "/roast.csv");
  std::string content;
  std::getline(written, content);
  EXPECT_EQ(content, "roast;data");
  EXPECT_TRUE(fsys::exists(downloads_ + "/\xEB\xA1\x9C\xEC\x8A\xA4\xED\x8C\x85.csv"));
  EXPECT_TRUE(fsys::exists(home_ + "/Papers/x.csv"));
  EXPECT_TRUE(fsys::exists(home_ + "/Documents/x.csv"));
  EXPECT_FALSE(fsys::exists(home_ + "/Desktop/x.csv"));
  EXPECT_TRUE(fsys::exists(home_ + "/Downloads/.bashrc"));
  EXPECT_FALSE(fsys::exists(bashrc));
  EXPECT_FALSE(fsys::exists(home_ + "/.profile"));
  EXPECT_FALSE(fsys::exists(beside_home()));
  EXPECT_TRUE(fsys::exists(home_ + "/Documents/.bashrc"));
  EXPECT_FALSE(fsys::exists(home_ + "/saved files/roast.csv"));
  std::error_code ignored;
  EXPECT_FALSE(fsys::remove("/korvi-root-probe.csv", ignored));  // only there when the root was let in
}

// The read commands give a file picked in a dialog whole, or line by line without the line ends.
TEST_F(FsPluginTest, AFilePickedInADialogIsReadWholeOrByLines) {
  const std::string file = downloads_ + "/sub/picked.csv";
  std::ofstream(file, std::ios::binary) << "first\r\n\nsemi;colon\nlast";
  app_->state().get<FsRuntimeScope>()->allow_file(file);
  const std::string path = Json{{"path", file}}.dump();
  EXPECT_EQ(call("read_file", path), "first\r\n\nsemi;colon\nlast");
  EXPECT_EQ(call("read_text_file", path), "\"first\\r\\n\\nsemi;colon\\nlast\"");
  const std::string rid = call("read_text_file_lines", path);
  ASSERT_THAT(rid, ::testing::MatchesRegex("[0-9]+"));
  const std::string next = "{\"rid\":" + rid + "}";
  for (const char* line : {"\"first\"", "\"\"", "\"semi;colon\"", "\"last\"", "null"}) {
    EXPECT_EQ(call("read_text_file_lines_next", next), line);
  }
  // The end closed the reader.
  EXPECT_EQ(call("read_text_file_lines_next", next), "\"resource id " + rid + " is invalid\"");
  const std::string beside = Json{{"path", downloads_ + "/sub/other.csv"}}.dump();
  EXPECT_EQ(call("read_text_file_lines", beside), forbidden(downloads_ + "/sub/other.csv"));
}

// What a file holds; nothing when there is no file.
std::optional<std::string> content_of(const std::string& path) {
  if (!fsys::exists(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A folder in a scope swapped for a link to one outside, before the check or between the check
// and the open, leads no command out: what is opened is what was judged.
TEST_F(FsPluginTest, AFolderSwappedForALinkLeadsNoCommandOutOfTheScopes) {
  struct Folder {
    const char* what;
    std::string path;     // a folder whose files are in a scope
    std::string outside;  // where the link put in its place leads
    bool read_scope;      // the read commands may use its files too
  };
  const std::string picked = home_ + "/Picked";
  fsys::create_directory(picked);
  app_->state().get<FsRuntimeScope>()->allow_directory(picked);
  // Home is outside every scope, and a Downloads folder that leads there gives none.
  const std::vector<Folder> folders = {
      {"Downloads", downloads_, home_, false},
      {"a folder picked in a dialog", picked, home_ + "/Desktop", true},
  };
  enum class Command { write_file_new, write_file_existing, open_then_write, read_file, read_text_file_lines };
  enum class Swap { none, before_check, between_check_and_open };
  const std::string name = "swapped.csv";

  // The command's answer, and for an open file what a write through it answers.
  auto run = [&](Command command, const std::string& path) -> std::string {
    switch (command) {
      case Command::write_file_new:
      case Command::write_file_existing:
        return write_file(path, "");
      case Command::open_then_write: {
        std::string rid = call("open", Json{{"path", path}, {"options", {{"write", true}, {"create", true}}}}.dump());
        if (rid.empty() || !std::isdigit(static_cast<unsigned char>(rid[0]))) return rid;
        auto request = testing::command_request("plugin%3Afs%7Cwrite", "abc", "application/octet-stream");
        request.headers.emplace_back("rid", rid);
        std::string written = testing::send(*app_, view_, request)->body();
        testing::send(*app_, view_, testing::command_request("plugin%3Aresources%7Cclose", "{\"rid\":" + rid + "}"));
        return "wrote " + written;
      }
      case Command::read_file:
        return call("read_file", Json{{"path", path}}.dump());
      case Command::read_text_file_lines: {
        std::string rid = call("read_text_file_lines", Json{{"path", path}}.dump());
        if (rid.empty() || !std::isdigit(static_cast<unsigned char>(rid[0]))) return rid;
        return call("read_text_file_lines_next", "{\"rid\":" + rid + "}");
      }
    }
    return {};
  };
  struct Allowed {
    std::string answer;   // of the command
    std::string content;  // of the file in the folder afterwards
  };
  auto allowed = [](Command command) -> Allowed {
    switch (command) {
      case Command::write_file_new:
      case Command::write_file_existing:
        return {"null", "roast;data"};
      case Command::open_then_write:
        return {"wrote 3", "abc"};
      case Command::read_file:
        return {"inside", "inside"};
      case Command::read_text_file_lines:
        return {"\"inside\"", "inside"};
    }
    return {};
  };

  for (const auto& folder : folders) {
    for (Command command : {Command::write_file_new, Command::write_file_existing, Command::open_then_write,
                            Command::read_file, Command::read_text_file_lines}) {
      const bool reads = command == Command::read_file || command == Command::read_text_file_lines;
      if (reads && !folder.read_scope) continue;
      for (Swap swap : {Swap::none, Swap::before_check, Swap::between_check_and_open}) {
        static const char* const kCommands[] = {"write_file of a new file", "write_file of a file there",
                                                "open, then write", "read_file", "read_text_file_lines"};
        static const char* const kSwaps[] = {"no link", "a link before the check", "a link before the open"};
        SCOPED_TRACE(::testing::Message() << folder.what << ": " << kCommands[static_cast<int>(command)] << " with "
                                          << kSwaps[static_cast<int>(swap)]);
        const std::string inside = folder.path + "/" + name;
        const std::string outside = folder.outside + "/" + name;
        const bool existing = command != Command::write_file_new && command != Command::open_then_write;
        if (existing) {
          std::ofstream(inside) << "inside";
          std::ofstream(outside) << "kept";
        }
        const std::string away = folder.path + ".away";
        auto put_link = [&] {
          fsys::rename(folder.path, away);
          fsys::create_directory_symlink(folder.outside, folder.path);
        };
        if (swap == Swap::before_check) put_link();
        std::optional<test::BeforeNextOpenBelow> hook;
        if (swap != Swap::before_check) {
          hook.emplace(folder.path, swap == Swap::between_check_and_open ? std::function<void()>(put_link) : [] {});
        }

        const std::string answer = run(command, inside);
        const bool hook_ran = hook && hook->ran();
        hook.reset();
        if (fsys::is_symlink(folder.path)) {
          fsys::remove(folder.path);
          fsys::rename(away, folder.path);
        }

        if (swap == Swap::none) {
          EXPECT_EQ(answer, allowed(command).answer);
          EXPECT_EQ(content_of(inside), allowed(command).content);
        } else {
          EXPECT_EQ(answer, forbidden(inside));
          EXPECT_EQ(content_of(inside), existing ? std::optional<std::string>("inside") : std::nullopt);
        }
        if (swap != Swap::before_check) {
          EXPECT_TRUE(hook_ran) << "no open after the check";
        }
        EXPECT_EQ(content_of(outside), existing ? std::optional<std::string>("kept") : std::nullopt);
        fsys::remove(inside);
        fsys::remove(outside);
      }
    }
  }
}

// Puts this thread in a mount namespace of its own, private from the system's, so that the mounts
// it makes are seen by nobody else. The reason when the machine gives none.
std::optional<std::string> own_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const int first = errno;
    // Without root, a user namespace of its own gives the right to mount; it needs a process
    // that runs a single thread.
    if (::geteuid() == 0) return std::string("no mount namespace of its own: ") + std::strerror(first);
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("no mount namespace of its own (") + std::strerror(first) +
             "), nor a user namespace to make one in (" + std::strerror(errno) + ")";
    }
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  }
  return std::nullopt;
}

// The default folders and the stock user-dirs entries are judged like any other user folder:
// one that is home itself or a folder above it, through a link or a second mount of home, gives
// no scope, and nothing is written in home or above.
TEST_F(FsPluginTest, NoUserFolderThatIsHomeOrAboveGivesAScope) {
  enum class Made { link_to_home, link_to_parent, link_to_root, home_mounted };
  struct Case {
    const char* what;
    std::string user_dirs;             // the lines of the user-dirs file
    Made made;                         // what the folders below become
    std::vector<std::string> folders;  // under home
    std::string path;                  // percent-encoded, as the header carries it
    std::string options;
    std::string answer;
  };
  const std::string none;
  const std::string stock = "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
  const std::string disabled = "XDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/\"\n";
  const std::string papers = "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  const std::vector<std::string> defaults = {"Downloads", "Documents"};
  const std::string profile = home_ + "/.profile";
  const std::string probe = "/korvi-root-probe.csv";
  const std::string beside = fsys::path(beside_home()).filename().string();
  const std::vector<Case> cases = {
      {"no entry", none, Made::link_to_home, defaults, ".bashrc", R"({"baseDir":7})",
       forbidden(home_ + "/Downloads/.bashrc")},
      {"no entry", none, Made::link_to_home, defaults, ".bashrc", R"({"baseDir":6})",
       forbidden(home_ + "/Documents/.bashrc")},
      {"no entry", none, Made::link_to_home, defaults, profile, "", forbidden(profile)},
      {"disabled entries", disabled, Made::link_to_home, defaults, ".bashrc", R"({"baseDir":7})",
       forbidden(home_ + "/Downloads/.bashrc")},
      {"stock entries", stock, Made::link_to_home, defaults, ".bashrc", R"({"baseDir":7})",
       forbidden(home_ + "/Downloads/.bashrc")},
      {"stock entries", stock, Made::link_to_home, defaults, profile, "", forbidden(profile)},
      {"no entry", none, Made::link_to_parent, defaults, beside, R"({"baseDir":7})",
       forbidden(home_ + "/Downloads/" + beside)},
      {"stock entries", stock, Made::link_to_parent, defaults, beside_home(), "", forbidden(beside_home())},
      {"no entry", none, Made::link_to_root, defaults, probe.substr(1), R"({"baseDir":7})",
       forbidden(home_ + "/Downloads" + probe)},
      {"no entry", none, Made::link_to_root, defaults, probe, "", forbidden(probe)},
      {"stock entries", stock, Made::link_to_root, defaults, probe, "", forbidden(probe)},
      // Needs a mount namespace: these rows come last.
      {"home mounted at the Documents entry", papers, Made::home_mounted, {"Papers"}, home_ + "/Papers/.bashrc", "",
       forbidden(home_ + "/Papers/.bashrc")},
      {"home mounted at the Documents entry", papers, Made::home_mounted, {"Papers"}, ".bashrc",
       R"({"baseDir":6})", "null"},  // lands in the default Documents
      {"home mounted at the default Downloads", none, Made::home_mounted, {"Downloads"}, ".bashrc",
       R"({"baseDir":7})", forbidden(home_ + "/Downloads/.bashrc")},
  };
  std::optional<std::string> no_namespace;
  bool in_namespace = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << ": " << c.path << " " << c.options);
    if (c.made == Made::home_mounted && !in_namespace) {
      no_namespace = own_mount_namespace();
      if (no_namespace) break;
      in_namespace = true;
    }
    use_user_dirs_file(c.user_dirs);
    for (const auto& f : c.folders) {
      const std::string folder = home_ + "/" + f;
      if (c.made == Made::home_mounted) {
        ASSERT_EQ(::mount(home_.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
      } else {
        fsys::remove_all(folder);
        const std::string target = c.made == Made::link_to_home     ? home_
                                   : c.made == Made::link_to_parent ? fsys::path(home_).parent_path().string()
                                                                    : "/";
        fsys::create_directory_symlink(target, folder);
      }
    }
    EXPECT_EQ(write_file(c.path, c.options), c.answer);
    for (const auto& f : c.folders) {
      const std::string folder = home_ + "/" + f;
      if (c.made == Made::home_mounted) {
        ASSERT_EQ(::umount2(folder.c_str(), MNT_DETACH), 0) << std::strerror(errno);
      } else {
        fsys::remove(folder);
        fsys::create_directory(folder);
      }
    }
    // Taken away again, so that each row shows only what it wrote itself.
    for (const std::string& outside : {home_ + "/.bashrc", profile, probe, beside_home()}) {
      std::error_code ignored;
      EXPECT_FALSE(fsys::remove(outside, ignored)) << outside << " was written";
    }
  }
  if (no_namespace) GTEST_SKIP() << "the rows with a second mount of home need " << *no_namespace;
  EXPECT_TRUE(fsys::exists(home_ + "/Documents/.bashrc"));
}

// A page's mode gives a new file or folder its read, write and execute bits, never
// set-user-ID, set-group-ID or sticky; the umask still applies.
TEST_F(FsPluginTest, ANewFileTakesOnlyThePermissionBitsOfTheMode) {
  struct Case {
    const char* command;
    int mode;
    mode_t bits;
  } cases[] = {
      {"write_file", 04755, 0755}, {"write_file", 02755, 0755}, {"write_file", 01777, 0755},
      {"write_file", 0600, 0600},  {"open", 04755, 0755},       {"open", 07777, 0755},
      {"open", 0640, 0640},        {"mkdir", 01777, 0755},      {"mkdir", 07777, 0755},
      {"mkdir", 0700, 0700},
  };
  // mkdir has no path scope of its own: the folder is one the user picked in a dialog.
  app_->state().get<FsRuntimeScope>()->allow_directory(downloads_);
  const mode_t saved_umask = ::umask(022);
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "made-" + std::to_string(n++) + ".sh";
    if (std::string(c.command) == "write_file") {
      EXPECT_EQ(write_file(name, Json{{"baseDir", 7}, {"mode", c.mode}}.dump()), "null");
    } else if (std::string(c.command) == "mkdir") {
      EXPECT_EQ(call("mkdir", Json{{"path", name}, {"options", {{"baseDir", 7}, {"mode", c.mode}}}}.dump()), "null");
    } else {
      Json options = {{"baseDir", 7}, {"write", true}, {"create", true}, {"mode", c.mode}};
      EXPECT_THAT(call("open", Json{{"path", name}, {"options", options}}.dump()), ::testing::MatchesRegex("[0-9]+"));
    }
    struct stat st {};
    ASSERT_EQ(::stat((downloads_ + "/" + name).c_str(), &st), 0) << c.command << " " << c.mode;
    EXPECT_EQ(st.st_mode & 07777, c.bits) << c.command << " with mode " << std::oct << c.mode;
  }
  ::umask(saved_umask);
}

TEST_F(FsPluginTest, OpenNeverReachesTheHomeFolderThroughADisabledUserFolder) {
  use_user_folders("$HOME/");
  std::string profile = home_ + "/.profile";
  EXPECT_EQ(call("open", Json{{"path", profile}, {"options", {{"write", true}, {"create", true}}}}.dump()),
            forbidden(profile));
  EXPECT_FALSE(fsys::exists(profile));
}

TEST_F(FsPluginTest, ALinkThatPointsOutIsNeverWrittenThrough) {
  std::string answer = write_file("dangling");
  EXPECT_THAT(answer, HasSubstr("failed to open"));
  EXPECT_FALSE(fsys::exists(home_ + "/Desktop/planted.csv"));
}

TEST_F(FsPluginTest, CommandsWithoutAPathScopeAreRefused) {
  std::ofstream(downloads_ + "/there.csv") << "x";
  for (const char* command : {"exists", "read_file", "read_text_file", "read_dir", "mkdir", "read_text_file_lines"}) {
    std::string path = downloads_ + "/there.csv";
    EXPECT_EQ(call(command, Json{{"path", path}}.dump()), forbidden(path)) << command;
  }
  EXPECT_EQ(call("exists", "{}"), "\"missing required key path\"");
}

TEST_F(FsPluginTest, OpenThenWriteThroughTheResource) {
  std::string rid = call("open", R"({"path":"opened.csv","options":{"baseDir":7,"write":true,"create":true}})");
  ASSERT_THAT(rid, ::testing::MatchesRegex("[0-9]+"));
  auto request = testing::command_request("plugin%3Afs%7Cwrite", "abc", "application/octet-stream");
  request.headers.emplace_back("rid", rid);
  EXPECT_EQ(testing::send(*app_, view_, request)->body(), "3");
  EXPECT_EQ(call("write", R"({"rid":999})"), "\"resource id 999 is invalid\"");
  // Closing the resource closes the file.
  EXPECT_EQ(testing::send(*app_, view_, testing::command_request("plugin%3Aresources%7Cclose", "{\"rid\":" + rid + "}"))->body(),
            "null");
  std::ifstream in(downloads_ + "/opened.csv");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "abc");
  EXPECT_EQ(call("open", R"({"path":"sub/x.csv","options":{"baseDir":7,"write":true,"create":true}})"),
            forbidden(downloads_ + "/sub/x.csv"));
}

}  // namespace
}  // namespace korvi
