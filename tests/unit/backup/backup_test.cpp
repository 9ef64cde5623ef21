#include "main/backup/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/backup/backup_folder.h"

namespace korvi {
namespace {
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below root (regular files and links), as paths relative to root.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory() || e.is_symlink()) out.push_back(fs::relative(e.path(), root).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// True when name is id, "_", eight digits, "_", six digits and ".json".
bool is_timed_name(const std::string& name, const std::string& id) {
  const std::string tail = "_dddddddd_dddddd.json";
  if (name.size() != id.size() + tail.size() || name.compare(0, id.size(), id) != 0) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = name[id.size() + i];
    if (tail[i] == 'd' ? (c < '0' || c > '9') : c != tail[i]) return false;
  }
  return true;
}

// A fresh XDG data home for each test; the backup folder is <home>/KorviLog/backups.
class Backups : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvi-backup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_data_home_ = old;
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    folder_ = home_ / "KorviLog" / "backups";
    original_cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(original_cwd_);
    if (old_data_home_)
      setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    if (old_tz_)
      setenv("TZ", old_tz_->c_str(), 1);
    else
      unsetenv("TZ");
    std::error_code ec;
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(home_, ec);
  }

  std::string saved(const std::string& id, const std::string& data) {
    auto path = save_local_backup(id, data);
    EXPECT_TRUE(path.is_ok()) << path.error();
    return path.is_ok() ? path.value() : std::string();
  }

  fs::path home_;
  fs::path folder_;
  fs::path original_cwd_;
  std::optional<std::string> old_data_home_, old_tz_;
};

TEST_F(Backups, ASaveReadsBackByteForByteUnderItsTimedName) {
  struct Case {
    std::string id, data;
  };
  const Case cases[] = {
      {"abc", R"({"id":"abc","beans":[1,2]})"},
      {"", ""},                                           // the name starts with "_"
      {"local_1741010709000", "not json {\n\ttrailing"},  // opaque text, no line end added
      {"한글-로그", "\xEF\xBB\xBF{\"bom\":true}"},        // a byte-order mark stays
      {"nul", std::string("a\0b", 3)},                    // every byte, even NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string path = saved(c.id, c.data);
    EXPECT_EQ(fs::path(path).parent_path(), folder_);
    EXPECT_TRUE(is_timed_name(fs::path(path).filename().string(), c.id)) << path;
    EXPECT_EQ(file_bytes(path), c.data);
    auto read = read_local_backup(path);
    ASSERT_TRUE(read.is_ok()) << read.error();
    EXPECT_EQ(read.value(), c.data);
  }
  // Nothing but the five backups: no temporary file is left beside them.
  EXPECT_EQ(files_below(folder_).size(), 5u);
}

TEST_F(Backups, TheNameCarriesTheLocalWallClockTime) {
  // The same instant in two zones: UTC, and nine hours ahead without daylight saving.
  for (auto [zone, offset] : {std::pair{"UTC0", 0}, std::pair{"KST-9", 9 * 3600}}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    auto expected_at = [offset = offset](std::time_t t) {
      t += offset;
      std::tm tm{};
      gmtime_r(&t, &tm);
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
      return std::string(buf);
    };
    const std::time_t before = std::time(nullptr);
    const std::string name = fs::path(saved("t", "x")).filename().string();
    const std::time_t after = std::time(nullptr);
    const std::string stamp = name.substr(2, 15);
    EXPECT_TRUE(stamp == expected_at(before) || stamp == expected_at(after)) << name;
    fs::remove(folder_ / name);
  }
}

TEST_F(Backups, ASecondSaveOfOneIdWithinOneSecondReplacesTheFirst) {
  // Two saves in a row nearly always share a second; when a second boundary falls between
  // them, two files are listed newest first, and the pair is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    fs::remove_all(folder_);
    const std::string first = saved("same", "first");
    const std::string second = saved("same", "second");
    auto listed = list_local_backups();
    ASSERT_TRUE(listed.is_ok()) << listed.error();
    if (first == second) {
      EXPECT_EQ(listed.value(), std::vector<std::string>{second});
      EXPECT_EQ(file_bytes(second), "second");
      return;
    }
    EXPECT_EQ(listed.value(), (std::vector<std::string>{second, first}));
  }
  ADD_FAILURE() << "three pairs of saves each crossed a second boundary";
}

