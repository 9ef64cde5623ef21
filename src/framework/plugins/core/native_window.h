#pragma once
// What the window and web view plugins ask of the platform beyond the Webview interface:
// window states, monitors, the pointer, and decoding image files. Implemented by the GTK
// backend; each gives nothing when the platform cannot tell (no display, no native window).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/http.h"
#include "framework/webview.h"

namespace korvi {

struct WindowState {
  bool focused = false, maximized = false, minimized = false, fullscreen = false, decorated = true;
  bool resizable = true, closable = true, maximizable = true, minimizable = true, always_on_top = false;
  bool enabled = true;
  std::string theme;  // "light" or "dark"
  PhysicalPosition inner_position;
};

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  int width = 0, height = 0;  // physical pixels
  double scale_factor = 1.0;
};

std::optional<WindowState> window_state(const Webview& window);
bool toggle_maximize(const Webview& window);
// Opens the web view's inspector, or closes it when it is open; false when the web view has
// no developer tools (they are on in development builds only).
bool toggle_developer_tools(const Webview& view);
std::vector<MonitorInfo> available_monitors();
std::optional<MonitorInfo> primary_monitor();
std::optional<MonitorInfo> monitor_of(const Webview& window);
std::optional<MonitorInfo> monitor_at(int x, int y);
std::optional<PhysicalPosition> cursor_position();

struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  Bytes rgba;
};
// A PNG, JPEG, ICO, ... file's pixels; the decoder's message on failure.
std::optional<DecodedImage> decode_image(const Bytes& file, std::string& error);

}  // namespace korvi
