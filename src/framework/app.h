#pragma once
// The application: built once from a builder and a context, then run on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/context.h"
#include "framework/invoke.h"
#include "framework/ipc/delivered_requests.h"
#include "framework/ipc/resource_table.h"
#include "framework/managed_state.h"
#include "framework/os/listening_sockets.h"
#include "framework/plugin.h"
#include "framework/run_event.h"
#include "framework/webview.h"

namespace korvi {

class App;

// Returns an error text to stop start-up ("Failed to setup app: " + text), or nothing.
using SetupHook = std::function<std::optional<std::string>(App&)>;
// Handles a command that is not a plugin command; false when the name is none of its own.
using InvokeHandler = std::function<bool(App&, InvokeRequest&)>;
using RunEventCallback = std::function<void(App&, const RunEvent&)>;

// Building failed; what() is the display text.
class BuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform's event loop and windows. The GTK backend is in gtk/; tests give their own.
class Backend {
 public:
  virtual ~Backend() = default;
  // Installs the main-thread dispatcher; called while building, on the main thread.
  virtual void prepare(App& app) = 0;
  // Runs the event loop on the calling (main) thread until the application exits; creates
  // the configured windows on ready. Returns the exit code.
  virtual int run(App& app) = 0;
  // Ends the event loop with code once the exit events have been handed out (main thread).
  virtual void quit(int code) = 0;
  virtual std::vector<std::shared_ptr<Webview>> webviews() = 0;
};

std::unique_ptr<Backend> make_platform_backend();

class AppBuilder {
 public:
  AppBuilder& command_script(std::string script);
  // The per-run key that the command script carries; the command road checks it.
  AppBuilder& invoke_key(std::string key);
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <typename T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_->manage<T>(std::move(value));
    return *this;
  }
  AppBuilder& setup(SetupHook hook);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& backend(std::unique_ptr<Backend> backend);  // default: the platform's

  // Builds the application; throws BuildError with the display text on failure.
  std::unique_ptr<App> build(Context context);

 private:
  std::string command_script_;
  std::string invoke_key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateMap> states_ = std::make_shared<StateMap>();
  SetupHook setup_;
  InvokeHandler invoke_handler_;
  std::unique_ptr<Backend> backend_;
};

class App {
 public:
  const Context& context() const { return context_; }
  const AppConfig& config() const { return context_.config; }
  const PackageInfo& package() const { return context_.package; }

  // The origin of the program's own pages: korvi://localhost, or the development server's in a
  // development build. Only these pages get the bridge and reach the own commands.
  const std::string& pages_origin() const { return pages_origin_; }
  // Why a page of the development server may not load now as an own page (its socket is not
  // this user's, or nothing listens), or nothing: asked before each load of the pages' origin.
  std::optional<std::string> development_server_refusal() const;
  // The address of path ("/ko/login") among the own pages.
  std::string page_address(std::string_view path) const;

  template <typename T>
  std::shared_ptr<T> managed_state() const {
    return states_->get<T>();
  }
  StateMap& state() { return *states_; }

  Plugin* plugin(std::string_view name) const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Every script a page receives before its own, in order.
  std::string page_init_script() const;
  const std::string& command_script() const { return command_script_; }
  const std::string& invoke_key() const { return invoke_key_; }

  // The command road's memory of the requests that arrived by HTTP.
  DeliveredRequests& delivered_requests() { return delivered_requests_; }

  // Hands a non-plugin command to the application's command handler.
  bool handle_command(InvokeRequest& request);

  // Runs the event loop on the main thread with the run-event callback; returns the exit code.
  int run(RunEventCallback callback);

  // Exit with code: the exit events are handed out, then the loop ends. Any thread.
  void exit(int code);
  // Hands out ExitRequested (and, unless prevented, Exit) and ends the loop; main thread.
  void exit_now(std::optional<int> code);

  // Exit events as for exit, then a new host process with the same arguments; this one ends.
  void restart();

  // A request to end by a signal (SIGTERM, SIGHUP, SIGINT): the exit as when the last window
  // closes; exit_signal() then names the signal, so that the process can end by it. Main thread.
  void exit_on_signal(int signal);
  std::optional<int> exit_signal() const { return exit_signal_; }

  // The resource table of the web view with this label (made on first use).
  ResourceTable& resources(const std::string& webview_label);

  std::vector<std::shared_ptr<Webview>> webviews() const { return backend_->webviews(); }
  std::shared_ptr<Webview> webview(std::string_view label) const;

  // Called by the backend.
  void emit(const RunEvent& event);
  std::optional<std::string> run_setup_hook();
  Backend& backend() { return *backend_; }

 private:
  friend class AppBuilder;
  App() = default;

  Context context_;
  std::string pages_origin_;
  // The address and port of an http: development server, whose socket's owner is checked.
  std::optional<std::pair<os::IpAddress, std::uint16_t>> dev_socket_;
  std::string command_script_;
  std::string invoke_key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::shared_ptr<StateMap> states_;
  SetupHook setup_;
  InvokeHandler invoke_handler_;
  RunEventCallback callback_;
  std::unique_ptr<Backend> backend_;
  bool exiting_ = false;
  std::optional<int> exit_signal_;
  std::mutex resources_mutex_;
  std::map<std::string, std::unique_ptr<ResourceTable>> resources_;
  DeliveredRequests delivered_requests_;
};

}  // namespace korvi
