// The host's bridge supervision end to end: a host built on the real framework (scripted
// event loop, see bridge_test_host.cpp) in a folder of its own with the test bridge beside
// it as korvi-bridge, started from another folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "child_watch.h"

extern char** environ;

namespace korvi {
namespace {

namespace fs = std::filesystem;
using test::wait_until;

const std::string kStartLine = "[KorviBridge] 내장 브릿지 sidecar 기동됨 (ws://localhost:8765)\n";
const std::string kExitLine = "[KorviBridge] 앱 종료 — 내장 브릿지 종료됨\n";
const std::string kStartFailed = "[KorviBridge] sidecar 기동 실패: ";

// What the host's standard output and error are.
enum class Streams { Held, Closed, BrokenPipes };

// One run of the test host; its standard input is the test's, its output and error are held
// by the test unless streams says otherwise.
class HostRun {
 public:
  // Spawns the host with three close-on-exec pipes; posix_spawn's dup2 clears that flag only on
  // the copies at descriptors 0, 1 and 2, so the child inherits no other end of these pipes.
  HostRun(const fs::path& exe, const fs::path& cwd, const std::vector<std::string>& extra_env,
          Streams streams = Streams::Held) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // With Closed, the host starts with no descriptors 1 and 2; the out and err pipes still exist,
    // and their readers end once the parent closes the write ends below.
    if (streams == Streams::Closed) {
      posix_spawn_file_actions_addclose(&actions, 1);
      posix_spawn_file_actions_addclose(&actions, 2);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    }
    // The read ends are closed before the spawn, so no process reads these pipes; the reader
    // threads are handed /dev/null instead and end at once on its end of file.
    if (streams == Streams::BrokenPipes) {
      // Nobody reads: every write of the host there meets a pipe without a reader.
      close(out[0]);
      close(err[0]);
      out[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
      err[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // The host runs in elsewhere(), not app_dir(), so a bridge found there shows it was looked up
    // beside the executable and not in the current folder.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> env_texts;
    // The child gets the test's whole environment with extra_env appended after it.
    for (char** e = environ; *e; ++e) env_texts.emplace_back(*e);
    env_texts.insert(env_texts.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    // The pointers point into env_texts and exe_text, which stay alive until posix_spawn has
    // returned.
    for (auto& t : env_texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::string exe_text = exe.string();
    char* argv[] = {exe_text.data(), nullptr};
    int rc = posix_spawn(&pid_, exe_text.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends: while it held a write end, a reader
    // would never see end of file, and out_to_end would never return.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("cannot start the test host");
    stdin_ = in[1];
    // The readers start only after a successful spawn; each one appends to its own string under
    // mutex_.
    out_reader_ = std::thread([this, fd = out[0]] { collect(fd, out_); });
    err_reader_ = std::thread([this, fd = err[0]] { collect(fd, err_); });
  }

  // Stdin is closed and every process is killed before the readers are joined; joining first would
  // block for as long as any process still held a write end.
  ~HostRun() {
    if (stdin_ >= 0) close(stdin_);
    test::kill_and_reap(pid_);
    for (int pid : others_) test::kill_and_reap(pid);
    join_readers();
  }

  // Another host process that shares these streams (one started by a restart).
  void adopt(int pid) { others_.push_back(pid); }

  // An ASSERT here leaves only send itself, not the calling test.
  void send(const std::string& order) {
    std::string line = order + "\n";
    ASSERT_EQ(write(stdin_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  std::string out() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() const {
    std::lock_guard lock(mutex_);
    return err_;
  }

  // Everything the host wrote: waits until every process that shares its streams has ended, so
  // the last lines written before the exit are not still in the pipe.
  std::string out_to_end() {
    // Once joined, the string is final; a second call skips the join because the threads are no
    // longer joinable.
    join_readers();
    return out();
  }
  std::string err_to_end() {
    join_readers();
    return err();
  }

  // Waits until standard output (or error) holds text at least count times.
  bool wait_out(const std::string& text, std::size_t count = 1) {
    // Overlapping matches count too, so after a restart a count of 2 waits for the second start
    // line.
    return wait_until([&] { return occurrences(out(), text) >= count; });
  }
  bool wait_err(const std::string& text) {
    return wait_until([&] { return err().find(text) != std::string::npos; });
  }

  // The host's exit code (-1 when it ended by a signal); waits for it.
  int wait_exit(int pid = 0) {
    // Pass 0 for the main host. waitpid fails, giving -2, for a pid that was already reaped or is
    // not a child.
    int status = 0;
    if (waitpid(pid ? pid : pid_, &status, 0) < 0) return -2;
    // The reaped main host is marked so that the destructor does not kill a pid that may have been
    // reused.
    if (!pid) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int pid() const { return pid_; }

 private:
  // The search resumes one past each match, so "aa" is counted 3 times in "aaaa".
  static std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
  }

  void join_readers() {
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
  }

  // Reads until end of file or an error, then closes its own descriptor, which is then no longer
  // the constructor's to close.
  void collect(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      into.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
  }

  int pid_ = -1;
  int stdin_ = -1;
  // Pids handed to adopt; the destructor kills and reaps them, and wait_exit with an explicit pid
  // does not remove them.
  std::vector<int> others_;
  // Guards out_ and err_, which the reader threads append to while the test reads them.
  mutable std::mutex mutex_;
  std::string out_, err_;
  std::thread out_reader_, err_reader_;
};

// One way to end a host: an order on its standard input, or else a signal.
struct HostEnd {
  const char* name;
  // Null means the host is ended by the signal instead of an order.
  const char* order;
  int signal;
  int code;  // its exit code; -1: ended by the signal
};

void end_host(HostRun& host, const HostEnd& end) {
  if (end.order) {
    host.send(end.order);
  } else {
    // An ASSERT here leaves only end_host; the test goes on and its wait_exit then reports the
    // outcome.
    ASSERT_EQ(kill(host.pid(), end.signal), 0);
  }
}

enum class BridgeFile { Program, Missing, NotExecutable };

class BridgeSupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bridges that a killed host leaves behind are then reparented to this process, which is what
    // lets TearDown reap them.
    test::become_subreaper();
    fs::create_directories(app_dir());
    fs::create_directories(elsewhere());
    fs::create_directories(records());
    // The host runs from a copy in app_dir(), so place_bridge can put korvi-bridge beside it.
    fs::copy_file(KORVI_BRIDGE_TEST_HOST_EXE, host_exe());
  }

  void TearDown() override {
    // Bridges a host left behind, and their workers, are this process's children now.
    for (const auto& record : test::bridge_records(records())) {
      test::kill_and_reap(record["pid"].get<int>());
      if (record["worker"].is_number()) test::kill_and_reap(record["worker"].get<int>());
    }
  }

  fs::path app_dir() const { return scratch_.path() / "app"; }
  fs::path elsewhere() const { return scratch_.path() / "elsewhere"; }
  fs::path records() const { return scratch_.path() / "records"; }
  fs::path host_exe() const { return app_dir() / "korvi-log"; }

  // Missing places nothing. NotExecutable keeps only owner read and write, so starting the program
  // fails with "Permission denied".
  void place_bridge(BridgeFile file) {
    const fs::path bridge = app_dir() / "korvi-bridge";
    if (file == BridgeFile::Program) fs::copy_file(KORVI_TEST_BRIDGE_EXE, bridge);
    if (file == BridgeFile::NotExecutable) {
      fs::copy_file(KORVI_TEST_BRIDGE_EXE, bridge);
      fs::permissions(bridge, fs::perms::owner_read | fs::perms::owner_write);
    }
  }

  // The host takes the records folder, the bridge's mode and a flood size from these variables;
  // mode "hang" is the default.
  std::unique_ptr<HostRun> start_host(const std::string& mode = "hang", Streams streams = Streams::Held) {
    return std::make_unique<HostRun>(host_exe(), elsewhere(),
                                     std::vector<std::string>{"KORVI_TEST_BRIDGE_DIR=" + records().string(),
                                                              "KORVI_TEST_BRIDGE_MODE=" + mode,
                                                              "KORVI_TEST_BRIDGE_FLOOD_MB=64"},
                                     streams);
  }

  // Each run of a table case starts with no records; their bridges are gone by then.
  void clear_records() {
    fs::remove_all(records());
    fs::create_directories(records());
  }

  // Tells whether the file named after pid plus suffix exists in the records folder.
  bool marker(int pid, const char* suffix) const { return fs::exists(records() / (std::to_string(pid) + suffix)); }

  test::ScratchDir scratch_;
};

TEST_F(BridgeSupervisionTest, StartsTheProgramBesideTheHostAndKillsItAtExit) {
  place_bridge(BridgeFile::Program);
  auto host = start_host();
  ASSERT_TRUE(host->wait_out(kStartLine));
  auto record = test::wait_for_record(records());
  ASSERT_TRUE(record);
  const int bridge = (*record)["pid"];

  EXPECT_EQ((*record)["ppid"], host->pid());
  // The record shows the bridge started with no arguments, with its input on a pipe and no other
  // inherited descriptors.
  EXPECT_EQ((*record)["args"], nlohmann::json::array());
  EXPECT_EQ((*record)["embedded"], "1");
  EXPECT_EQ((*record)["cwd"], elsewhere().string()) << "the child works in the host's current folder";
  EXPECT_EQ((*record)["stdin"], "pipe");
  EXPECT_EQ((*record)["fds"], nlohmann::json::array());
  EXPECT_TRUE(test::process_running(bridge));

  host->send("env");
  ASSERT_TRUE(host->wait_out("host-env: "));
  host->send("exit");
  EXPECT_EQ(host->wait_exit(), 0);
  // The bridge's own output appears in neither of the host's streams, and "env" reports that the
  // variable is unset in the host.
  EXPECT_EQ(host->out_to_end(), kStartLine + "host-env: (unset)\n" + kExitLine);
  EXPECT_EQ(host->err_to_end(), "");
  EXPECT_FALSE(test::process_running(bridge));
  EXPECT_FALSE(marker(bridge, ".stdin-closed")) << "killed outright, not asked to stop through its input";
}

TEST_F(BridgeSupervisionTest, WhateverTheProgramDoesTheHostRunsOnAndEndsIt) {
  place_bridge(BridgeFile::Program);
  struct Case {
    const char* mode;
    const char* settled;  // what shows the bridge has settled before the exit
  };
  const Case cases[] = {
      {"ignoreterm", ".json"},  {"closepipes", ".json"}, {"flood", ".flood-done"},
      {"exit", "ended"},        {"crash", "ended"},
  };
  // Each mode first waits for its settled sign: a marker file, or the bridge having ended on its
  // own, as with exit and crash. Only then is the host asked to answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    clear_records();
    auto host = start_host(c.mode);
    auto record = test::wait_for_record(records());
    ASSERT_TRUE(record);
    const int bridge = (*record)["pid"];
    if (std::string(c.settled) == "ended") {
      ASSERT_TRUE(wait_until([&] { return !test::process_running(bridge); }));
    } else {
      ASSERT_TRUE(wait_until([&] { return marker(bridge, c.settled); }));
    }
    host->send("env");
    ASSERT_TRUE(host->wait_out("host-env: ")) << "the host still answers";

    host->send("exit");
    EXPECT_EQ(host->wait_exit(), 0);
    EXPECT_EQ(host->out_to_end(), kStartLine + "host-env: (unset)\n" + kExitLine)
        << "the program's output appears nowhere";
    EXPECT_EQ(host->err_to_end(), "");
    EXPECT_FALSE(test::process_running(bridge));
    EXPECT_EQ(test::bridge_records(records()).size(), 1u) << "never restarted";
  }
}

TEST_F(BridgeSupervisionTest, ProgramThatCannotStartIsReportedOnceAndTheHostRunsOn) {
  struct Case {
    BridgeFile file;
    std::string message;
  };
  const Case cases[] = {{BridgeFile::Missing, "No such file or directory"},
                        {BridgeFile::NotExecutable, "Permission denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The previous case's bridge is removed first, so Missing really starts with none.
    fs::remove(app_dir() / "korvi-bridge");
    place_bridge(c.file);
    auto host = start_host();
    ASSERT_TRUE(host->wait_err(kStartFailed));
    host->send("env");
    ASSERT_TRUE(host->wait_out("host-env: "));
    host->send("exit");
    EXPECT_EQ(host->wait_exit(), 0);
    // Printed once: the failure prefix followed by the system's message and one newline.
    EXPECT_EQ(host->err_to_end(), kStartFailed + c.message + "\n");
    EXPECT_EQ(host->out_to_end(), "host-env: (unset)\n") << "no start line and no exit line";
    EXPECT_TRUE(test::bridge_records(records()).empty());
  }
}

TEST_F(BridgeSupervisionTest, HostWithoutUsableStandardStreamsStillStartsAndEndsTheProgram) {
  place_bridge(BridgeFile::Program);
  // Both ways, the host must neither die of its writes nor fail to hand the bridge its own three
  // pipes.
  for (Streams streams : {Streams::Closed, Streams::BrokenPipes}) {
    SCOPED_TRACE(streams == Streams::Closed ? "closed" : "broken pipes");
    clear_records();
    auto host = start_host("hang", streams);
    auto record = test::wait_for_record(records());
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["stdin"], "pipe");
    EXPECT_EQ((*record)["stdout"], "pipe");
    EXPECT_EQ((*record)["stderr"], "pipe");
    EXPECT_EQ((*record)["fds"], nlohmann::json::array());
    host->send("exit");
    EXPECT_EQ(host->wait_exit(), 0) << "writing the lines must not end the host";
    EXPECT_FALSE(test::process_running((*record)["pid"]));
  }
}

TEST_F(BridgeSupervisionTest, RestartKillsTheOldProgramBeforeTheNewHostStartsItsOwn) {
  place_bridge(BridgeFile::Program);
  auto host = start_host();
  auto first = test::wait_for_record(records());
  ASSERT_TRUE(first);

  // The restarted host starts its own host process, which shares these pipes; adopting it lets the
  // destructor end it and lets out_to_end wait for its output.
  host->send("restart");
  EXPECT_EQ(host->wait_exit(), 0);
  auto second = test::wait_for_record(records(), 2);
  ASSERT_TRUE(second);
  const int new_host = (*second)["ppid"];
  host->adopt(new_host);
  EXPECT_NE(new_host, (*first)["ppid"].get<int>());
  // The second bridge records which earlier bridges still ran at its start; an empty list means
  // the first was gone before the new host started its own.
  EXPECT_EQ((*second)["earlier_running"], nlohmann::json::array()) << "the old program was still running";
  EXPECT_FALSE(test::process_running((*first)["pid"]));
  ASSERT_TRUE(host->wait_out(kStartLine, 2));
  EXPECT_EQ(host->out(), kStartLine + kExitLine + kStartLine);

  host->send("exit");
  EXPECT_EQ(host->wait_exit(new_host), 0);
  EXPECT_EQ(host->out_to_end(), kStartLine + kExitLine + kStartLine + kExitLine);
  EXPECT_FALSE(test::process_running((*second)["pid"]));
  EXPECT_EQ(host->err(), "");
}

TEST_F(BridgeSupervisionTest, HostEndingWithoutTheExitEventTakesTheProgramWithIt) {
  struct Case {
    HostEnd end;
    std::string err;
  };
  // Each way skips the exit event: "vanish" exits with 0 and "fatal" with 101, while the two
  // signals give -1 from wait_exit.
  const Case cases[] = {
      {{"update installation", "vanish", 0, 0}, ""},
      {{"internal fault", "fatal", 0, 101}, "test fault\n"},
      {{"SIGKILL", nullptr, SIGKILL, -1}, ""},
      {{"crash", nullptr, SIGSEGV, -1}, ""},
  };
  place_bridge(BridgeFile::Program);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end.name);
    clear_records();
    auto host = start_host();
    ASSERT_TRUE(host->wait_out(kStartLine));
    auto record = test::wait_for_record(records());
    ASSERT_TRUE(record);
    const int bridge = (*record)["pid"];
    end_host(*host, c.end);
    EXPECT_EQ(host->wait_exit(), c.end.code);
    // The bridge gets up to two seconds to go after the host has been reaped.
    EXPECT_TRUE(wait_until([&] { return !test::process_running(bridge); }, std::chrono::seconds(2)))
        << "the program outlived the host";
    // Without the exit event the host never writes the exit line, only the start line.
    EXPECT_EQ(host->out_to_end(), kStartLine) << "no exit event, so no exit line";
    EXPECT_EQ(host->err_to_end(), c.err);
  }
}

// A bridge that runs its work in a child of its own, as launchers of one-file bundles do: the
// system's death signal reaches the bridge only, so the host ends its whole group.
TEST_F(BridgeSupervisionTest, NoProcessOfAForkingProgramOutlivesAnEndTheHostSees) {
  // Each end leaves a forked worker behind unless the host ends the bridge's whole group; a
  // restart is also checked against the second host's exit.
  const HostEnd cases[] = {
      {"exit", "exit", 0, 0},
      {"restart", "restart", 0, 0},
      {"internal fault", "fatal", 0, 101},
      {"fault caught by the fault handler", nullptr, SIGSEGV, -1},
  };
  place_bridge(BridgeFile::Program);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_records();
    auto host = start_host("fork");
    auto record = test::wait_for_record(records());
    ASSERT_TRUE(record);
    const int worker = (*record)["worker"];
    ASSERT_TRUE(test::process_running(worker));
    end_host(*host, c);
    EXPECT_EQ(host->wait_exit(), c.code);
    // After a restart, the new host's bridge and its worker must also be gone once that host
    // exits.
    if (std::string(c.name) == "restart") {
      auto second = test::wait_for_record(records(), 2);
      ASSERT_TRUE(second);
      host->adopt((*second)["ppid"]);
      EXPECT_EQ((*second)["earlier_running"], nlohmann::json::array()) << "the old bridge or its worker still ran";
      host->send("exit");
      EXPECT_EQ(host->wait_exit((*second)["ppid"]), 0);
      EXPECT_TRUE(wait_until([&] { return !test::process_running((*second)["worker"]); }, std::chrono::seconds(2)))
          << "the new bridge's worker outlived the exit";
    }
    const int bridge = (*record)["pid"];
    EXPECT_TRUE(wait_until([&] { return !test::process_running(worker); }, std::chrono::seconds(2)))
        << "the worker outlived the host";
    EXPECT_TRUE(wait_until([&] { return !test::process_running(bridge); }, std::chrono::seconds(2)));
  }
}

}  // namespace
}  // namespace korvi
