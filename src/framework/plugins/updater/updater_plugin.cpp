#include "framework/plugins/updater/updater_plugin.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "framework/app.h"
#include "framework/ipc/channel.h"
#include "framework/main_thread.h"
#include "framework/os/process_info.h"
#include "framework/plugins/updater/download.h"
#include "framework/plugins/updater/semver.h"
#include "framework/plugins/updater/update_arguments.h"
#include "framework/plugins/updater/update_check.h"
#include "framework/plugins/updater/updater_config.h"
#include "framework/runtime.h"

namespace korvi {
namespace {

using namespace updater;

// A pending update in the page's resource table: what the page saw, and what the download
// needs (installer address, signature, the check's headers and proxy).
struct PendingUpdate : Resource {
  UpdateOffer offer;
  HeaderList headers;
  std::optional<std::string> proxy;
};

// Downloaded bytes whose signature has been verified.
struct VerifiedBytes : Resource {
  Bytes bytes;
};

Json update_metadata(std::uint32_t rid, const UpdateOffer& offer) {
  return Json{{"rid", rid},
              {"currentVersion", to_string(offer.current)},
              {"version", to_string(offer.manifest.version)},
              {"date", offer.manifest.date ? Json(*offer.manifest.date) : Json(nullptr)},
              {"body", offer.manifest.notes ? Json(*offer.manifest.notes) : Json(nullptr)},
              {"rawJson", offer.manifest.raw}};
}

class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.env) hooks_.env = process_environment();
    if (!hooks_.end_process) {
      hooks_.end_process = [] {
        std::fflush(nullptr);
        std::_Exit(0);
      };
    }
  }

  std::string name() const override { return "updater"; }

  void initialize(App& app, const Json& section) override {
    config_ = read_updater_config(section);
    if (!hooks_.launch) {
      auto log = hooks_.env("KORVI_E2E_INSTALLER_LOG");
      hooks_.launch = app.context().test_hooks && log && !log->empty() ? recording_launcher(*log) : system_launcher();
    }
  }

  // The host begins to end (a signal, the last window, an exit or restart request): a hand-over
  // that has not started its installer gives up and removes its folder before the end goes on;
  // one that has started it ends the process with code 0 while this waits.
  void on_event(App&, const RunEvent& event) override {
    if (!std::holds_alternative<run_event::ExitRequested>(event)) return;
    std::unique_lock lock(mutex_);
    ending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return handing_over_ == 0; });
  }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    void (UpdaterPlugin::*body)(App&, const std::string&, const InvokeRequest&) = nullptr;
    if (command == "check") body = &UpdaterPlugin::check;
    else if (command == "download") body = &UpdaterPlugin::download;
    else if (command == "download_and_install") body = &UpdaterPlugin::download_and_install;
    else if (command == "install") body = &UpdaterPlugin::install;
    else return false;
    // Every command waits on the network or the disk: run it off the window's thread.
    spawn_blocking([this, &app, body, command, request] { (this->*body)(app, command, request); });
    return true;
  }

 private:
  void check(App& app, const std::string& command, const InvokeRequest& request) {
    Arguments args(command, request.body);
    CheckOptions options;
    auto headers = args.headers("headers");
    auto timeout = args.timeout("timeout");
    auto proxy = args.optional_string("proxy");
    auto target = args.optional_string("target");
    auto downgrades = args.optional_bool("allowDowngrades");
    if (auto e = args.error()) return respond_to_page(request, InvokeResponse::error(*e));
    options.headers = headers;
    options.timeout_ms = timeout;
    options.proxy = proxy;
    options.target = target;
    options.allow_downgrades = downgrades.value_or(false);

    auto result = check_for_update(config_.endpoints, app.package().version, options, hooks_.env);
    if (!result.is_ok()) return respond_to_page(request, InvokeResponse::error(result.error()));
    if (!result.value()) return respond_to_page(request, InvokeResponse::success(nullptr));
    auto pending = std::make_shared<PendingUpdate>();
    pending->offer = std::move(*result.value());
    pending->headers = options.headers;
    pending->proxy = options.proxy;
    std::uint32_t rid = app.resources(request.webview_label).add(pending);
    respond_to_page(request, InvokeResponse::success(update_metadata(rid, pending->offer)));
  }

  void download(App& app, const std::string& command, const InvokeRequest& request) {
    std::shared_ptr<PendingUpdate> pending;
    auto bytes = fetch(app, command, request, pending);
    if (!bytes.is_ok()) return respond_to_page(request, InvokeResponse::error(bytes.error()));
    auto verified = std::make_shared<VerifiedBytes>();
    verified->bytes = std::move(bytes.value());
    std::uint32_t rid = app.resources(request.webview_label).add(verified);
    respond_to_page(request, InvokeResponse::success(rid));
  }

  void download_and_install(App& app, const std::string& command, const InvokeRequest& request) {
    std::shared_ptr<PendingUpdate> pending;
    auto bytes = fetch(app, command, request, pending);
    if (!bytes.is_ok()) return respond_to_page(request, InvokeResponse::error(bytes.error()));
    if (auto e = hand_over(app, request, *pending, bytes.value())) respond_to_page(request, InvokeResponse::error(*e));
  }

  void install(App& app, const std::string& command, const InvokeRequest& request) {
    Arguments args(command, request.body);
    auto update_rid = args.rid("updateRid");
    auto bytes_rid = args.rid("bytesRid");
    if (auto e = args.error()) return respond_to_page(request, InvokeResponse::error(*e));
    auto& table = app.resources(request.webview_label);
    auto pending = table.get<PendingUpdate>(update_rid);
    if (!pending) return respond_to_page(request, InvokeResponse::error(no_resource_text(update_rid)));
    // Two installs of one download, or a close in between: only one caller gets the bytes.
    auto verified = table.take<VerifiedBytes>(bytes_rid);
    if (!verified) return respond_to_page(request, InvokeResponse::error(no_resource_text(bytes_rid)));
    if (auto e = hand_over(app, request, *pending, verified->bytes)) respond_to_page(request, InvokeResponse::error(*e));
  }

  // The download of download and download_and_install: arguments, the pending update, the
  // bytes with their signature verified.
  Outcome<Bytes> fetch(App& app, const std::string& command, const InvokeRequest& request,
                       std::shared_ptr<PendingUpdate>& pending) {
    Arguments args(command, request.body);
    auto rid = args.rid("rid");
    auto channel = args.channel("onEvent", request.webview);
    auto headers = args.headers("headers");
    auto timeout = args.timeout("timeout");
    if (auto e = args.error()) return Outcome<Bytes>::fail(*e);
    pending = app.resources(request.webview_label).get<PendingUpdate>(rid);
    if (!pending) return Outcome<Bytes>::fail(no_resource_text(rid));

    HeaderList given = pending->headers;
    given.insert(given.end(), headers.begin(), headers.end());
    HttpGetRequest get;
    get.url = pending->offer.installer.url;
    get.headers = request_headers(given, "application/octet-stream", user_agent(to_string(pending->offer.current)));
    get.timeout_ms = timeout;
    get.proxy = pending->proxy;
    auto progress = [&channel](const Json& message) {
      if (channel) channel->send(message);
    };
    return download_verified(get, pending->offer.installer.signature, config_.pubkey, progress, kDownloadMemoryLimit,
                             hooks_.env);
  }

  // Writes the installer, releases the pages' resources, hides the windows, starts the
  // installer and ends the process. Returns only with an error text: when the installer cannot
  // be started, or the host begins to end before it is, the installer's folder is gone; the
  // host then goes on running, or goes on ending, and the page learns why.
  std::optional<std::string> hand_over(App& app, const InvokeRequest& request, const PendingUpdate& pending,
                                       const Bytes& bytes) {
    {
      std::lock_guard lock(mutex_);
      if (ending_) return kEndingText;
      ++handing_over_;
    }
    auto error = hand_over_begun(app, request, pending, bytes);
    std::lock_guard lock(mutex_);
    --handing_over_;
    changed_.notify_all();
    return error;
  }

  std::optional<std::string> hand_over_begun(App& app, const InvokeRequest& request, const PendingUpdate& pending,
                                             const Bytes& bytes) {
    InstallSettings settings;
    settings.product_name = app.config().product_name;
    settings.version = to_string(pending.offer.manifest.version);
    settings.host_args = os::program_arguments();
    std::error_code ec;
    auto temp_root = std::filesystem::temp_directory_path(ec);
    // Absolute, so the installer's own path never depends on the current folder.
    if (!ec) temp_root = std::filesystem::absolute(temp_root, ec);
    if (ec) return "failed to create temporary directory";
    settings.temp_root = temp_root.string();
    settings.system_root = hooks_.env("SYSTEMROOT");
    auto command = prepare_installer(bytes, settings);
    if (!command.is_ok()) return command.error();
    reach(HandOverStep::Prepared);

    const bool hidden = on_main_and_wait([&app, label = request.webview_label] {
      std::set<std::string> labels{label};
      auto views = app.webviews();
      for (auto& w : views) labels.insert(w->label());
      for (const auto& l : labels) app.resources(l).clear();
      for (auto& w : views) w->hide();
    });
    if (hidden) reach(HandOverStep::Hidden);
    // The last moment at which the host's end can still win; from here on it waits for the launch.
    if (!hidden || ending()) {
      discard_installer(command.value());
      return kEndingText;
    }
    auto refused = launch_refusal(command.value());
    if (!refused) refused = hooks_.launch(command.value());
    if (refused) {
      // Nothing will replace this host: take the unused installer away and bring its windows
      // back (unless the host is ending meanwhile) before the page hears why.
      discard_installer(command.value());
      on_main_and_wait([&app] {
        for (auto& w : app.webviews()) w->show();
      });
      return refused;
    }
    reach(HandOverStep::Launched);
    hooks_.end_process();
    return std::nullopt;
  }

  bool ending() {
    std::lock_guard lock(mutex_);
    return ending_;
  }

  // Runs task on the main thread and waits for it; false when the host began to end first, since
  // a loop that has ended runs nothing more. Never called on the main thread.
  bool on_main_and_wait(std::function<void()> task) {
    struct Done {
      bool value = false;
    };
    auto done = std::make_shared<Done>();
    {
      std::lock_guard lock(mutex_);
      if (ending_) return false;
    }
    post_to_main([this, done, task = std::move(task)] {
      task();
      std::lock_guard lock(mutex_);
      done->value = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done->value || ending_; });
    return done->value;
  }

  // Test builds place an ending signal at a step: the hand-over goes on once the host took it.
  void reach(HandOverStep step) {
    if (!hooks_.reached || !hooks_.reached(step)) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ending_; });
  }

  static std::string no_resource_text(std::uint32_t rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
  }

  static constexpr const char* kEndingText = "the update was not installed: the host is ending";

  UpdaterHooks hooks_;
  UpdaterConfig config_;
  // Between an ending of the host and the hand-overs in progress.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ending_ = false;
  int handing_over_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return make_updater_plugin(UpdaterHooks{}); }

std::unique_ptr<Plugin> make_updater_plugin(UpdaterHooks hooks) {
  return std::make_unique<UpdaterPlugin>(std::move(hooks));
}

}  // namespace korvi
