// The window and webview plugins: what a page may ask about its window and web view.
#include "framework/app.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/core/core_plugins.h"
#include "framework/plugins/core/native_window.h"

namespace korvi {
namespace {

Json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

// Multiplies the logical size by the scale factor and truncates toward zero through the long cast.
// For example, a width of 801 at scale 1.25 gives 1001.25, which is reported as 1001.
Json physical_size(LogicalSize s, double scale) {
  return {{"width", static_cast<long>(s.width * scale)}, {"height", static_cast<long>(s.height * scale)}};
}

// A missing monitor is JSON null. The monitor's width and height are passed through as they are,
// without scaling.
Json monitor_json(const std::optional<MonitorInfo>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position_json(m->position)},
          {"size", {{"width", m->width}, {"height", m->height}}},
          {"scaleFactor", m->scale_factor}};
}

// The web view (or window) a call names by "label", else the caller's.
std::shared_ptr<Webview> target_of(App& app, const InvokeRequest& request) {
  // With a label, both web view labels and window labels match. The loop does not stop at the
  // first match, so the last matching entry of app.webviews() wins. Without a label, the calling
  // web view is used, and a request with none is an error.
  const Json& args = command_args(request);
  auto label = optional_string_arg(args, "label");
  std::shared_ptr<Webview> view;
  if (label) {
    for (auto& v : app.webviews()) {
      if (v->label() == *label || v->window_label() == *label) view = v;
    }
    if (!view) throw ArgumentError("window not found");
  } else {
    view = request.webview;
    if (!view) throw ArgumentError("window not found");
  }
  return view;
}

// Turns a window whose state cannot be read into an ArgumentError that the page sees.
WindowState state_of(const Webview& view) {
  auto s = window_state(view);
  if (!s) throw ArgumentError("the window's state is not available");
  return *s;
}

class WindowPlugin : public Plugin {
 public:
  std::string name() const override { return "window"; }

