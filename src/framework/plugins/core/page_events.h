#pragma once
// Events between the host and the pages: pages listen by name; the host or a page emits.
#include <string>

#include "framework/json.h"

namespace korvi {

class App;

// Delivers event with payload to every page listener of that name (target: any, or the web
// view or window with this label). Any thread.
void emit_to_pages(App& app, const std::string& event, const Json& payload, const std::string& target_label = "");

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(const std::string& name);

}  // namespace korvi
