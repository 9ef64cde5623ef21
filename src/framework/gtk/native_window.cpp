// Window states, monitors and the pointer from GTK and GDK, and image files through
// GdkPixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "framework/gtk/gtk_webview.h"
#include "framework/plugins/core/native_window.h"

namespace korvi {
namespace {

// Returns null when window is not a GTK web view or has no top-level window yet; the callers below
// then report nothing or false.
GtkWindow* native(const Webview& window) {
  auto* view = dynamic_cast<const GtkWebview*>(&window);
  return view && view->window() ? GTK_WINDOW(view->window()) : nullptr;
}

// GDK gives the rectangle in logical pixels, and multiplying by the integer scale gives physical
// pixels. For example, a 1280x720 area at scale 2 becomes 2560x1440 and its origin doubles. A
// monitor without a model gets an empty name.
MonitorInfo info_of(GdkMonitor* monitor) {
  MonitorInfo out;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  out.name = model ? model : "";
  out.position = {r.x * scale, r.y * scale};
  out.width = r.width * scale;
  out.height = r.height * scale;
  out.scale_factor = scale;
  return out;
}

}  // namespace

std::optional<WindowState> window_state(const Webview& window) {
  GtkWindow* w = native(window);
  if (!w) return std::nullopt;
  WindowState s;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // An unrealized window has no GdkWindow, so its state is taken as empty. Minimized, fullscreen
  // and always-on-top then read false, and inner_position keeps its default.
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  s.focused = gtk_window_is_active(w);
  s.maximized = gtk_window_is_maximized(w);
  s.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  s.decorated = gtk_window_get_decorated(w);
  s.resizable = gtk_window_get_resizable(w);
  s.closable = gtk_window_get_deletable(w);
  // Maximizable follows resizability, and minimizing is always reported as possible.
  s.maximizable = s.resizable;
  s.minimizable = true;
  s.enabled = gtk_widget_get_sensitive(GTK_WIDGET(w));
  gboolean dark = FALSE;
  // The theme comes from the process-wide GTK setting, so every window reports the same value.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  s.theme = dark ? "dark" : "light";
  if (gdk) {
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    s.inner_position = {x * scale, y * scale};
  }
  return s;
}

bool toggle_maximize(const Webview& window) {
  GtkWindow* w = native(window);
  if (!w) return false;
  if (gtk_window_is_maximized(w)) {
    gtk_window_unmaximize(w);
  } else {
    gtk_window_maximize(w);
  }
  return true;
}

// Returns false for a view of another backend or when developer extras are off. Otherwise an
// inspector that already has a web view is treated as open and is closed; if it has none, it is
// shown.
bool toggle_developer_tools(const Webview& view) {
  auto* gtk = dynamic_cast<const GtkWebview*>(&view);
  WebKitWebView* web = gtk ? gtk->view() : nullptr;
  if (!web || !webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web))) return false;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(web);
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return true;
}

std::vector<MonitorInfo> available_monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) out.push_back(info_of(gdk_display_get_monitor(display, i)));
  return out;
}

std::optional<MonitorInfo> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Without a primary monitor, the first monitor GDK lists is used.
  if (!m && display && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return info_of(m);
}

std::optional<MonitorInfo> monitor_of(const Webview& window) {
  GtkWindow* w = native(window);
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  if (!display || !gdk) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdk);
  if (!m) return std::nullopt;
  return info_of(m);
}

// x and y are compared with each monitor's scaled rectangle, half-open on the right and bottom. A
// 1920-wide monitor at x 0 holds x 1919 but not 1920. The first monitor in GDK's order that holds
// the point wins.
std::optional<MonitorInfo> monitor_at(int x, int y) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    MonitorInfo info = info_of(gdk_display_get_monitor(display, i));
    if (x >= info.position.x && x < info.position.x + info.width && y >= info.position.y &&
        y < info.position.y + info.height) {
      return info;
    }
  }
  return std::nullopt;
}

std::optional<PhysicalPosition> cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return PhysicalPosition{x, y};
}

std::optional<DecodedImage> decode_image(const Bytes& file, std::string& error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* e = nullptr;
  // The whole file is written in one call, and close then ends decoding and can still fail on a
  // truncated image. Either failure reports the loader's message, or a fixed text when the loader
  // gives none.
  bool ok = gdk_pixbuf_loader_write(loader, file.data(), file.size(), &e) && gdk_pixbuf_loader_close(loader, &e);
  if (!ok) {
    error = e ? e->message : "the image could not be read";
    g_clear_error(&e);
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::nullopt;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf) {
    error = "the image could not be read";
    g_object_unref(loader);
    return std::nullopt;
  }
  // The pixbuf belongs to the loader, so rgba is either an extra reference to it or an alpha-added
  // copy, and rgba is released here. Opaque alpha is added where it is missing, so there are four
  // bytes per pixel.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf)) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  DecodedImage out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  out.rgba.reserve(std::size_t{out.width} * out.height * 4);
  // Rows can be padded out to the stride, so each row is copied without its padding: a 3-pixel row
  // takes 12 bytes even when the stride is 16.
  for (std::uint32_t row = 0; row < out.height; ++row) {
    const guint8* line = pixels + static_cast<std::size_t>(row) * stride;
    out.rgba.insert(out.rgba.end(), line, line + std::size_t{out.width} * 4);
  }
  g_object_unref(rgba);
  g_object_unref(loader);
  return out;
}

}  // namespace korvi
