#pragma once
// The dispatcher of the host's twelve own commands.
#include "framework/app.h"

namespace korvi {

// True when request names one of the twelve commands (its answer is sent or will be).
bool invoke_handler(App& app, InvokeRequest& request);

}  // namespace korvi
