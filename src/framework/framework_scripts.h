#pragma once
// The framework's page scripts, compiled into the program.
#include <string>
#include <string_view>

namespace korvi {

// The read-only bridge object and host flag; always the first script of a page.
std::string bridge_object_script();
// Channels, events, path constants.
std::string framework_page_scripts();
// The command script's template and the message-encoding function it is filled with.
std::string command_script_template();
std::string message_encoding_function();

// Name of the framework's internal command that fetches a channel's queued data.
inline constexpr std::string_view kFetchChannelDataCommand = "plugin:__KORVI_CHANNEL__|fetch";

// Fills the template's four placeholders by plain substitution, in order: the encoding
// function (raw script), the operating-system word, the channel-data command and the key
// (each as a JSON string literal).
std::string fill_command_script(std::string_view tmpl, std::string_view encode_fn, std::string_view os_name,
                                std::string_view fetch_command, std::string_view key);

}  // namespace korvi
