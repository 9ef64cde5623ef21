#include "framework/gtk/script_dialogs.h"

#include <gtk/gtk.h>

namespace korvi {
namespace {

GtkWindow* toplevel_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void on_confirm_response(GtkDialog* box, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  // Only OK confirms; Cancel and closing the box answer false.
  webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

void on_alert_response(GtkDialog* box, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(box)); }

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const char* text = webkit_script_dialog_get_message(dialog);
  GtkWindow* parent = toplevel_of(view);
  const char* title = parent ? gtk_window_get_title(parent) : nullptr;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: {
      // A frame whose alert was not replaced: show the box and let the page go on at once.
      GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                              "%s", text ? text : "");
      if (title) gtk_window_set_title(GTK_WINDOW(box), title);
      g_signal_connect(box, "response", G_CALLBACK(on_alert_response), nullptr);
      gtk_widget_show(box);
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                              GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", text ? text : "");
      if (title) gtk_window_set_title(GTK_WINDOW(box), title);
      gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      // The page's script waits until the dialog is closed; the box answers it later.
      webkit_script_dialog_ref(dialog);
      g_signal_connect(box, "response", G_CALLBACK(on_confirm_response), dialog);
      gtk_widget_show(box);
      return TRUE;
    }
    default:
      return FALSE;  // prompt and leave-page boxes stay the web view's own
  }
}

}  // namespace

void connect_script_dialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace korvi
