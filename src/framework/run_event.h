#pragma once
// Application events handed to the run-event callback, in the order they happen.
#include <optional>
#include <string>
#include <variant>

namespace korvi {

namespace run_event {
struct Ready {};
// The application is about to exit; code is what an exit request carried (none when the
// last window closed).
struct ExitRequested {
  std::optional<int> code;
};
struct Exit {};
enum class WindowEventKind { Focused, Unfocused, Resized, Moved, CloseRequested, Destroyed };
struct WindowEvent {
  std::string label;
  WindowEventKind kind;
};
}  // namespace run_event

using RunEvent = std::variant<run_event::Ready, run_event::ExitRequested, run_event::Exit, run_event::WindowEvent>;

}  // namespace korvi
