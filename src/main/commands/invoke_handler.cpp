#include "main/commands/invoke_handler.h"

namespace korvi {

bool invoke_handler(App&, InvokeRequest&) { return false; }

}  // namespace korvi
