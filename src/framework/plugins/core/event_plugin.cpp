// The event plugin: listeners of the pages by event name, each a callback of its page.
#include <mutex>
#include <vector>

#include "framework/app.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/core/core_plugins.h"
#include "framework/plugins/core/page_events.h"
#include "framework/webview.h"

namespace korvi {
namespace {

// One registration from listen: id is assigned from next_id_ under the lock, handler is the page's
// callback number passed to runCallback, and webview_label is the view that registered it.
struct Listener {
  std::uint32_t id;
  std::string event;
  std::string webview_label;  // where the handler lives
  std::string target;         // empty: any emitter's target
  std::uint32_t handler;
};

class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }

  // All three commands read the same args; any ArgumentError from a missing or bad field becomes
  // the page's error answer through answer_with.
  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    const Json& args = command_args(request);
    if (command == "listen") {
      answer_with(request, [&] {
        std::string event = checked_name(args);
        Listener l{0, event, request.webview_label, target_of(args), rid_arg(args, "handler")};
        std::lock_guard lock(mutex_);
        // Ids come only from next_id_, so they start at 1 and increase; setting id inside the lock
        // means two concurrent listens never share one.
        l.id = next_id_++;
        listeners_.push_back(l);
        return InvokeResponse::success(l.id);
      });
      return true;
    }
    if (command == "unlisten") {
      answer_with(request, [&] {
        std::string event = checked_name(args);
        std::uint32_t id = rid_arg(args, "eventId");
        std::lock_guard lock(mutex_);
        // Removal needs the id, the event and the calling view to all match, so a page cannot drop
        // another view's listener; an unknown id is not an error.
        std::erase_if(listeners_, [&](const Listener& l) {
          return l.id == id && l.event == event && l.webview_label == request.webview_label;
        });
        return InvokeResponse::success(nullptr);
      });
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      answer_with(request, [&] {
        std::string event = checked_name(args);
        std::string target = command == "emit_to" ? target_of(args) : "";
        // A missing payload is sent as JSON null.
        emit(app, event, args.contains("payload") ? args["payload"] : Json(), target);
        return InvokeResponse::success(nullptr);
      });
      return true;
    }
    return false;
  }

  void emit(App& app, const std::string& event, const Json& payload, const std::string& target) {
    std::vector<Listener> matching;
    {
      std::lock_guard lock(mutex_);
      for (const auto& l : listeners_) {
        // Example: emit_to with target "main" reaches a listener with no target, one whose target
        // is "main", or one registered by view "main"; a plain emit, with an empty target, reaches
        // every listener of the event.
        bool aimed = target.empty() || l.target.empty() || l.target == target || l.webview_label == target;
        if (l.event == event && aimed) matching.push_back(l);
      }
    }
    // Matches were copied under the lock and pages are called after it is released, so eval never
    // runs with mutex_ held.
    for (const auto& l : matching) {
      auto view = app.webview(l.webview_label);
      // A listener whose view no longer exists is skipped, not removed.
      if (!view) continue;
      Json message = {{"event", event}, {"id", l.id}, {"payload", payload}};
      // The replace handler swaps invalid UTF-8 for the replacement character instead of letting
      // dump throw.
      view->eval("window.__KORVI_INTERNALS__.runCallback(" + std::to_string(l.handler) + ", " +
                 message.dump(-1, ' ', false, Json::error_handler_t::replace) + ")");
    }
  }

 private:
  static std::string checked_name(const Json& args) {
    std::string event = string_arg(args, "event");
    if (!is_valid_event_name(event)) {
      throw ArgumentError("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
    return event;
  }

  // A target is a label, or {"kind": ..., "label": ...}; "Any" (or none) is every listener.
  static std::string target_of(const Json& args) {
    if (!args.contains("target")) return "";
    const Json& t = args["target"];
    if (t.is_string()) return t.get<std::string>();
    if (t.is_object() && t.contains("label") && t["label"].is_string()) return t["label"].get<std::string>();
    return "";
  }

  std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace

bool is_valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void emit_to_pages(App& app, const std::string& event, const Json& payload, const std::string& target_label) {
  if (auto* plugin = dynamic_cast<EventPlugin*>(app.plugin("event"))) plugin->emit(app, event, payload, target_label);
}

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace korvi
