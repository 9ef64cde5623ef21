/*
 * Hands out the page scripts linked into the program as character arrays, each returned as a new
 * string, and builds the command script by substituting into its template. Placeholders are filled
 * one after another. The three text values become JSON string literals, so quotes or backslashes
 * in them stay inside the literal. The encoding function goes in first as raw script, so any later
 * placeholder inside it is filled too.
 */
#include "framework/framework_scripts.h"

#include "framework/json.h"

extern const char korvi_script_bridge_object[];
extern const char korvi_script_framework[];
extern const char korvi_script_command[];
extern const char korvi_script_encode_message[];

namespace korvi {
namespace {

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t pos = 0;
  while ((pos = text.find(placeholder, pos)) != std::string::npos) {
    text.replace(pos, placeholder.size(), value);
    // Skipping past the inserted value means a value that contains the placeholder is not
    // substituted again, so the loop always ends.
    pos += value.size();
  }
}

std::string json_string(std::string_view s) { return Json(std::string(s)).dump(); }

}  // namespace

std::string bridge_object_script() { return korvi_script_bridge_object; }
std::string framework_page_scripts() { return korvi_script_framework; }
std::string command_script_template() { return korvi_script_command; }
std::string message_encoding_function() { return korvi_script_encode_message; }

std::string fill_command_script(std::string_view tmpl, std::string_view encode_fn, std::string_view os_name,
                                std::string_view fetch_command, std::string_view key) {
  std::string script(tmpl);
  replace_all(script, "__KORVI_ENCODE_FN__", encode_fn);
  replace_all(script, "__KORVI_OS_NAME__", json_string(os_name));
  replace_all(script, "__KORVI_FETCH_CHANNEL_CMD__", json_string(fetch_command));
  replace_all(script, "__KORVI_INVOKE_KEY__", json_string(key));
  return script;
}

}  // namespace korvi
