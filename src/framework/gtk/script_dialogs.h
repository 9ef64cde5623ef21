#pragma once
// The web view's own script dialogs: alert as a box that does not hold the page, confirm as
// a native box whose answer the page waits for.
#include <webkit2/webkit2.h>

namespace korvi {

void connect_script_dialogs(WebKitWebView* view);

}  // namespace korvi
