// The GTK backend: the event loop on the main thread, the window "main" and its web view.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <vector>

#include "framework/app.h"
#include "framework/fatal.h"
#include "framework/gtk/gtk_webview.h"
#include "framework/gtk/script_dialogs.h"
#include "framework/ipc/command_request.h"
#include "framework/ipc/command_road.h"
#include "framework/main_thread.h"
#include "framework/os/ending_signals.h"
#include "framework/os/known_folders.h"

namespace korvi {
namespace {

std::mutex g_views_mutex;
std::vector<std::shared_ptr<GtkWebview>> g_views;

gboolean run_main_task(gpointer data) {
  auto* task = static_cast<MainTask*>(data);
  run_guarded(*task);
  return G_SOURCE_REMOVE;
}

void free_main_task(gpointer data) { delete static_cast<MainTask*>(data); }

void dispatch_to_main(MainTask task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_task, new MainTask(std::move(task)), free_main_task);
}

// Hidden pages keep their timers' periods: the page's timers drive roaster polling.
void disable_hidden_page_throttling(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// The web view's profile: its data (storage, cookies) and its caches.
struct ProfileFolders {
  std::string data, cache;
};

ProfileFolders profile_folders(const std::string& identifier) {
  return {os::xdg_data_home() + "/" + identifier, os::xdg_cache_home() + "/" + identifier};
}

// An origin without its port ("http://127.0.0.1:3000" gives "http://127.0.0.1").
std::string without_port(const std::string& origin) {
  const auto colon = origin.rfind(':');
  const auto host_start = origin.find("://") + 3;
  if (colon < host_start || origin.find(']', colon) != std::string::npos) return origin;
  return origin.substr(0, colon);
}

// WebKit, and the GL driver below it, make only the last folder of their own and go without
// a cache (with a warning at every start) when its parent is missing.
void make_profile_folders(const ProfileFolders& folders) {
  g_mkdir_with_parents(folders.data.c_str(), 0700);
  g_mkdir_with_parents(folders.cache.c_str(), 0700);
}

// Names the display that could not be opened; only when none is named is the variable the cause.
std::string display_failure() {
  const char* x11 = g_getenv("DISPLAY");
  if (x11 && *x11) return std::string("cannot open the display \"") + x11 + "\": GTK could not be initialised";
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    return std::string("cannot open the Wayland display \"") + wayland + "\": GTK could not be initialised";
  }
  return "cannot open the display: DISPLAY is not set";
}

class GtkBackend : public Backend {
 public:
  void prepare(App& app) override {
    app_ = &app;
    // Before GTK opens the display, which starts the GL driver and its shader cache.
    make_profile_folders(profile_folders(app.config().identifier));
    // The desktop matches the window to its menu entry by the identifier: GDK takes the
    // Wayland application id and the X11 instance name from the program name, and the X11
    // class from the program class. Left alone, both follow the started file's name, which
    // differs between a link and its target; GTK's start capitalises the class, so it is set
    // after that.
    g_set_prgname(app.config().identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) throw BuildError(display_failure());
    gdk_set_program_class(app.config().identifier.c_str());
    set_main_dispatcher(dispatch_to_main);
  }

  int run(App& app) override {
    g_idle_add_full(G_PRIORITY_HIGH, on_ready, this, nullptr);
    (void)app;
    gtk_main();
    return exit_code_;
  }

  void quit(int code) override {
    exit_code_ = code;
    quitting_ = true;
    {
      std::lock_guard lock(g_views_mutex);
      for (auto& v : g_views) {
        if (v->window()) gtk_widget_hide(v->window());
      }
    }
    gtk_main_quit();
  }

  std::vector<std::shared_ptr<Webview>> webviews() override {
    std::lock_guard lock(g_views_mutex);
    return {g_views.begin(), g_views.end()};
  }

 private:
  static gboolean on_ready(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    App& app = *self->app_;
    // Before the bridge program starts: from then on an ending signal must reach the exit event.
    self->catch_ending_signals();
    for (const auto& window : app.config().windows) {
      if (window.create) self->create_window(window);
    }
    if (auto error = app.run_setup_hook()) fatal("Failed to setup app: " + *error);
    app.emit(run_event::Ready{});
    return G_SOURCE_REMOVE;
  }

