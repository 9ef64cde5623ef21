#pragma once
// Files that tell whether their writer is still at work: the writer holds a lock on the file
// (flock) for as long as it has the file open, and the system lets go of the lock when the
// writer ends, however it ends (a SIGKILL included).
#include <cstdio>
#include <string>

namespace korvi::os {

// Creates path for writing, readable and writable by its owner only, which must not exist yet
// (a link standing there is not followed), and locks it without waiting. On failure nothing is
// open, the result is null and *error holds the reason: ENOENT also when someone removed the new
// file before it was locked, EWOULDBLOCK when someone else locked it first (try another name for
// either; the file locked first stays with whoever holds it). Where the file system takes no
// locks, the file is written unlocked, and nobody removes it.
std::FILE* create_locked_file(const std::string& path, int* error);

// Removes path when it is a regular file that nobody holds locked: the file of a writer that
// ended before it was done. A locked file, a link, a folder or anything else stays.
void remove_if_unlocked(const std::string& path);

}  // namespace korvi::os
