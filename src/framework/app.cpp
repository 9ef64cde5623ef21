/*
 * AppBuilder gathers the command script, invoke key, plugins, managed states, hooks and backend
 * through chained setters, and build moves all of them into a new App. Building first settles the
 * pages' origin, checking the development server when there is one. The backend's prepare then
 * runs, the core plugins are appended, and each plugin is initialized with its configuration
 * section. Once running, App hands each run event to every plugin and then to the callback.
 * exit_now and restart set exiting_ so the exit events go out at most once; restart ends the
 * process directly instead of quitting the loop.
 */
#include "framework/app.h"

#include <cstdio>
#include <cstdlib>

#include "framework/dev_server.h"
#include "framework/fatal.h"
#include "framework/framework_scripts.h"
#include "framework/ipc/access.h"
#include "framework/main_thread.h"
#include "framework/os/host_addresses.h"
#include "framework/os/listening_sockets.h"
#include "framework/os/process_info.h"
#include "framework/plugins/core/core_plugins.h"

namespace korvi {

AppBuilder& AppBuilder::command_script(std::string script) {
  command_script_ = std::move(script);
  return *this;
}

AppBuilder& AppBuilder::invoke_key(std::string key) {
  invoke_key_ = std::move(key);
  return *this;
}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::backend(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  return *this;
}

namespace {

// The development server at address, with an http: host name replaced by the loopback address
// whose socket belongs to this user, so that the web view cannot connect to another one.
DevServerAddress development_server(const std::string& address) {
  auto server = parse_dev_server_address(address);
  if (!server) {
    throw BuildError("the development server address \"" + address +
                     "\" is not of the form http://host[:port]/ (or https://)");
  }
  // Over https: the certificate tells whose server it is, wherever it runs.
  if (server->scheme != "http") return *server;
  // A literal IP address is the only candidate; a host name may resolve to several addresses, and
  // each is tried in order.
  std::vector<os::IpAddress> candidates;
  if (server->ip) {
    candidates.push_back(*server->ip);
  } else {
    std::string unresolved;
    auto found = os::host_addresses(server->host, &unresolved);
    if (!found) throw BuildError("the development server address \"" + address + "\" cannot be resolved: " + unresolved);
    candidates = std::move(*found);
  }
  std::erase_if(candidates, [](const os::IpAddress& a) { return !is_loopback(a); });
  if (candidates.empty()) {
    throw BuildError("the development server address \"" + address +
                     "\" is not on a loopback address: an http: server must run on this machine (https: may be "
                     "on another)");
  }
  std::string error;
  // The socket table is read once and checked against every candidate.
  const auto sockets = os::listening_sockets(&error);
  if (!sockets) throw BuildError("cannot check the development server \"" + address + "\": " + error);
  std::string tried;
  for (const auto& candidate : candidates) {
    // The first candidate whose listening sockets all belong to this uid wins. Its canonical text
    // replaces the name, so the origin and later page loads use that exact address rather than a
    // name that could resolve elsewhere.
    auto refusal = socket_refusal(*sockets, candidate, server->port, os::own_uid());
    if (!refusal) {
      server->host = ip_address_text(candidate);
      server->ip = candidate;
      return *server;
    }
    // A message is printed only when a socket exists but belongs to another user; a port with no
    // listener is merely listed in tried.
    if (!socket_owners(*sockets, candidate, server->port).empty()) {
      std::fprintf(stderr, "development server refused: %s; its pages are not loaded\n", refusal->c_str());
    }
    tried += (tried.empty() ? "" : " or ") + ip_address_text(candidate) + ":" + std::to_string(server->port);
  }
  throw BuildError("no server of this user listens at the development server address \"" + address + "\" (" +
                   tried + "): start it first");
}

}  // namespace

std::optional<std::string> App::development_server_refusal() const {
  // Outside an http: development build there is nothing to check. A failure to read the socket
  // table is itself returned as a refusal.
  if (!dev_socket_) return std::nullopt;
  std::string error;
  auto sockets = os::listening_sockets(&error);
  if (!sockets) return "cannot check the development server's socket: " + error;
  return socket_refusal(*sockets, dev_socket_->first, dev_socket_->second, os::own_uid());
}

std::unique_ptr<App> AppBuilder::build(Context context) {
  std::unique_ptr<App> app(new App());
  app->context_ = std::move(context);
  app->pages_origin_ = std::string(kPagesOrigin);
  // The development server is resolved before anything else is moved out of the builder, so a
  // BuildError here leaves no half-built App behind.
  if (app->context_.development) {
    const DevServerAddress server = development_server(app->context_.config.build.dev_url);
    app->pages_origin_ = server.origin();
    // development_server sets ip whenever the scheme is http, so dereferencing it here always
    // finds a value.
    if (server.scheme == "http") app->dev_socket_ = std::pair{*server.ip, server.port};
  }
  app->command_script_ = std::move(command_script_);
  app->invoke_key_ = std::move(invoke_key_);
  app->plugins_ = std::move(plugins_);
  app->states_ = std::move(states_);
  app->setup_ = std::move(setup_);
  app->invoke_handler_ = std::move(invoke_handler_);
  app->backend_ = backend_ ? std::move(backend_) : make_platform_backend();
  // prepare installs the main-thread dispatcher before any plugin is initialized, so plugins may
  // post to the main thread from initialize.
  app->backend_->prepare(*app);

  // The framework's own plugins come after the application's.
  for (auto& core : make_core_plugins()) app->plugins_.push_back(std::move(core));

  // A plugin without a section gets a null Json. The first exception stops the build as a
  // BuildError carrying its text, and the plugins after it are not initialized.
  for (auto& plugin : app->plugins_) {
    const auto& sections = app->context_.config.plugins;
    Json section = sections.contains(plugin->name()) ? sections.at(plugin->name()) : Json();
    try {
      plugin->initialize(*app, section);
    } catch (const std::exception& e) {
      throw BuildError(e.what());
    }
  }
  return app;
}

std::string App::page_address(std::string_view path) const {
  std::string address = pages_origin_;
  if (path.empty() || path.front() != '/') address += '/';
  address += path;
  return address;
}

Plugin* App::plugin(std::string_view name) const {
  // This is a linear search for the first match; because application plugins precede the core
  // ones, an application plugin shadows a core plugin of the same name.
  for (const auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

std::string App::page_init_script() const {
  std::string script = bridge_object_script();
  script += "\n";
  script += command_script_;
  script += "\n";
  script += framework_page_scripts();
  // Plugin scripts follow plugin order, and empty ones add no blank line.
  for (const auto& p : plugins_) {
    std::string s = p->page_script();
    if (!s.empty()) {
      script += "\n";
      script += s;
    }
  }
  if (context_.development && !context_.development_script.empty()) {
    script += "\n";
    script += context_.development_script;
  }
  return script;
}

bool App::handle_command(InvokeRequest& request) {
  return invoke_handler_ ? invoke_handler_(*this, request) : false;
}

int App::run(RunEventCallback callback) {
  callback_ = std::move(callback);
  return backend_->run(*this);
}

void App::exit(int code) {
  // Posting lets exit be called from any thread while exit_now runs on the main thread.
  post_to_main([this, code] { exit_now(code); });
}

void App::exit_now(std::optional<int> code) {
  // Later calls do nothing, so the exit events are emitted once. Both events go out before the
  // backend quits, and a missing code quits with 0.
  if (exiting_) return;
  exiting_ = true;
  emit(run_event::ExitRequested{code});
  emit(run_event::Exit{});
  backend_->quit(code.value_or(0));
}

void App::exit_on_signal(int signal) {
  // An exit already under way keeps exit_signal empty.
  if (exiting_) return;
  exit_signal_ = signal;
  exit_now(std::nullopt);
}

void App::restart() {
  // This mirrors exit_now, but instead of quitting the loop it starts a detached copy with the
  // same arguments and then calls _Exit, which skips destructors and atexit handlers. Buffered
  // output is flushed first because of that, and failing to start the copy is fatal.
  post_to_main([this] {
    if (exiting_) return;
    exiting_ = true;
    emit(run_event::ExitRequested{0});
    emit(run_event::Exit{});
    std::string error;
    auto exe = os::current_executable(&error);
    if (!exe) fatal("failed to restart: " + error);
    if (auto failed = os::start_detached(*exe, os::program_arguments())) fatal("failed to restart: " + *failed);
    std::fflush(nullptr);
    std::_Exit(0);
  });
}

ResourceTable& App::resources(const std::string& webview_label) {
  // The lock guards the map against concurrent callers. Each table is created on first request,
  // and the returned reference stays valid because the map's unique_ptr owns it and nothing here
  // removes entries.
  std::lock_guard lock(resources_mutex_);
  auto& table = resources_[webview_label];
  if (!table) table = std::make_unique<ResourceTable>();
  return *table;
}

std::shared_ptr<Webview> App::webview(std::string_view label) const {
  for (auto& w : backend_->webviews()) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

void App::emit(const RunEvent& event) {
  // Every plugin sees each event before the application's callback does.
  for (auto& p : plugins_) p->on_event(*this, event);
  if (callback_) callback_(*this, event);
}

std::optional<std::string> App::run_setup_hook() {
  return setup_ ? setup_(*this) : std::nullopt;
}

}  // namespace korvi