TEST_F(Backups, ListsJsonEntriesInDescendingByteOrder) {
  fs::create_directories(folder_);
  for (const char* name : {"a_20250101_000000.json", "b_20250101_000000.json", "a_20250102_000000.json",
                           "a_20250101_000000.json.json", "x.tar.json", "..json",
                           // not listed: letter case, no extension, other extensions
                           "x.JSON", ".json", "x.json.tmp", "json", "x.", "x.jsonl"}) {
    write_file(folder_ / name, "{}");
  }
  fs::create_directory(folder_ / "dir.json");  // the entry's kind is not looked at
  fs::create_directory(folder_ / "sub");
  write_file(folder_ / "sub" / "nested.json", "{}");

  auto listed = list_local_backups();
  ASSERT_TRUE(listed.is_ok()) << listed.error();
  std::vector<std::string> expected;
  for (const char* name : {"x.tar.json", "dir.json", "b_20250101_000000.json", "a_20250102_000000.json",
                           "a_20250101_000000.json.json", "a_20250101_000000.json", "..json"}) {
    expected.push_back((folder_ / name).string());
  }
  EXPECT_EQ(listed.value(), expected);
}

TEST_F(Backups, TheFolderIsCreatedWithItsParentsOnFirstUse) {
  using Command = std::function<bool(const fs::path& folder)>;
  const std::pair<const char*, Command> commands[] = {
      {"list",
       [](const fs::path&) {
         auto r = list_local_backups();
         return r.is_ok() && r.value().empty();
       }},
      {"directory",
       [](const fs::path& folder) {
         auto r = get_backup_directory();
         return r.is_ok() && r.value() == folder.string();
       }},
      {"save",
       [](const fs::path& folder) {
         auto r = save_local_backup("x", "{}");
         return r.is_ok() && fs::path(r.value()).parent_path() == folder;
       }},
  };
  for (const auto& [what, command] : commands) {
    SCOPED_TRACE(what);
    const fs::path deeper = home_ / what / "data";
    setenv("XDG_DATA_HOME", deeper.c_str(), 1);
    EXPECT_TRUE(command(deeper / "KorviLog" / "backups"));
    EXPECT_TRUE(fs::is_directory(deeper / "KorviLog" / "backups"));
  }
}

TEST_F(Backups, SomethingInTheFolderPlaceIsReportedWithTheSystemText) {
  // A plain file where a folder on the way should be: the folder cannot be made.
  write_file(home_ / "KorviLog", "");
  EXPECT_EQ(list_local_backups().error(), "백업 디렉토리 생성 실패: Not a directory (os error 20)");
  EXPECT_EQ(save_local_backup("x", "{}").error(), "백업 디렉토리 생성 실패: Not a directory (os error 20)");

  // A plain file standing as the backup folder itself is taken as it is; each command then
  // fails with its own text, and the file is left alone.
  fs::remove(home_ / "KorviLog");
  fs::create_directories(home_ / "KorviLog");
  write_file(folder_, "keep");
  EXPECT_EQ(save_local_backup("x", "{}").error(), "백업 파일 생성 실패: Not a directory (os error 20)");
  EXPECT_EQ(list_local_backups().error(), "백업 디렉토리 읽기 실패: Not a directory (os error 20)");
  EXPECT_EQ(get_backup_directory().value(), folder_.string());
  EXPECT_EQ(file_bytes(folder_), "keep");
}

