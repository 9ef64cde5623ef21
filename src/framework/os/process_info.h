#pragma once
// Facts about this process: its program file and the arguments it was started with.
#include <optional>
#include <string>
#include <vector>

namespace korvi::os {

// Keeps argv for later (restart, installers); called once from main().
void save_program_arguments(int argc, char** argv);
// The arguments after the program name.
std::vector<std::string> program_arguments();
// The absolute path of the running program file, or the system's message on failure.
std::optional<std::string> current_executable(std::string* error = nullptr);
// Starts path with args (argv[1..]) as a new process with the host's environment; returns the
// system's message on failure.
std::optional<std::string> start_detached(const std::string& path, const std::vector<std::string>& args);

}  // namespace korvi::os
