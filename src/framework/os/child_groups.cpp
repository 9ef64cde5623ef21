#include "framework/os/child_groups.h"

#include <signal.h>

#include <atomic>

namespace korvi::os {
namespace {

// A place holds 0 (free), kReserved (a fork is under way) or a group id.
constexpr pid_t kReserved = -1;
constexpr int kPlaces = 64;

static_assert(std::atomic<pid_t>::is_always_lock_free, "a fault handler reads the groups");
std::atomic<pid_t> g_groups[kPlaces];

}  // namespace

int reserve_child_group() {
  for (int place = 0; place < kPlaces; ++place) {
    pid_t expected = 0;
    if (g_groups[place].compare_exchange_strong(expected, kReserved)) return place;
  }
  return -1;
}

void hold_child_group(int place, pid_t group) { g_groups[place].store(group); }

bool release_child_group(int place, pid_t group) {
  pid_t expected = group;
  return g_groups[place].compare_exchange_strong(expected, 0);
}

void kill_held_child_groups() {
  for (auto& place : g_groups) {
    pid_t group = place.load();
    // Taking the place first keeps its leader unreaped (release fails) until the kill is sent.
    if (group > 0 && place.compare_exchange_strong(group, 0)) ::kill(-group, SIGKILL);
  }
}

}  // namespace korvi::os