TEST_F(Backups, ReadAndDeleteFailuresCarryTheSystemText) {
  fs::create_directories(folder_);
  write_file(folder_ / "bad.json", "{\"x\":\"\xC3\x28\"}");
  fs::create_directory(folder_ / "dir.json");
  const std::string missing = (folder_ / "missing.json").string();

  EXPECT_EQ(read_local_backup((folder_ / "bad.json").string()).error(),
            "백업 파일 읽기 실패: stream did not contain valid UTF-8");
  EXPECT_EQ(read_local_backup(missing).error(), "백업 파일 열기 실패: No such file or directory (os error 2)");
  EXPECT_EQ(read_local_backup((folder_ / "dir.json").string()).error(),
            "백업 파일 열기 실패: Is a directory (os error 21)");
  EXPECT_EQ(delete_local_backup(missing).error(), "백업 파일 삭제 실패: No such file or directory (os error 2)");
  // Only files are deleted; an empty folder with a listed name stays.
  EXPECT_EQ(delete_local_backup((folder_ / "dir.json").string()).error(),
            "백업 파일 삭제 실패: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(folder_ / "dir.json"));

  const std::string path = saved("gone", "{}");
  EXPECT_TRUE(delete_local_backup(path).is_ok());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Backups, OnlyRegularFilesAreReadAndAFifoDoesNotHoldTheCall) {
  fs::create_directories(folder_);
  const fs::path fifo = folder_ / "pipe.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  write_file(folder_ / "real.json", "{}");
  fs::create_symlink("pipe.json", folder_ / "pipe-link.json");
  fs::create_symlink("real.json", folder_ / "real-link.json");
  struct Case {
    const char* name;
    std::string answer;  // the error, or the content after "="
  } cases[] = {
      {"pipe.json", "백업 파일 열기 실패: not a regular file"},
      {"pipe-link.json", "백업 파일 열기 실패: not a regular file"},
      {"real-link.json", "={}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = std::async(std::launch::async, [&] { return read_local_backup((folder_ / c.name).string()); });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Let the blocked open go, so the test can end and tell what happened.
      std::ofstream(fifo) << "";
      FAIL() << "reading waited for a writer";
    }
    auto r = read.get();
    EXPECT_EQ(r.is_ok() ? "=" + r.value() : r.error(), c.answer);
  }
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(Backups, ARelativeHomeStillGivesAnAbsoluteFolder) {
  struct RestoreHome {
    std::optional<std::string> value =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    ~RestoreHome() {
      if (value)
        setenv("HOME", value->c_str(), 1);
      else
        unsetenv("HOME");
    }
  } restore_home;
  fs::current_path(home_);
  setenv("HOME", "user/", 1);
  const fs::path expected = home_ / "user" / ".local" / "share" / "KorviLog" / "backups";
  // A relative XDG_DATA_HOME is no data home at all: the one under HOME is used.
  for (const char* data_home : {static_cast<const char*>(nullptr), "relative/data"}) {
    SCOPED_TRACE(data_home ? data_home : "no XDG_DATA_HOME");
    if (data_home)
      setenv("XDG_DATA_HOME", data_home, 1);
    else
      unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(get_backup_directory().value(), expected.string());
    // Listed paths are read and deleted like any other.
    const std::string path = saved("rel", "{\"x\":1}");
    ASSERT_EQ(list_local_backups().value(), std::vector<std::string>{path});
    EXPECT_EQ(read_local_backup(path).value(), "{\"x\":1}");
    EXPECT_TRUE(delete_local_backup(path).is_ok());
    EXPECT_FALSE(fs::exists(home_ / "relative"));
  }
}

TEST_F(Backups, UnfitLogIdsAreRefusedAndNothingIsWritten) {
  fs::create_directories(folder_);
  for (const std::string& id : {std::string("a/b"), std::string("..\\..\\evil"), std::string("C:evil"),
                                std::string("/etc/passwd"), std::string(":"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(save_local_backup(id, "{}").error(), kUnfitLogId);
  }
  EXPECT_TRUE(files_below(home_).empty());
}

TEST_F(Backups, PathsOutsideTheFolderAreRefusedWithoutTouchingThem) {
  fs::create_directories(folder_ / "sub");
  write_file(home_ / "outside.json", "secret");
  write_file(folder_ / "sub" / "nested.json", "nested");
  write_file(folder_ / "inside.json", "inside");
  fs::create_symlink(home_ / "outside.json", folder_ / "link-out.json");
  fs::create_symlink("../outside.json", folder_ / "relative-out.json");
  fs::create_symlink(folder_ / "sub", folder_ / "dir-link");
  fs::create_symlink("inside.json", folder_ / "link-in.json");
  fs::create_symlink(home_ / "nowhere.json", folder_ / "dangling.json");
  fs::current_path(folder_);

  const std::string f = folder_.string();
  const std::string refused[] = {
      (home_ / "outside.json").string(),
      f + "/../outside.json",
      f + "/sub/../../outside.json",
      f + "/sub/nested.json",
      f + "/dir-link/nested.json",
      f + "/link-out.json",
      f + "/relative-out.json",
      f + "/dangling.json",
      f,  // the folder itself, in every spelling
      f + "/",
      f + "/.",
      f + "/sub/..",
      "../outside.json",  // relative to the current folder
      "/etc/hostname",
      "",
      std::string("inside.json\0x", 13),
  };
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read_local_backup(path).error(), kOutsideBackupFolder);
    EXPECT_EQ(delete_local_backup(path).error(), kOutsideBackupFolder);
  }
  EXPECT_EQ(file_bytes(home_ / "outside.json"), "secret");
  EXPECT_EQ(file_bytes(folder_ / "sub" / "nested.json"), "nested");
  EXPECT_TRUE(fs::is_symlink(folder_ / "link-out.json"));
  EXPECT_TRUE(fs::is_directory(folder_));

  // Spellings that normalise into the folder are accepted, and so is a link that stays in it.
  for (const std::string& path : {f + "/inside.json", f + "/sub/../inside.json", f + "/./inside.json",
                                  std::string("inside.json"), f + "/link-in.json"}) {
    SCOPED_TRACE(path);
    auto read = read_local_backup(path);
    ASSERT_TRUE(read.is_ok()) << read.error();
    EXPECT_EQ(read.value(), "inside");
  }
  EXPECT_TRUE(delete_local_backup("inside.json").is_ok());
  EXPECT_FALSE(fs::exists(folder_ / "inside.json"));
}

TEST_F(Backups, ASaveNeverFollowsALinkStandingAtTheBackupName) {
  // The file appears by rename, which replaces a link rather than writing through it.
  fs::create_directories(folder_);
  write_file(home_ / "target.txt", "untouched");
  setenv("TZ", "UTC0", 1);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
    const fs::path planted = folder_ / ("p_" + std::string(stamp) + ".json");
    fs::create_symlink(home_ / "target.txt", planted);
    const std::string path = saved("p", "new");
    if (path != planted.string()) {  // a second went by: plant again
      fs::remove(planted);
      fs::remove(path);
      continue;
    }
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_EQ(file_bytes(planted), "new");
    EXPECT_EQ(file_bytes(home_ / "target.txt"), "untouched");
    return;
  }
  ADD_FAILURE() << "could not plant a link at the name of the save";
}

// A save in a child process that is stopped in the middle of writing its data: the write that
// reaches limit bytes raises SIGXFSZ, whose handler kills the child with SIGKILL (kill) or stops
// it (stop; the write then fails once it goes on). Either way the save's file holds a part of
// the data and nothing of its own runs meanwhile. Answers the child's pid.
enum class Interrupt { kill, stop };
Interrupt g_interrupt = Interrupt::kill;

void on_file_too_large(int) {
  if (g_interrupt == Interrupt::kill) kill(getpid(), SIGKILL);
  raise(SIGSTOP);
}

pid_t save_interrupted_in_child(const std::string& id, std::size_t size, rlim_t limit, Interrupt how) {
  const std::string data(size, 'y');
  const pid_t pid = fork();
  if (pid != 0) return pid;
  g_interrupt = how;
  struct sigaction action {};
  action.sa_handler = on_file_too_large;
  sigaction(SIGXFSZ, &action, nullptr);
  const rlimit small{limit, limit};
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ok = save_local_backup(id, data).is_ok();
  _exit(ok ? 0 : 1);
}

TEST_F(Backups, ASaveKilledMidWriteLeavesOnlyCompleteFilesOnceTheFolderIsUsedAgain) {
  using NextUse = std::function<std::vector<std::string>()>;  // the files it adds
  const std::pair<const char*, NextUse> next_uses[] = {
      {"a listing",
       [] {
         EXPECT_TRUE(list_local_backups().is_ok());
         return std::vector<std::string>{};
       }},
      {"a save", [this] { return std::vector<std::string>{fs::path(saved("next", "{}")).filename().string()}; }},
  };
  for (const auto& [what, next_use] : next_uses) {
    SCOPED_TRACE(what);
    fs::remove_all(folder_);
    const std::string earlier = saved("big", "earlier backup");
    const std::string earlier_name = fs::path(earlier).filename().string();

    const pid_t child = save_interrupted_in_child("big", 1 << 20, 64 * 1024, Interrupt::kill);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // The dead save left its part-written file behind.
    ASSERT_EQ(files_below(folder_).size(), 2u);

    std::vector<std::string> expected = next_use();
    expected.push_back(earlier_name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_below(folder_), expected);
    EXPECT_EQ(file_bytes(earlier), "earlier backup");
  }
}

TEST_F(Backups, TheFileOfASaveStillRunningIsLeftAlone) {
  // Another host may be saving into the same folder; its save is stopped in the middle of its
  // write while this host lists and saves.
  const std::string earlier = saved("big", "earlier backup");
  const pid_t child = save_interrupted_in_child("big", 1 << 20, 64 * 1024, Interrupt::stop);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  ASSERT_EQ(files_below(folder_).size(), 2u);

  EXPECT_TRUE(list_local_backups().is_ok());
  const std::string other = saved("other", "{}");
  EXPECT_EQ(files_below(folder_).size(), 3u) << "the running save's file was removed";

  // Going on, its write fails (the file is too large for it) and it removes its own file.
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(files_below(folder_), (std::vector<std::string>{fs::path(earlier).filename().string(),
                                                            fs::path(other).filename().string()}));
  EXPECT_EQ(file_bytes(earlier), "earlier backup");
}

TEST_F(Backups, ASaveIsItsOwnersAloneWhateverTheUmask) {
  // Nobody else may open the file while it is written (and lock it before the save does), nor
  // read the roast log after.
  const mode_t saved_umask = umask(0);
  const std::string path = saved("private", "{}");
  umask(saved_umask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << std::strerror(errno);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Locks the first new save file in a folder before the save's own open of it has returned: the
// folder is watched for opens that wait for an answer (fanotify), and the first open of a
// save's file is let through only once the watcher holds a lock on that file. Every other open
// is let through at once.
class FirstSaveFileLocker {
 public:
  explicit FirstSaveFileLocker(const fs::path& folder) {
    watch_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (watch_ < 0) {
      unavailable_ = std::string("fanotify: ") + std::strerror(errno);
      return;
    }
    if (fanotify_mark(watch_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0) {
      unavailable_ = std::string("fanotify mark: ") + std::strerror(errno);
      return;
    }
    if (pipe2(stop_, O_CLOEXEC) != 0) {
      unavailable_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    watcher_ = std::thread([this] { watch(); });
  }
  ~FirstSaveFileLocker() {
    if (watcher_.joinable()) {
      const char byte = 0;
      [[maybe_unused]] ssize_t n = write(stop_[1], &byte, 1);
      watcher_.join();
    }
    release();
    // Closing the watch lets every open still waiting through.
    for (int fd : {watch_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  const std::optional<std::string>& unavailable() const { return unavailable_; }
  // The name of the file locked, empty while none is.
  std::string locked_name() {
    std::lock_guard lock(mutex_);
    return locked_name_;
  }
  // Lets go of the lock.
  void release() {
    std::lock_guard lock(mutex_);
    if (held_ >= 0) close(held_);
    held_ = -1;
  }

 private:
  void watch() {
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{watch_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const ssize_t n = read(watch_, buffer, sizeof buffer);
      if (n <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        bool keep = false;
        {
          std::lock_guard lock(mutex_);
          const std::string name = fs::read_symlink("/proc/self/fd/" + std::to_string(event->fd)).filename();
          if (locked_name_.empty() && name.starts_with(".korvi-backup-") && flock(event->fd, LOCK_EX | LOCK_NB) == 0) {
            locked_name_ = name;
            held_ = event->fd;
            keep = true;
          }
        }
        fanotify_response answer{event->fd, FAN_ALLOW};
        [[maybe_unused]] ssize_t written = write(watch_, &answer, sizeof answer);
        if (!keep) close(event->fd);
      }
    }
  }

  int watch_ = -1;
  int stop_[2] = {-1, -1};
  std::optional<std::string> unavailable_;
  std::thread watcher_;
  std::mutex mutex_;
  std::string locked_name_;
  int held_ = -1;
};

TEST_F(Backups, AFileSomeoneElseLocksFirstCostsTheSaveItsNameNotAWait) {
  // Whoever opens a save's new file and locks it before the save does (a clean-up of another
  // host that takes it for a dead save's, or anyone else) must not hold the save, and the
  // window with it, for as long as they like: the save goes on under a fresh name.
  ASSERT_TRUE(get_backup_directory().is_ok());
  FirstSaveFileLocker locker(folder_);
  if (locker.unavailable()) GTEST_SKIP() << "no watch that answers opens here: " << *locker.unavailable();
  auto save = std::async(std::launch::async, [] { return save_local_backup("contested", "{\"beans\":1}"); });
  const bool answered = save.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const std::string contested = locker.locked_name();
  locker.release();  // a save that waits for the lock goes on now, so that the test can end
  ASSERT_FALSE(contested.empty()) << "the watch locked no save file";
  ASSERT_TRUE(answered) << "the save waited for the lock on its file";
  auto path = save.get();
  ASSERT_TRUE(path.is_ok()) << path.error();
  EXPECT_EQ(file_bytes(path.value()), "{\"beans\":1}");
  const std::string name = fs::path(path.value()).filename().string();
  EXPECT_EQ(files_below(folder_), (std::vector<std::string>{contested, name}));
  // Let go, the contested file is a leftover like any other.
  auto listed = list_local_backups();
  ASSERT_TRUE(listed.is_ok()) << listed.error();
  EXPECT_EQ(listed.value(), std::vector<std::string>{path.value()});
  EXPECT_EQ(files_below(folder_), std::vector<std::string>{name});
}

// A small tmpfs as the data home, in a mount namespace of this test process alone.
class FullDisk : public Backups {
 protected:
  void SetUp() override {
    Backups::SetUp();
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "no private mount namespace here (" << std::strerror(errno)
                   << "); run as root to test a full disk";
    }
    if (mount("tmpfs", home_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << ")";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(home_.c_str(), MNT_DETACH);
    Backups::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(FullDisk, AFailedSaveLeavesNoPartialFileAndEveryOtherBackup) {
  const std::string kept = saved("kept", "earlier backup");
  const std::string same_id = saved("big", "small first version");
  const std::string big(256 * 1024, 'x');  // four times the filesystem

  auto failed = save_local_backup("big", big);
  EXPECT_EQ(failed.error(), "백업 데이터 쓰기 실패: No space left on device (os error 28)");
  auto listed = list_local_backups();
  ASSERT_TRUE(listed.is_ok()) << listed.error();
  EXPECT_EQ(listed.value(), (std::vector<std::string>{kept, same_id}));
  EXPECT_EQ(file_bytes(kept), "earlier backup");
  EXPECT_EQ(file_bytes(same_id), "small first version");
  EXPECT_EQ(files_below(folder_).size(), 2u);  // the aside copy was removed
}

TEST_F(FullDisk, AReadOnlyFolderRefusesChangesWithTheSystemText) {
  const std::string kept = saved("kept", "earlier backup");
  ASSERT_EQ(mount(nullptr, home_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(save_local_backup("new", "{}").error(), "백업 파일 생성 실패: Read-only file system (os error 30)");
  EXPECT_EQ(delete_local_backup(kept).error(), "백업 파일 삭제 실패: Read-only file system (os error 30)");
  EXPECT_EQ(read_local_backup(kept).value(), "earlier backup");
  EXPECT_EQ(list_local_backups().value(), std::vector<std::string>{kept});
}

}  // namespace
}  // namespace korvi
