// A stand-in for the bridge program in tests. It takes its orders from the environment that
// the host passes on (the host itself gives it only KORVI_BRIDGE_EMBEDDED):
//   KORVI_TEST_BRIDGE_DIR   folder for its records (required)
//   KORVI_TEST_BRIDGE_MODE  hang (default) | exit | crash | flood | closepipes | ignoreterm | fork
//   KORVI_TEST_BRIDGE_FLOOD_MB  bytes of output per stream in flood mode, in MiB (default 32)
// In fork mode it first forks a worker that only waits, as launchers of one-file bundles run
// their program in a child of their own; the worker has no death signal of its own.
// On start it writes <dir>/<pid>.json: its arguments, KORVI_BRIDGE_EMBEDDED, its working
// folder, what its standard streams are, the descriptors it inherited beyond them, its parent,
// its process group, its signal mask and the signals it ignores and catches (SigBlk, SigIgn,
// SigCgt of /proc/self/status), the worker's pid (fork mode) and which earlier bridges (records
// in dir) and their workers are still running. Marker files follow: <pid>.stdin-closed when its
// standard input reaches its end, <pid>.flood-done after a flood.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

std::string g_dir;

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void write_file(const std::string& name, const std::string& text) {
  std::string tmp = g_dir + "/." + name + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
  }
  std::rename(tmp.c_str(), (g_dir + "/" + name).c_str());
}

nlohmann::json stream_kind(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return "closed";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISCHR(st.st_mode)) return "char";
  if (S_ISREG(st.st_mode)) return "file";
  return "other";
}

// Descriptors beyond 0-2, as "<fd> -> <target>".
nlohmann::json inherited_fds() {
  nlohmann::json list = nlohmann::json::array();
  DIR* d = opendir("/proc/self/fd");
  if (!d) return list;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == own) continue;
    char target[512] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    list.push_back(std::to_string(fd) + " -> " + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?"));
  }
  closedir(d);
  return list;
}

bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The earlier bridges in dir, and their workers, that still run.
nlohmann::json earlier_bridges_running() {
  nlohmann::json list = nlohmann::json::array();
  DIR* d = opendir(g_dir.c_str());
  if (!d) return list;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0 || name[0] == '.') continue;
    int pid = std::atoi(name.c_str());
    if (pid <= 0 || pid == getpid()) continue;
    if (running(pid)) list.push_back(pid);
    std::ifstream in(g_dir + "/" + name);
    auto earlier = nlohmann::json::parse(in, nullptr, false);
    if (!earlier.is_discarded() && earlier["worker"].is_number() && running(earlier["worker"].get<int>())) {
      list.push_back(earlier["worker"]);
    }
  }
  closedir(d);
  return list;
}

// The hexadecimal signal set of a line such as "SigBlk:\t0000000000000000" of the status.
nlohmann::json signal_sets() {
  nlohmann::json sets;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    for (const char* name : {"SigBlk", "SigIgn", "SigCgt"}) {
      const std::string head = std::string(name) + ":";
      if (line.compare(0, head.size(), head) == 0) sets[name] = line.substr(line.find_first_not_of(" \t", head.size()));
    }
  }
  return sets;
}

void record(int argc, char** argv, int worker) {
  nlohmann::json r;
  r["pid"] = getpid();
  r["ppid"] = getppid();
  r["pgid"] = getpgrp();
  r["signals"] = signal_sets();
  r["worker"] = worker > 0 ? nlohmann::json(worker) : nlohmann::json();
  r["args"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) r["args"].push_back(argv[i]);
  const char* embedded = std::getenv("KORVI_BRIDGE_EMBEDDED");
  r["embedded"] = embedded ? nlohmann::json(embedded) : nlohmann::json();
  char cwd[4096] = {};
  r["cwd"] = getcwd(cwd, sizeof cwd) ? cwd : "";
  r["stdin"] = stream_kind(0);
  r["stdout"] = stream_kind(1);
  r["stderr"] = stream_kind(2);
  r["stdin_readable"] = (fcntl(0, F_GETFL) & O_ACCMODE) != O_WRONLY;
  r["fds"] = inherited_fds();
  r["earlier_running"] = earlier_bridges_running();
  write_file(std::to_string(getpid()) + ".json", r.dump());
}

void watch_stdin() {
  char buffer[256];
  for (;;) {
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  write_file(std::to_string(getpid()) + ".stdin-closed", "");
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Lines on both streams, then one long stretch without a line feed on each.
void flood() {
  const std::size_t total = std::stoul(env_or("KORVI_TEST_BRIDGE_FLOOD_MB", "32")) * 1024 * 1024;
  std::string lines;
  while (lines.size() < 64 * 1024) lines += "bridge output line that nobody reads, padded to a sensible width\n";
  std::string unbroken(1024 * 1024, 'x');
  auto pour = [&](int fd) {
    for (std::size_t sent = 0; sent < total; sent += lines.size()) write_all(fd, lines.data(), lines.size());
    write_all(fd, unbroken.data(), unbroken.size());
  };
  std::thread err(pour, 2);
  pour(1);
  err.join();
  write_file(std::to_string(getpid()) + ".flood-done", "");
}

[[noreturn]] void hang() {
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("KORVI_TEST_BRIDGE_DIR");
  if (!dir) return 2;
  g_dir = dir;
  const std::string mode = env_or("KORVI_TEST_BRIDGE_MODE", "hang");
  int worker = 0;
  if (mode == "fork") {
    worker = fork();
    if (worker < 0) return 4;
    if (worker == 0) hang();
  }
  record(argc, argv, worker);

  if (mode == "exit") return 3;
  if (mode == "crash") std::abort();
  if (mode == "closepipes") {
    close(0);
    close(1);
    close(2);
    hang();
  }
  if (mode == "ignoreterm") {
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
  }
  std::thread(watch_stdin).detach();
  if (mode == "flood") flood();
  hang();
}
