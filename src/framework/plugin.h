#pragma once
// A plugin: a named set of commands reached as "plugin:<name>|<command>", an optional page
// script injected into every page, and hooks into the application's life.
#include <string>

#include "framework/invoke.h"
#include "framework/json.h"
#include "framework/run_event.h"

namespace korvi {

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;

  // Script run in every page, after the framework's own scripts, in registration order.
  virtual std::string page_script() const { return {}; }

  // Called while the application is built, in registration order, with the plugin's section
  // of the configuration (null when it has none). Throwing fails the build with the text.
  virtual void initialize(App& app, const Json& config) {
    (void)app;
    (void)config;
  }

  // Handles one command of this plugin, by its bare name. Returns false when the plugin
  // offers no such command (the road then answers "Command <name> not found"). A handled
  // request is answered once through respond_to_page, now or later, from any thread.
  virtual bool invoke(App& app, const std::string& command, InvokeRequest& request) = 0;

  // Every run event, before the application's own callback sees it.
  virtual void on_event(App& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }
};

}  // namespace korvi
