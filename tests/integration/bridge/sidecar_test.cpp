// The shell plugin's companion-program facility with the test bridge as the real child.
#include "framework/plugins/shell/sidecar.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "child_watch.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::wait_until;

class SidecarTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int pid : started_) test::kill_and_reap(pid);
    unsetenv("KORVI_TEST_BRIDGE_MODE");
    unsetenv("KORVI_TEST_BRIDGE_DIR");
    unsetenv("KORVI_TEST_BRIDGE_FLOOD_MB");
  }

  // The test bridge started through the facility in the given mode.
  SpawnedSidecar spawn(const std::string& mode, const std::string& flood_mb = "1") {
    setenv("KORVI_TEST_BRIDGE_DIR", records_.path().c_str(), 1);
    setenv("KORVI_TEST_BRIDGE_MODE", mode.c_str(), 1);
    setenv("KORVI_TEST_BRIDGE_FLOOD_MB", flood_mb.c_str(), 1);
    SidecarCommand command(KORVI_TEST_BRIDGE_EXE);
    command.env("KORVI_BRIDGE_EMBEDDED", "1");
    auto spawned = spawn_sidecar(command);
    if (!spawned.is_ok()) throw std::runtime_error("spawn failed: " + spawned.error());
    started_.push_back(spawned.value().child.pid());
    return std::move(spawned.value());
  }

  bool marker(int pid, const char* suffix) { return fs::exists(records_.path() / (std::to_string(pid) + suffix)); }

  ScratchDir records_;
  std::vector<int> started_;
};

// The signals that the test bridge catches of its own (none, or a sanitizer's), as SigCgt shows
// them when it is started by the C library.
nlohmann::json own_handlers() {
  ScratchDir dir;
  std::string records = "KORVI_TEST_BRIDGE_DIR=" + dir.path().string();
  std::string mode = "KORVI_TEST_BRIDGE_MODE=exit";
  char* envp[] = {records.data(), mode.data(), nullptr};
  char* argv[] = {const_cast<char*>(KORVI_TEST_BRIDGE_EXE), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, KORVI_TEST_BRIDGE_EXE, nullptr, nullptr, argv, envp);
  if (rc != 0) throw std::runtime_error("cannot start the test bridge");
  int status = 0;
  waitpid(pid, &status, 0);
  auto record = test::wait_for_record(dir.path());
  if (!record) throw std::runtime_error("the test bridge wrote no record");
  return (*record)["signals"]["SigCgt"];
}

// Drains the channel up to its end; returns the end and counts what came before it.
struct Drained {
  std::optional<command_event::Terminated> end;
  std::size_t stdout_bytes = 0, stderr_bytes = 0, longest_line = 0;
};
Drained drain(CommandEventReceiver& events) {
  Drained d;
  while (auto event = events.recv()) {
    if (auto* out = std::get_if<command_event::Stdout>(&*event)) {
      d.stdout_bytes += out->line.size();
      d.longest_line = std::max(d.longest_line, out->line.size());
    } else if (auto* err = std::get_if<command_event::Stderr>(&*event)) {
      d.stderr_bytes += err->line.size();
      d.longest_line = std::max(d.longest_line, err->line.size());
    } else {
      d.end = std::get<command_event::Terminated>(*event);
    }
  }
  return d;
}

TEST(SidecarPath, JoinsTheNameToTheProgramsFolder) {
  struct Case {
    const char* executable;
    Outcome<std::string> expected;
  };
  const Case cases[] = {
      {"/opt/korvi/korvi-log", Outcome<std::string>::ok("/opt/korvi/korvi-bridge")},
      {"/korvi-log", Outcome<std::string>::ok("/korvi-bridge")},
      {"/opt/korvi.d/korvi-log", Outcome<std::string>::ok("/opt/korvi.d/korvi-bridge")},
      {"korvi-log", Outcome<std::string>::fail("current executable path has no parent")},
      {"", Outcome<std::string>::fail("current executable path has no parent")},
      {"/", Outcome<std::string>::fail("current executable path has no parent")},
  };
  for (const auto& c : cases) {
    auto got = sidecar_path(c.executable, "korvi-bridge");
    ASSERT_EQ(got.is_ok(), c.expected.is_ok()) << c.executable;
    if (got.is_ok()) {
      EXPECT_EQ(got.value(), c.expected.value()) << c.executable;
    } else {
      EXPECT_EQ(got.error(), c.expected.error()) << c.executable;
    }
  }
}

