#pragma once
// The process groups of the children that run, kept where a fault handler can read them: an
// internal fault ends the host at once, and takes every child's whole group with it.
#include <sys/types.h>

namespace korvi::os {

// A place for one child's group, taken before the fork; -1 when every place is taken.
int reserve_child_group();
// Puts the child's group (its pid) into the place.
void hold_child_group(int place, pid_t group);
// Frees the place before the leader is reaped, after which its id may be reused. False when
// a fault took the group first: the process is ending, and the leader must stay unreaped so
// that the id the fault kills stays this group's.
bool release_child_group(int place, pid_t group);
// Kills every group held (SIGKILL). Async-signal-safe: no lock, no allocation.
void kill_held_child_groups();

}  // namespace korvi::os
