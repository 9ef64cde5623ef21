/*
 * Flushes a stdio file's descriptor to disk with fsync.
 */
#include "framework/os/file_sync.h"

#include <unistd.h>

#include <cerrno>

namespace korvi::os {

int sync_to_disk(std::FILE* file) { return fsync(fileno(file)) == 0 ? 0 : errno; }

}  // namespace korvi::os