TEST_F(SidecarTest, ChildGetsNoArgumentsTheVariableThreePipesAndNoOtherDescriptor) {
  // Descriptors the host holds without close-on-exec must not reach the child either.
  int stray_file = open("/dev/null", O_RDONLY);
  int stray_pipe[2];
  ASSERT_EQ(pipe(stray_pipe), 0);
  // Nor the signal state of the host: started from a thread that blocks every signal, in a
  // host that ignores SIGHUP (as under nohup), the child still starts with none blocked or ignored.
  struct sigaction ignore{}, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &saved);
  std::optional<SpawnedSidecar> spawned;
  std::thread([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    spawned.emplace(spawn("hang"));
  }).join();
  sigaction(SIGHUP, &saved, nullptr);
  auto record = test::wait_for_record(records_.path());
  close(stray_file);
  close(stray_pipe[0]);
  close(stray_pipe[1]);
  ASSERT_TRUE(record);

  EXPECT_EQ((*record)["args"], nlohmann::json::array());
  EXPECT_EQ((*record)["embedded"], "1");
  EXPECT_EQ(std::getenv("KORVI_BRIDGE_EMBEDDED"), nullptr) << "the variable is for the child only";
  EXPECT_EQ((*record)["cwd"], fs::current_path().string());
  EXPECT_EQ((*record)["stdin"], "pipe");
  EXPECT_EQ((*record)["stdin_readable"], true);
  EXPECT_EQ((*record)["stdout"], "pipe");
  EXPECT_EQ((*record)["stderr"], "pipe");
  EXPECT_EQ((*record)["fds"], nlohmann::json::array());
  EXPECT_EQ((*record)["signals"]["SigBlk"], "0000000000000000");
  EXPECT_EQ((*record)["signals"]["SigIgn"], "0000000000000000");
  EXPECT_EQ((*record)["signals"]["SigCgt"], own_handlers()) << "no handler but the program's own";
  EXPECT_EQ((*record)["pgid"], (*record)["pid"]) << "the leader of a group of its own";
  EXPECT_FALSE(marker(spawned->child.pid(), ".stdin-closed")) << "nothing closes the child's input while it is held";
}

TEST_F(SidecarTest, StartFailuresCarryTheSystemsMessage) {
  ScratchDir dir;
  const fs::path plain = dir.path() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    fs::path program;
    std::string message;
  };
  const Case cases[] = {
      {dir.path() / "korvi-bridge", "No such file or directory"},
      {plain, "Permission denied"},
      {dir.path(), "Permission denied"},
  };
  for (const auto& c : cases) {
    auto spawned = spawn_sidecar(SidecarCommand(c.program.string()));
    ASSERT_FALSE(spawned.is_ok()) << c.program;
    EXPECT_EQ(spawned.error(), c.message) << c.program;
  }
}

TEST_F(SidecarTest, KillEndsTheChildAtOnceWithExitCodeOne) {
  for (const char* mode : {"hang", "ignoreterm", "closepipes"}) {
    auto spawned = spawn(mode);
    ASSERT_TRUE(test::wait_for_record(records_.path(), started_.size())) << mode;
    const int pid = spawned.child.pid();
    EXPECT_EQ(kill_sidecar(std::move(spawned.child)), std::nullopt) << mode;
    EXPECT_FALSE(test::process_running(pid)) << mode << ": gone when the kill returns";
    auto end = drain(spawned.events).end;
    ASSERT_TRUE(end) << mode;
    EXPECT_EQ(end->code, 1) << mode;
    EXPECT_EQ(end->signal, SIGKILL) << mode;
  }
}

TEST_F(SidecarTest, ProgramThatEndedByItselfKeepsItsExitAndKillSucceeds) {
  struct Case {
    const char* mode;
    std::optional<int> code;
    std::optional<int> signal;
  };
  const Case cases[] = {{"exit", 3, std::nullopt}, {"crash", std::nullopt, SIGABRT}};
  for (const auto& c : cases) {
    auto spawned = spawn(c.mode);
    auto end = drain(spawned.events).end;
    ASSERT_TRUE(end) << c.mode;
    EXPECT_EQ(end->code, c.code) << c.mode;
    EXPECT_EQ(end->signal, c.signal) << c.mode;
    auto recorded = spawned.child.exit_status();
    ASSERT_TRUE(recorded) << c.mode;
    EXPECT_EQ(recorded->code, c.code) << c.mode;
    EXPECT_EQ(kill_sidecar(std::move(spawned.child)), std::nullopt) << c.mode;
  }
}

