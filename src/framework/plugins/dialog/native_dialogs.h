#pragma once
// The native dialog boxes the dialog plugin shows. Called on the main thread; each box is
// modeless for the event loop and calls done once when it is closed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvi {

class Webview;

struct MessageBox {
  std::string title;
  std::string message;
  std::string kind = "info";            // "info", "warning" or "error"
  std::vector<std::string> buttons;     // captions, first = accept; empty = one "OK"
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without ".", "*" for any
};

struct FileChooser {
  bool save = false;
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::string default_path;             // a folder, or a file name (with its folder) to propose
  std::vector<FileFilter> filters;
  bool can_create_directories = true;
};

// The caption of the button that closed the box (empty when the box was closed otherwise).
void show_message_box(const std::shared_ptr<Webview>& parent, const MessageBox& box,
                      std::function<void(std::string button)> done);

// The chosen paths, or nothing when the user cancelled.
void show_file_chooser(const std::shared_ptr<Webview>& parent, const FileChooser& chooser,
                       std::function<void(std::optional<std::vector<std::string>> paths)> done);

}  // namespace korvi
