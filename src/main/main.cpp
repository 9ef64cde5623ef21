// The program's start: the main thread is named, fault handlers are installed, then the
// host takes over.
#include "framework/fatal.h"
#include "main/main_entry.h"

int main() {
  korvi::set_current_thread_name("main");
  korvi::install_fault_handlers();
  korvi::main_entry();
}
