#pragma once
// The GTK window with its WebKitGTK web view, as the portable framework sees it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "framework/config.h"
#include "framework/webview.h"

namespace korvi {

class App;

class GtkWebview : public Webview, public std::enable_shared_from_this<GtkWebview> {
 public:
  GtkWebview(std::string label, GtkWidget* window, WebKitWebView* view) : label_(std::move(label)), window_(window), view_(view) {}

  std::string label() const override { return label_; }
  std::string window_label() const override { return label_; }
  void eval(std::string script) override;
  std::string url() const override;
  std::string title() const override;
  LogicalSize inner_size() const override;
  LogicalSize outer_size() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  bool is_visible() const override;
  void hide() override;
  void show() override;
  void close() override;

  GtkWidget* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  void forget() {
    window_ = nullptr;
    view_ = nullptr;
  }

 private:
  std::string label_;
  GtkWidget* window_;
  WebKitWebView* view_;
};

// The scheme of the pages' origin and of the command origin.
inline constexpr const char* kPageScheme = "korvi";
inline constexpr const char* kCommandScheme = "ipc";

// Registers both schemes on context; requests are answered for app.
void register_uri_schemes(App& app, WebKitWebContext* context);

// Finds the wrapper of a web view (null when it is gone).
std::shared_ptr<GtkWebview> find_webview(WebKitWebView* view);

}  // namespace korvi
