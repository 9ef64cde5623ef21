#include "framework/plugins/shell/sidecar.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "framework/fatal.h"
#include "framework/os/process_info.h"

namespace korvi {
namespace {

// A line longer than this is posted in pieces, so a program that writes without line feeds
// cannot make the host hold its whole output.
constexpr std::size_t kMaxLine = 64 * 1024;

template <typename Event>
void drain_lines(int fd, CommandEventSender& sender) {
  std::string partial;
  char buffer[16 * 1024];
  for (;;) {
    long n = os::read_some(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    // Nobody listens: keep reading so the program never blocks on a full pipe.
    if (!sender.wanted()) {
      partial.clear();
      continue;
    }
    const char* p = buffer;
    const char* end = buffer + n;
    while (p < end) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = feed ? feed : end;
      std::size_t room = kMaxLine - partial.size();
      std::size_t take = std::min(static_cast<std::size_t>(stop - p), room);
      partial.append(p, take);
      p += take;
      if (partial.size() == kMaxLine || (feed && p == feed)) {
        sender.post(Event{std::move(partial)});
        partial.clear();
        if (feed && p == feed) ++p;
      }
    }
  }
  if (!partial.empty()) sender.post(Event{std::move(partial)});
}

void watcher_thread_start(const char* name) { set_current_thread_name(name); }

}  // namespace

Outcome<std::string> sidecar_path(const std::string& executable, const std::string& name) {
  auto slash = executable.find_last_of('/');
  if (slash == std::string::npos || executable.find_first_not_of('/') == std::string::npos) {
    return Outcome<std::string>::fail("current executable path has no parent");
  }
  std::string folder = executable.substr(0, slash);
  return Outcome<std::string>::ok(folder + "/" + name);
}

Outcome<SidecarCommand> resolve_sidecar(const std::string& name) {
  std::string error;
  auto exe = os::current_executable(&error);
  if (!exe) return Outcome<SidecarCommand>::fail(error);
  auto path = sidecar_path(*exe, name);
  if (!path.is_ok()) return Outcome<SidecarCommand>::fail(path.error());
  return Outcome<SidecarCommand>::ok(SidecarCommand(path.value()));
}

Outcome<SpawnedSidecar> spawn_sidecar(const SidecarCommand& command) {
  auto started = os::ChildProcess::start(command.spec());
  if (!started.is_ok()) return Outcome<SpawnedSidecar>::fail(started.error());
  auto process = started.value().first;
  os::UniqueFd stdin_pipe = std::move(started.value().second.stdin_write);
  auto pipes = std::make_shared<os::ChildPipes>(std::move(started.value().second));
  // Named variables, not a structured binding: the lambdas below capture them.
  auto channel = make_command_event_channel();
  CommandEventSender sender = std::move(channel.first);
  CommandEventReceiver receiver = std::move(channel.second);

  struct Readers {
    std::thread out;
    std::thread err;
  };
  auto readers = std::make_shared<Readers>();
  try {
    readers->out = std::thread([pipes, sender]() mutable {
      watcher_thread_start("sidecar-out");
      run_guarded([&] { drain_lines<command_event::Stdout>(pipes->stdout_read.get(), sender); });
    });
    readers->err = std::thread([pipes, sender]() mutable {
      watcher_thread_start("sidecar-err");
      run_guarded([&] { drain_lines<command_event::Stderr>(pipes->stderr_read.get(), sender); });
    });
    // The waiting thread records the exit as soon as the process ends, and posts the end
    // once both output streams are done.
    std::thread([process, sender, readers]() mutable {
      watcher_thread_start("sidecar-wait");
      run_guarded([&] {
        os::ChildExit exit = process->wait();
        readers->out.join();
        readers->err.join();
        sender.post(command_event::Terminated{exit.code, exit.signal});
        sender.close();
      });
    }).detach();
  } catch (const std::system_error& e) {
    // Without its watchers the program could block on a full pipe and its end would go
    // unrecorded: stop it and report the failure as the start's.
    process->kill();
    if (!process->exit_status()) process->wait();
    if (readers->out.joinable()) readers->out.join();
    if (readers->err.joinable()) readers->err.join();
    return Outcome<SpawnedSidecar>::fail(std::string("failed to start the program's watcher threads: ") + e.what());
  }

  return Outcome<SpawnedSidecar>::ok(SpawnedSidecar{CommandChild(process, std::move(stdin_pipe)), std::move(receiver)});
}

std::optional<std::string> kill_sidecar(CommandChild child) {
  auto error = child.process_->kill();
  child.stdin_.reset();
  child.process_.reset();
  return error;
}

}  // namespace korvi
