#pragma once
// The host's program entry: assembles the application, builds it and runs the event loop.
#include "framework/context.h"

namespace korvi {

// Makes the application context: configuration, package information, icon, capability set
// and pages. Runs on the context thread.
Context build_context();

[[noreturn]] void main_entry();

}  // namespace korvi
