#pragma once
// The dispatcher of the host's twelve own commands.
#include <memory>

#include "framework/app.h"
#include "main/commands/command_bodies.h"

namespace korvi {

// True when request names one of the twelve commands (its answer is sent or will be).
bool invoke_handler(App& app, InvokeRequest& request);

// The same with the given bodies. A synchronous command is decoded, run and answered before
// this returns; connect_serial and disconnect_serial take the request over whole into one
// task of the async run time, which decodes, runs and answers. The name must match exactly.
bool dispatch_command(App& app, InvokeRequest& request, std::shared_ptr<const CommandBodies> bodies);

}  // namespace korvi
