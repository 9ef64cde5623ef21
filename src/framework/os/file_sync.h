#pragma once
// Making written data durable.
#include <cstdio>

namespace korvi::os {

// Asks the system to put the data of file (already flushed from stdio) on disk; 0 or the
// error number.
int sync_to_disk(std::FILE* file);

}  // namespace korvi::os