  // SIGTERM, SIGHUP and SIGINT (a log-off, a service manager, Ctrl+C) end the application as
  // closing its last window does; GLib hands them to the loop on the main thread. A signal
  // that was ignored at start stays ignored.
  void catch_ending_signals() {
    for (std::size_t i = 0; i < os::kEndingSignals.size(); ++i) {
      const int signal = os::kEndingSignals[i];
      if (os::signal_ignored(signal)) continue;
      ending_[i] = {this, signal};
      g_unix_signal_add(signal, on_ending_signal, &ending_[i]);
    }
  }

  static gboolean on_ending_signal(gpointer data) {
    auto* ending = static_cast<EndingSignal*>(data);
    ending->backend->app_->exit_on_signal(ending->signal);
    return G_SOURCE_CONTINUE;
  }

  WebKitWebContext* web_context() {
    if (context_) return context_;
    const std::string& id = app_->config().identifier;
    const ProfileFolders folders = profile_folders(id);
    const std::string& data_dir = folders.data;
    const std::string& cache_dir = folders.cache;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_),
                                                 (data_dir + "/cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    register_uri_schemes(*app_, context_);
    return context_;
  }

  void create_window(const WindowConfig& config) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge object and the run's key go to the own pages' top frame only: a frame inside
    // a page, or a site shown in the window, never sees them. WebKit's address patterns have no
    // port, so the script itself checks the whole origin too (a development server's pages share
    // their host with any other local server).
    const std::string& origin = app_->pages_origin();
    std::string init = "if (location.origin === " + Json(origin).dump() + ") {\n" + app_->page_init_script() + "\n}";
    std::string own_pages = without_port(origin) + "/*";
    const char* const allow[] = {own_pages.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(init.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, "korvi");

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    const bool development = app_->context().development;
    webkit_settings_set_enable_developer_extras(settings, development);
    // Despite its name, WebKit writes each message to standard error, with its address and line;
    // a script or style that the content-security policy blocks is one of them.
    if (app_->context().test_hooks || development) {
      webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    if (config.background_throttling_disabled) disable_hidden_page_throttling(settings);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                              "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
    if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    const Icon& icon = app_->context().default_icon;
    if (icon.width > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
      GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                    static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    auto wrapper = std::make_shared<GtkWebview>(config.label, window, view);
    {
      std::lock_guard lock(g_views_mutex);
      g_views.push_back(wrapper);
    }
    g_signal_connect(content, "script-message-received::korvi", G_CALLBACK(on_script_message), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    connect_script_dialogs(view);
    if (app_->context().test_hooks) {
      g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
      g_signal_connect(window, "show", G_CALLBACK(on_window_visibility), const_cast<char*>("shown"));
      g_signal_connect(window, "hide", G_CALLBACK(on_window_visibility), const_cast<char*>("hidden"));
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_new_document), this);
    if (development) g_signal_connect(view, "load-changed", G_CALLBACK(on_development_load), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

    std::string uri = app_->page_address(config.url);
    webkit_web_view_load_uri(view, uri.c_str());
    if (config.visible) gtk_widget_show_all(window);
  }

  // WebKitGTK 4.1 hands the message as a WebKitJavascriptResult (the 6.0 API hands a JSCValue).
  // It says nothing of the sending frame: the road refuses every message without the key,
  // which only the own top frame holds, and every message while the top frame is not an own page.
  static void on_script_message(WebKitUserContentManager* content, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    std::shared_ptr<GtkWebview> caller;
    {
      std::lock_guard lock(g_views_mutex);
      for (auto& v : g_views) {
        if (v->view() && webkit_web_view_get_user_content_manager(v->view()) == content) caller = v;
      }
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!caller || !jsc_value_is_string(value)) {
      report_not_a_command_message();
      return;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    handle_command_message(*self->app_, caller, message);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
    std::fprintf(stderr, "page load failed: %s: %s\n", uri, error ? error->message : "unknown error");
    return FALSE;
  }

  // A line on standard error, and the same text in the window instead of the page.
  static void report_load_problem(WebKitWebView* view, const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    char* text = g_markup_escape_text(line.c_str(), -1);
    const std::string html = std::string("<!doctype html><meta charset=\"utf-8\"><title>Korvi Log</title>") +
                             "<pre style=\"white-space: pre-wrap\">" + text + "</pre>";
    g_free(text);
    webkit_web_view_load_html(view, html.c_str(), nullptr);
  }

  // A development server that answers a page with an error status says so, as a failed load does;
  // its body alone is often empty, which leaves a white window.
  static void on_development_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* self = static_cast<GtkBackend*>(data);
    WebKitWebResource* page = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response = page ? webkit_web_resource_get_response(page) : nullptr;
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (!uri || origin_of(uri) != self->app_->pages_origin()) return;
    const guint status = webkit_uri_response_get_status_code(response);
    if (status < 400) return;
    report_load_problem(view, std::string("page load failed: ") + uri + ": the development server answered HTTP status " +
                                  std::to_string(status) + " (" + soup_status_get_phrase(status) + ")");
  }

  // Test builds tell when a load starts and when a page has loaded (start-up benchmarks,
  // tests that check that nothing else was loaded).
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    std::printf("[test] load %s: %s\n", event == WEBKIT_LOAD_STARTED ? "started" : "finished",
                webkit_web_view_get_uri(view));
    std::fflush(stdout);
  }

  // Test builds tell when the window is hidden and shown again (the update hand-over).
  static void on_window_visibility(GtkWidget*, gpointer what) {
    std::printf("[test] window %s\n", static_cast<const char*>(what));
    std::fflush(stdout);
  }

  // The page's handles belong to its document: a reload or a navigation that replaces the
  // document releases them (moving within a document does not reach this signal).
  static void on_new_document(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<GtkBackend*>(data);
    if (auto v = find_webview(view)) self->app_->resources(v->label()).clear();
  }

  // The host opens no second window. A new-window request for one of the own pages (a
  // relative target="_blank" link, which the link rule leaves to the web view) loads it in
  // the asking web view; any other address is refused.
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return self->refuse_foreign_server(view, decision);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const bool own_page = self->is_own_page(webkit_uri_request_get_uri(request));
    if (own_page) g_object_ref(request);
    webkit_policy_decision_ignore(decision);
    if (own_page) {
      webkit_web_view_load_request(view, request);
      g_object_unref(request);
    }
    return TRUE;
  }

  // A development server's socket can change hands between two loads: each load of the pages'
  // origin (a start, a reload, a link, a redirect) is judged afresh, and one from a socket of
  // another user is never made.
  gboolean refuse_foreign_server(WebKitWebView* view, WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || origin_of(uri) != app_->pages_origin()) return FALSE;
    auto refusal = app_->development_server_refusal();
    if (!refusal) return FALSE;
    webkit_policy_decision_ignore(decision);
    report_load_problem(view, std::string("page load refused: ") + uri + ": " + *refusal);
    return TRUE;
  }

