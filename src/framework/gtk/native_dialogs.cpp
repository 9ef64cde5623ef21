// The dialog plugin's boxes as GTK dialogs, each answered from its "response" signal, so the
// event loop (and the page) keeps running while a box is open.
#include <gtk/gtk.h>

#include "framework/gtk/gtk_webview.h"
#include "framework/plugins/dialog/native_dialogs.h"

namespace korvi {
namespace {

// Null when the wrapper is not a GtkWebview or its window is gone; the dialog then opens without a
// parent.
GtkWindow* parent_window(const std::shared_ptr<Webview>& parent) {
  auto* view = dynamic_cast<GtkWebview*>(parent.get());
  return view && view->window() ? GTK_WINDOW(view->window()) : nullptr;
}

struct MessageState {
  std::vector<std::string> buttons;
  std::function<void(std::string)> done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<MessageState*>(data);
  std::string button;
  // Response ids are button indices. For buttons {"Yes","No"}, response 1 gives "No". Closing the
  // box gives a negative id and so an empty button.
  if (response >= 0 && static_cast<std::size_t>(response) < state->buttons.size()) button = state->buttons[response];
  // Taken out before the destroy, because destroying the dialog runs the data destructor that
  // deletes state.
  auto done = std::move(state->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees state
  if (done) done(button);
}

struct ChooserState {
  bool multiple;
  std::function<void(std::optional<std::vector<std::string>>)> done;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<ChooserState*>(data);
  std::optional<std::vector<std::string>> paths;
  // Only acceptance yields a value; cancel or close leaves nullopt, which differs from an accepted
  // empty list.
  if (response == GTK_RESPONSE_ACCEPT) {
    paths.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      // Each name is copied into the vector, then freed with its list.
      paths->emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  auto done = std::move(state->done);
  // This state has no owner on the dialog, so the response handler is the only place it is freed.
  // The unref drops the reference from gtk_file_chooser_native_new.
  delete state;
  g_object_unref(dialog);
  if (done) done(std::move(paths));
}

}  // namespace

void show_message_box(const std::shared_ptr<Webview>& parent, const MessageBox& box,
                      std::function<void(std::string)> done) {
  // Any kind other than "error" or "warning" shows as information.
  GtkMessageType type = box.kind == "error" ? GTK_MESSAGE_ERROR : box.kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent_window(parent), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_NONE, "%s", box.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  // With no buttons given, a single "OK" is offered so the box can still be answered.
  auto* state = new MessageState{box.buttons.empty() ? std::vector<std::string>{"OK"} : box.buttons, std::move(done)};
  for (std::size_t i = 0; i < state->buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), state->buttons[i].c_str(), static_cast<gint>(i));
  }
  // Enter picks the first button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // The dialog owns state from here and deletes it when destroyed.
  g_object_set_data_full(G_OBJECT(dialog), "korvi-state", state, [](gpointer p) { delete static_cast<MessageState*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), state);
  gtk_widget_show(dialog);
}

void show_file_chooser(const std::shared_ptr<Webview>& parent, const FileChooser& chooser,
                       std::function<void(std::optional<std::vector<std::string>>)> done) {
  // save takes precedence over directory when both are set.
  GtkFileChooserAction action = chooser.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : chooser.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      chooser.title.empty() ? nullptr : chooser.title.c_str(), parent_window(parent), action, nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(files, chooser.multiple);
  gtk_file_chooser_set_create_folders(files, chooser.can_create_directories);
  if (chooser.save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (!chooser.default_path.empty()) {
    // A directory opens the chooser there. Otherwise the path is split: its folder is used if it
    // exists, and its file name is suggested only when saving.
    if (g_file_test(chooser.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(files, chooser.default_path.c_str());
    } else {
      gchar* folder = g_path_get_dirname(chooser.default_path.c_str());
      gchar* name = g_path_get_basename(chooser.default_path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(files, folder);
      if (chooser.save) gtk_file_chooser_set_current_name(files, name);
      g_free(folder);
      g_free(name);
    }
  }
  for (const auto& f : chooser.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // "*" stays as is; "png" becomes "*.png".
      std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(files, filter);  // takes the filter
  }
  auto* state = new ChooserState{chooser.multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace korvi
