/*
 * Turns the page calls "message", "open" and "save" into native dialogs, and supplies the page
 * script that routes window.alert to a message box. Arguments are checked before the box is shown;
 * a bad argument throws ArgumentError, which invoke answers at once as an error. Otherwise the
 * request is copied into the box's done callback, which answers when the user closes the box.
 * Paths picked in a file chooser are added to the FsRuntimeScope in the app state, when one
 * exists, so the fs commands accept them for the rest of the run.
 */
#include "framework/plugins/dialog/dialog_plugin.h"

#include "framework/app.h"
#include "framework/plugins/core/command_args.h"
#include "framework/plugins/dialog/native_dialogs.h"
#include "framework/plugins/fs/fs_scope.h"

extern const char korvi_script_dialog_alert[];

namespace korvi {
namespace {

// Button captions by the page-side names of the button sets.
std::vector<std::string> buttons_of(const Json& value) {
  // Named sets map to fixed captions, and unknown names are errors. In the object form the keys
  // are ignored and only the string captions are kept: {"OkCancelCustom": ["Save", "Discard"]}
  // gives {"Save", "Discard"}. Any other JSON type gives an empty list, which per MessageBox means
  // one "OK".
  if (value.is_string()) {
    std::string v = value.get<std::string>();
    if (v == "Ok") return {"OK"};
    if (v == "OkCancel") return {"OK", "Cancel"};
    if (v == "YesNo") return {"Yes", "No"};
    if (v == "YesNoCancel") return {"Yes", "No", "Cancel"};
    throw ArgumentError("unknown buttons " + v);
  }
  if (value.is_object()) {
    // {"OkCustom": "Save"}, {"OkCancelCustom": ["Save", "Discard"]}, ...
    std::vector<std::string> out;
    for (const auto& [kind, captions] : value.items()) {
      if (captions.is_string()) out.push_back(captions.get<std::string>());
      if (captions.is_array()) {
        for (const auto& c : captions) {
          if (c.is_string()) out.push_back(c.get<std::string>());
        }
      }
    }
    if (out.empty()) throw ArgumentError("invalid args `buttons`: no captions");
    return out;
  }
  return {};
}

// A missing or non-array "filters" means no filters. Each entry must be an object; a missing name
// becomes "", and extensions that are not strings are dropped without an error.
std::vector<FileFilter> filters_of(const Json& args) {
  std::vector<FileFilter> out;
  if (!args.contains("filters") || !args["filters"].is_array()) return out;
  for (const auto& f : args["filters"]) {
    if (!f.is_object()) throw ArgumentError("invalid args `filters`: expected a list of filters");
    FileFilter filter;
    filter.name = optional_string_arg(f, "name").value_or("");
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  std::string page_script() const override { return korvi_script_dialog_alert; }

  // Only ArgumentError is caught here and answered as an error. On success nothing is answered
  // yet, because the dialog's callback answers later.
  bool invoke(App& app, const std::string& command, InvokeRequest& request) override {
    if (command == "message") {
      try {
        message(app, request);
      } catch (const ArgumentError& e) {
        respond_to_page(request, InvokeResponse::error(e.what()));
      }
      return true;
    }
    if (command == "open" || command == "save") {
      try {
        choose(app, request, command == "save");
      } catch (const ArgumentError& e) {
        respond_to_page(request, InvokeResponse::error(e.what()));
      }
      return true;
    }
    return false;
  }

 private:
  void message(App& app, InvokeRequest& request) {
    const Json& args = command_args(request);
    MessageBox box;
    box.message = string_arg(args, "message");
    // The page's title defaults to the configured product name.
    box.title = optional_string_arg(args, "title").value_or(app.config().product_name);
    box.kind = optional_string_arg(args, "kind").value_or("info");
    if (box.kind != "info" && box.kind != "warning" && box.kind != "error") {
      throw ArgumentError("unknown message kind " + box.kind);
    }
    if (args.contains("buttons")) box.buttons = buttons_of(args["buttons"]);
    // The request is copied into the callback, which answers after invoke has returned.
    InvokeRequest answer = request;
    show_message_box(request.webview, box, [answer](std::string button) {
      respond_to_page(answer, InvokeResponse::success(button));
    });
  }

  void choose(App& app, InvokeRequest& request, bool save) {
    const Json& args = command_args(request);
    FileChooser chooser;
    chooser.save = save;
    chooser.title = optional_string_arg(args, "title").value_or("");
    chooser.default_path = optional_string_arg(args, "defaultPath").value_or("");
    // Folder picking and multiple selection apply to open dialogs only; a save dialog forces both
    // off.
    chooser.directory = !save && bool_arg(args, "directory", false);
    chooser.multiple = !save && bool_arg(args, "multiple", false);
    chooser.can_create_directories = bool_arg(args, "canCreateDirectories", true);
    chooser.filters = filters_of(args);
    bool recursive = bool_arg(args, "recursive", false);
    // try_get can find no scope. Picks are then still answered but are not added to any scope.
    auto scope = app.state().try_get<FsRuntimeScope>();
    InvokeRequest answer = request;
    bool multiple = chooser.multiple;
    bool directory = chooser.directory;
    show_file_chooser(request.webview, chooser,
                      [answer, scope, multiple, directory, recursive](std::optional<std::vector<std::string>> paths) {
                        // Cancelling and an empty selection both answer null.
                        if (!paths || paths->empty()) {
                          respond_to_page(answer, InvokeResponse::success(nullptr));
                          return;
                        }
                        // What the user picked, the file commands may use for the rest of the run.
                        for (const auto& p : *paths) {
                          if (!scope) break;
                          // A folder picked with "recursive" opens its whole tree. Every other
                          // pick, including a folder picked without "recursive", is allowed as
                          // that single path.
                          if (directory && recursive) {
                            scope->allow_directory(p);
                          } else {
                            scope->allow_file(p);
                          }
                        }
                        // A multiple selection answers an array; otherwise the answer is the first
                        // path as a string.
                        if (multiple) {
                          respond_to_page(answer, InvokeResponse::success(Json(*paths)));
                        } else {
                          respond_to_page(answer, InvokeResponse::success(paths->front()));
                        }
                      });
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace korvi
