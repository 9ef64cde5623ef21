#pragma once
// What the portable framework and its plugins may ask of a window and its web view. The
// platform backend (gtk/) implements it; everything above it stays platform-free.
#include <functional>
#include <optional>
#include <string>

namespace korvi {

struct LogicalSize {
  double width = 0, height = 0;
};
struct PhysicalPosition {
  int x = 0, y = 0;
};

class Webview {
 public:
  virtual ~Webview() = default;
  virtual std::string label() const = 0;
  virtual std::string window_label() const = 0;
  // Runs script in the web view's main frame. Callable from any thread; the backend moves
  // the call to the thread that owns the web view.
  virtual void eval(std::string script) = 0;
  virtual std::string url() const = 0;

  // Window queries and actions (main thread).
  virtual std::string title() const = 0;
  virtual LogicalSize inner_size() const = 0;
  virtual LogicalSize outer_size() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual bool is_visible() const = 0;
  virtual void hide() = 0;
  virtual void show() = 0;
  virtual void close() = 0;
};

}  // namespace korvi
