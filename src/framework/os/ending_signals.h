#pragma once
// The signals by which a session or a service manager asks the host to end (SIGTERM, SIGHUP,
// SIGINT), and ending the process by one of them once the host has shut down.
#include <array>
#include <csignal>

namespace korvi::os {

// The signals that end the host the way closing its last window does.
inline constexpr std::array<int, 3> kEndingSignals{SIGTERM, SIGHUP, SIGINT};

// The signal was ignored when the process started (nohup ignores SIGHUP, a shell's background
// job SIGINT): the host leaves it ignored.
bool signal_ignored(int signal);

// Ends the process by signal with its default action, so that the parent sees how it ended.
[[noreturn]] void end_by_signal(int signal);

}  // namespace korvi::os
