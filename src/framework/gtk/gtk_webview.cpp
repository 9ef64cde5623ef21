// The wrapper's methods: what the portable framework may ask of the window and its web view.
// Each does nothing once the window is gone.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/gtk/gtk_webview.h"
#include "framework/main_thread.h"

namespace korvi {

// The task holds a shared pointer, so the wrapper outlives it. The view is checked when the task
// runs on the main thread, because forget may clear it between posting and running. No callback is
// given, so the script's result is dropped.
void GtkWebview::eval(std::string script) {
  auto self = shared_from_this();
  post_to_main([self, script = std::move(script)] {
    if (!self->view_) return;
    webkit_web_view_evaluate_javascript(self->view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

std::string GtkWebview::url() const {
  // Gives an empty string both when the view is gone and when it has no address yet.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

std::string GtkWebview::title() const {
  const char* t = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return t ? t : "";
}

// The allocation is in GTK's logical pixels, unscaled.
LogicalSize GtkWebview::inner_size() const {
  if (!view_) return {};
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &a);
  return {static_cast<double>(a.width), static_cast<double>(a.height)};
}

LogicalSize GtkWebview::outer_size() const {
  if (!window_) return {};
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {static_cast<double>(w), static_cast<double>(h)};
}

PhysicalPosition GtkWebview::outer_position() const {
  if (!window_) return {};
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  // The logical position times the scale factor gives physical pixels, truncated to int. For
  // example, x = 100 at scale 2 gives 200.
  double s = scale_factor();
  return {static_cast<int>(x * s), static_cast<int>(y * s)};
}

double GtkWebview::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1.0; }

bool GtkWebview::is_visible() const { return window_ && gtk_widget_get_visible(window_); }

void GtkWebview::hide() {
  if (window_) gtk_widget_hide(window_);
}

void GtkWebview::show() {
  if (window_) gtk_widget_show(window_);
}

// Goes through gtk_window_close, so the window gets the same delete request as the user's close
// button.
void GtkWebview::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

}  // namespace korvi