// A program that runs its work in a child of its own (as launchers of one-file bundles do):
// the kill takes that child too, also when the program itself has already ended.
TEST_F(SidecarTest, KillEndsWhatTheProgramStartedInItsGroup) {
  std::size_t records = 0;
  for (const bool program_ended_first : {false, true}) {
    SCOPED_TRACE(program_ended_first ? "program ended first" : "program running");
    auto spawned = spawn("fork");
    auto record = test::wait_for_record(records_.path(), ++records);
    ASSERT_TRUE(record);
    const int worker = (*record)["worker"];
    started_.push_back(worker);
    if (program_ended_first) {
      ASSERT_EQ(::kill(spawned.child.pid(), SIGKILL), 0);
      // Its end is recorded at once; the end event waits for the worker, which holds the pipes.
      ASSERT_TRUE(wait_until([&] { return spawned.child.exit_status().has_value(); }));
      EXPECT_EQ(spawned.child.exit_status()->code, std::nullopt) << "not ended by the host";
      ASSERT_TRUE(test::process_running(worker));
    }
    EXPECT_EQ(kill_sidecar(std::move(spawned.child)), std::nullopt);
    EXPECT_TRUE(wait_until([&] { return !test::process_running(worker); }, std::chrono::seconds(2)))
        << "the worker outlived the kill";
  }
}

TEST_F(SidecarTest, HeldChannelGetsEveryOutputLineInBoundedPiecesThenTheEnd) {
  auto spawned = spawn("flood", "1");
  const int pid = spawned.child.pid();
  std::thread killer([&] {
    wait_until([&] { return marker(pid, ".flood-done"); });
    kill_sidecar(std::move(spawned.child));
  });
  Drained d = drain(spawned.events);
  killer.join();
  // 1 MiB of lines (rounded up to whole 64 KiB blocks) plus the unbroken 1 MiB, without the
  // line feeds, on each stream.
  const std::size_t line = std::string("bridge output line that nobody reads, padded to a sensible width").size();
  const std::size_t lines_per_block = (64 * 1024 + line) / (line + 1);
  const std::size_t expected = 16 * lines_per_block * line + 1024 * 1024;
  EXPECT_EQ(d.stdout_bytes, expected);
  EXPECT_EQ(d.stderr_bytes, expected);
  EXPECT_EQ(d.longest_line, 64u * 1024) << "a stretch without line feeds comes in 64 KiB pieces";
  ASSERT_TRUE(d.end);
  EXPECT_EQ(d.end->code, 1);
}

TEST_F(SidecarTest, ReleasedChannelDropsOutputAndTheChildNeverBlocks) {
  auto spawned = spawn("flood", "256");
  spawned.events.release();
  const int pid = spawned.child.pid();
  EXPECT_TRUE(wait_until([&] { return marker(pid, ".flood-done"); }, std::chrono::seconds(120)))
      << "the child must be able to write all of its output";
  EXPECT_EQ(kill_sidecar(std::move(spawned.child)), std::nullopt);
}

// The system's death signal follows the thread that started a child, not the process: a child
// started from a thread that then ends (as a retired worker of the async run time does) must
// live on. Its death with the host is the supervision test's part.
TEST_F(SidecarTest, ChildStartedFromAThreadThatEndsLivesOn) {
  std::optional<SpawnedSidecar> spawned;
  pid_t starter = 0;
  std::thread([&] {
    starter = gettid();
    spawned.emplace(spawn("hang"));
  }).join();
  ASSERT_TRUE(spawned);
  // Gone from the thread list only after the system has sent its children's death signals.
  ASSERT_TRUE(wait_until([&] { return !fs::exists("/proc/self/task/" + std::to_string(starter)); }));
  EXPECT_FALSE(wait_until([&] { return !test::process_running(spawned->child.pid()); }, std::chrono::seconds(1)))
      << "the child ended with the thread that started it";
  EXPECT_EQ(kill_sidecar(std::move(spawned->child)), std::nullopt);
}

TEST_F(SidecarTest, DroppingTheHandleOnlyClosesTheInputPipe) {
  auto spawned = spawn("hang");
  ASSERT_TRUE(test::wait_for_record(records_.path()));
  const int pid = spawned.child.pid();
  { CommandChild dropped = std::move(spawned.child); }
  EXPECT_TRUE(wait_until([&] { return marker(pid, ".stdin-closed"); }));
  EXPECT_TRUE(test::process_running(pid));
}

}  // namespace
}  // namespace korvi
