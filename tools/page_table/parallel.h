#pragma once
#include <cstddef>
#include <functional>

namespace korvi::page_table {

// Runs work(i) for i in [0, count) on up to `threads` threads (0: one per logical
// processor), taking indices in order. The first exception thrown is rethrown here.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace korvi::page_table
