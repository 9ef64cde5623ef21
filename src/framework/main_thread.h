#pragma once
// Moving work to the main thread, which owns the window and the web view.
#include <functional>

namespace korvi {

using MainTask = std::function<void()>;

// Runs task on the main thread, after what is already queued there. Callable from any thread.
void post_to_main(MainTask task);

// The backend installs the real dispatcher when its event loop is set up; until then (and in
// tests without a window) tasks run on the calling thread.
void set_main_dispatcher(std::function<void(MainTask)> dispatcher);

}  // namespace korvi
