#pragma once
// The media type of a served file: from its content when a known signature matches, else
// from the name's extension.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvi {

// The kind that the body's leading bytes show (HTML, XML, PNG, WOFF, MP4, ...), if any.
std::optional<std::string> sniff_media_type(std::span<const std::uint8_t> body);

// The type for name's extension (the text after its last "."; the whole name without one);
// "text/html" for anything not in the table.
std::string media_type_for_extension(std::string_view name);

// Content first, unless the name ends with ".svg" (SVG is XML and would sniff as text/xml).
std::string media_type_for(std::string_view name, std::span<const std::uint8_t> body);

}  // namespace korvi
