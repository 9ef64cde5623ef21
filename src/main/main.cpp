// The program's start: the main thread is named, fault handlers are installed, then the
// host takes over.
#include "framework/fatal.h"
#include "framework/os/process_info.h"
#include "main/main_entry.h"

int main(int argc, char** argv) {
  korvi::os::save_program_arguments(argc, argv);
  korvi::set_current_thread_name("main");
  korvi::install_fault_handlers();
  korvi::main_entry();
}