  // Returns false for names missing from the table. The static table is built on the first call
  // and shared by later ones; its entries capture no per-call state, only member pointers from
  // flag.
  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    using Query = std::function<Json(App&, const InvokeRequest&)>;
    // Builds a query that reads one bool member of the target window's WindowState, so each
    // "is_..." command differs only in the member pointer.
    auto flag = [](bool WindowState::*member) {
      return Query([member](App& a, const InvokeRequest& r) -> Json { return state_of(*target_of(a, r)).*member; });
    };
    static const std::map<std::string, Query> kQueries = {
        {"title", [](App& a, const InvokeRequest& r) -> Json { return target_of(a, r)->title(); }},
        {"scale_factor", [](App& a, const InvokeRequest& r) -> Json { return target_of(a, r)->scale_factor(); }},
        {"is_visible", [](App& a, const InvokeRequest& r) -> Json { return target_of(a, r)->is_visible(); }},
        {"inner_size",
         [](App& a, const InvokeRequest& r) -> Json {
           // The logical inner size is scaled by the view's own scale factor, which gives physical
           // pixels.
           auto v = target_of(a, r);
           return physical_size(v->inner_size(), v->scale_factor());
         }},
        {"outer_size",
         [](App& a, const InvokeRequest& r) -> Json {
           auto v = target_of(a, r);
           return physical_size(v->outer_size(), v->scale_factor());
         }},
        {"outer_position", [](App& a, const InvokeRequest& r) -> Json { return position_json(target_of(a, r)->outer_position()); }},
        {"inner_position",
         [](App& a, const InvokeRequest& r) -> Json { return position_json(state_of(*target_of(a, r)).inner_position); }},
        {"theme", [](App& a, const InvokeRequest& r) -> Json { return state_of(*target_of(a, r)).theme; }},
        {"is_focused", flag(&WindowState::focused)},
        {"is_maximized", flag(&WindowState::maximized)},
        {"is_minimized", flag(&WindowState::minimized)},
        {"is_fullscreen", flag(&WindowState::fullscreen)},
        {"is_decorated", flag(&WindowState::decorated)},
        {"is_resizable", flag(&WindowState::resizable)},
        {"is_closable", flag(&WindowState::closable)},
        {"is_maximizable", flag(&WindowState::maximizable)},
        {"is_minimizable", flag(&WindowState::minimizable)},
        {"is_always_on_top", flag(&WindowState::always_on_top)},
        {"is_enabled", flag(&WindowState::enabled)},
        {"get_all_windows",
         [](App& a, const InvokeRequest&) -> Json {
           Json labels = Json::array();
           // One label is added per web view, so a window holding several web views is listed once
           // for each of them.
           for (auto& v : a.webviews()) labels.push_back(v->window_label());
           return labels;
         }},
        {"internal_toggle_maximize",
         [](App& a, const InvokeRequest& r) -> Json {
           // A window that cannot be maximized answers with an error instead of null.
           if (!toggle_maximize(*target_of(a, r))) throw ArgumentError("the window cannot be maximized");
           return nullptr;
         }},
        {"available_monitors",
         [](App&, const InvokeRequest&) -> Json {
           Json out = Json::array();
           // Each monitor goes through monitor_json, with the same shape as the single-monitor
           // queries.
           for (const auto& m : available_monitors()) out.push_back(monitor_json(m));
           return out;
         }},
        {"primary_monitor", [](App&, const InvokeRequest&) -> Json { return monitor_json(primary_monitor()); }},
        {"current_monitor", [](App& a, const InvokeRequest& r) -> Json { return monitor_json(monitor_of(*target_of(a, r))); }},
        {"monitor_from_point",
         [](App&, const InvokeRequest& r) -> Json {
           const Json& args = command_args(r);
           // The page's integer x and y are narrowed to int before the lookup.
           return monitor_json(monitor_at(static_cast<int>(int_arg(args, "x")), static_cast<int>(int_arg(args, "y"))));
         }},
        {"cursor_position",
         [](App&, const InvokeRequest&) -> Json {
           auto p = cursor_position();
           // The pointer position can be missing, and that answers with an error.
           if (!p) throw ArgumentError("the pointer's position is not available");
           return position_json(*p);
         }},
        // Activities and scenes belong to mobile platforms.
        {"activity_name", [](App&, const InvokeRequest&) -> Json { throw ArgumentError("this platform has no activities"); }},
        {"scene_identifier", [](App&, const InvokeRequest&) -> Json { throw ArgumentError("this platform has no scenes"); }},
    };
    auto it = kQueries.find(command);
    if (it == kQueries.end()) return false;
    // The query runs inside answer_with, so a thrown ArgumentError, such as "window not found",
    // becomes the page's answer.
    answer_with(request, [&] { return InvokeResponse::success(it->second(app, request)); });
    return true;
  }
};

class WebviewPlugin : public Plugin {
 public:
  std::string name() const override { return "webview"; }

  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    // Answered directly through respond_to_page, because listing the web views throws no argument
    // errors.
    if (command == "get_all_webviews") {
      Json out = Json::array();
      for (auto& v : app.webviews()) out.push_back({{"label", v->label()}, {"windowLabel", v->window_label()}});
      respond_to_page(request, InvokeResponse::success(out));
      return true;
    }
    if (command == "webview_position") {
      // The web view fills its window's client area.
      answer_with(request, [&] { return InvokeResponse::success(position_json({0, 0})); });
      return true;
    }
    if (command == "webview_size") {
      answer_with(request, [&] {
        auto v = target_of(app, request);
        // Same computation as the window's inner_size query: logical size times scale factor,
        // truncated.
        return InvokeResponse::success(physical_size(v->inner_size(), v->scale_factor()));
      });
      return true;
    }
    if (command == "internal_toggle_devtools") {
      answer_with(request, [&] {
        // A host without developer tools answers with an error response rather than a thrown
        // ArgumentError.
        if (!toggle_developer_tools(*target_of(app, request))) {
          return InvokeResponse::error("the developer tools are switched off in this host");
        }
        return InvokeResponse::success(nullptr);
      });
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }
std::unique_ptr<Plugin> make_webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace korvi
