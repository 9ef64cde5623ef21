#pragma once
// The process-wide async run time: one worker per logical processor (at least one) for
// tasks, and a pool of up to 512 threads for blocking work. Both are created at first use.
#include <cstddef>
#include <functional>

namespace korvi {

using Task = std::function<void()>;

// Runs task on a worker of the run time. Tasks are short: anything that waits on a device,
// a file or the network goes to spawn_blocking.
void spawn_task(Task task);

// Runs task on a thread of the blocking pool; a new thread is started while fewer than
// blocking_pool_limit() exist and the queued tasks outnumber the idle threads, otherwise the
// task waits in line. The workers of spawn_task grow the same way, up to their number.
void spawn_blocking(Task task);

std::size_t runtime_worker_count();
constexpr std::size_t blocking_pool_limit() { return 512; }

}  // namespace korvi