  // An address of the pages' origin itself: scheme, host and port exactly, no user part.
  bool is_own_page(const char* uri) const {
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed) return false;
    const bool own = g_uri_get_userinfo(parsed) == nullptr && origin_of(uri) == app_->pages_origin();
    g_uri_unref(parsed);
    return own;
  }

  static std::shared_ptr<GtkWebview> wrapper_of(GtkWidget* window) {
    std::lock_guard lock(g_views_mutex);
    for (auto& v : g_views) {
      if (v->window() == window) return v;
    }
    return nullptr;
  }

  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    if (auto v = wrapper_of(window)) self->app_->emit(run_event::WindowEvent{v->label(), run_event::WindowEventKind::CloseRequested});
    return FALSE;  // nothing in the host keeps a window open
  }

  static void on_destroy(GtkWidget* window, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    std::shared_ptr<GtkWebview> closed;
    bool last = false;
    {
      std::lock_guard lock(g_views_mutex);
      for (auto it = g_views.begin(); it != g_views.end(); ++it) {
        if ((*it)->window() == window) {
          closed = *it;
          g_views.erase(it);
          break;
        }
      }
      last = g_views.empty();
    }
    if (!closed) return;
    closed->forget();
    if (self->quitting_) return;
    self->app_->emit(run_event::WindowEvent{closed->label(), run_event::WindowEventKind::Destroyed});
    if (last) self->app_->exit_now(std::nullopt);
  }

  struct EndingSignal {
    GtkBackend* backend = nullptr;
    int signal = 0;
  };

  App* app_ = nullptr;
  std::array<EndingSignal, os::kEndingSignals.size()> ending_{};
  WebKitWebContext* context_ = nullptr;
  int exit_code_ = 0;
  bool quitting_ = false;
};

}  // namespace

std::shared_ptr<GtkWebview> find_webview(WebKitWebView* view) {
  std::lock_guard lock(g_views_mutex);
  for (auto& v : g_views) {
    if (v->view() == view) return v;
  }
  return nullptr;
}

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace korvi
