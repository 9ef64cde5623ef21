/*
 * Chooses a Content-Type for a served file. media_type_for sniffs the leading bytes first. It
 * tries HTML tags, then an XML declaration, then fixed binary signatures, then WebP and finally
 * MP4, and the first match wins. Only when nothing matches, or when the name ends with ".svg",
 * does it fall back to the extension table. An extension not in that table gives text/html.
 */
#include "main/pages/media_type.h"

#include <array>
#include <cstdint>

namespace korvi {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

// Tab, line feed, form feed, carriage return and space; vertical tab is not included.
bool is_space(std::uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

// Folds only ASCII lower-case letters; the patterns are written in upper case, so letters compare
// regardless of case.
std::uint8_t upper(std::uint8_t b) { return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 32) : b; }

bool starts_with_nocase(ByteSpan body, std::size_t at, std::string_view pattern) {
  // Callers never pass an at beyond body.size(), so the subtraction does not wrap.
  if (body.size() - at < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (upper(body[at + i]) != static_cast<std::uint8_t>(pattern[i])) return false;
  }
  return true;
}

bool starts_with_bytes(ByteSpan body, std::string_view pattern) {
  if (body.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (body[i] != static_cast<std::uint8_t>(pattern[i])) return false;
  }
  return true;
}

// The HTML signatures: after leading white space, one of the tags (letter case ignored)
// followed by a space or ">".
bool is_html(ByteSpan body) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  std::size_t at = 0;
  while (at < body.size() && is_space(body[at])) ++at;
  for (std::string_view tag : kTags) {
    // A byte must follow the tag, and it must be a space or ">". "  <html lang=ko>" matches
    // "<HTML" at offset 2. "<BR>" matches "<BR" but not "<B", because "R" follows that shorter
    // tag. A body that is just "<html" matches nothing.
    if (starts_with_nocase(body, at, tag) && body.size() > at + tag.size()) {
      std::uint8_t next = body[at + tag.size()];
      if (next == ' ' || next == '>') return true;
    }
  }
  return false;
}

bool is_xml(ByteSpan body) {
  std::size_t at = 0;
  for (;;) {
    // Skips white space and any number of UTF-8 or UTF-16 byte-order marks, in any order, before
    // looking for "<?xml".
    if (at < body.size() && is_space(body[at])) {
      ++at;
    } else if (body.size() - at >= 3 && body[at] == 0xEF && body[at + 1] == 0xBB && body[at + 2] == 0xBF) {
      at += 3;
    } else if (body.size() - at >= 2 && ((body[at] == 0xFE && body[at + 1] == 0xFF) ||
                                         (body[at] == 0xFF && body[at + 1] == 0xFE))) {
      at += 2;
    } else {
      break;
    }
  }
  return starts_with_nocase(body, at, "<?XML");
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool is_mp4(ByteSpan body) {
  if (body.size() < 12) return false;
  // The first box's size is read big-endian from the first four bytes.
  std::uint32_t box = (std::uint32_t{body[0]} << 24) | (std::uint32_t{body[1]} << 16) |
                      (std::uint32_t{body[2]} << 8) | std::uint32_t{body[3]};
  // The box must fit in the body, be a multiple of 4 and be at least 12 bytes long.
  if (body.size() < box || box % 4 != 0 || box < 12) return false;
  if (!(body[4] == 'f' && body[5] == 't' && body[6] == 'y' && body[7] == 'p')) return false;
  auto brand_is_mp4 = [&](std::size_t at) { return body[at] == 'm' && body[at + 1] == 'p' && body[at + 2] == '4'; };
  // The major brand is at offset 8; bytes 12 to 15 are skipped. Compatible brands are then read in
  // 4-byte steps up to the box end, so a 24-byte box checks offsets 16 and 20. Only three bytes
  // are compared, so "mp41" and "mp42" both match.
  if (brand_is_mp4(8)) return true;
  for (std::size_t at = 16; at + 3 <= box; at += 4) {
    if (brand_is_mp4(at)) return true;
  }
  return false;
}

struct Signature {
  std::string_view bytes;
  const char* type;
};

// Binary signatures that cannot be the start of a text file.
constexpr std::array<Signature, 9> kSignatures = {{
    {std::string_view("\x89PNG\r\n\x1A\n", 8), "image/png"},
    {std::string_view("GIF87a"), "image/gif"},
    {std::string_view("GIF89a"), "image/gif"},
    {std::string_view("\xFF\xD8\xFF", 3), "image/jpeg"},
    {std::string_view("wOF2"), "application/font-woff"},
    {std::string_view("wOFF"), "application/font-woff"},
    {std::string_view("%PDF-"), "application/pdf"},
    {std::string_view("\x1A\x45\xDF\xA3", 4), "video/webm"},
    {std::string_view("OggS\x00", 5), "application/ogg"},
}};

bool is_webp(ByteSpan body) {
  // Bytes 4 to 7 after "RIFF" are not read; "WEBPVP" must sit at offsets 8 to 13.
  return body.size() >= 14 && starts_with_bytes(body, "RIFF") && body[8] == 'W' && body[9] == 'E' &&
         body[10] == 'B' && body[11] == 'P' && body[12] == 'V' && body[13] == 'P';
}

}  // namespace

std::optional<std::string> sniff_media_type(ByteSpan body) {
  if (is_html(body)) return "text/html";
  if (is_xml(body)) return "text/xml";
  // The first listed signature that the body starts with decides the type.
  for (const Signature& s : kSignatures) {
    if (starts_with_bytes(body, s.bytes)) return s.type;
  }
  if (is_webp(body)) return "image/webp";
  if (is_mp4(body)) return "video/mp4";
  return std::nullopt;
}

std::string media_type_for_extension(std::string_view name) {
  struct Entry {
    std::string_view extension;
    const char* type;
  };
  static constexpr std::array<Entry, 16> kTypes = {{
      {"bin", "application/octet-stream"}, {"css", "text/css"},       {"less", "text/css"},
      {"sass", "text/css"},                {"styl", "text/css"},      {"csv", "text/csv"},
      {"html", "text/html"},               {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},           {"mjs", "text/javascript"}, {"json", "application/json"},
      {"jsonld", "application/ld+json"},   {"mp4", "video/mp4"},      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},            {"txt", "text/plain"},
  }};
  std::size_t dot = name.rfind('.');
  // Matching is case-sensitive on the text after the last dot. "a.JS" and "archive.tar.gz" both
  // fall through to text/html.
  std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  for (const Entry& e : kTypes) {
    if (e.extension == extension) return e.type;
  }
  return "text/html";
}

std::string media_type_for(std::string_view name, ByteSpan body) {
  // The ".svg" test is case-sensitive, so "logo.SVG" is still sniffed.
  if (!name.ends_with(".svg")) {
    if (auto sniffed = sniff_media_type(body)) return *sniffed;
  }
  return media_type_for_extension(name);
}

}  // namespace korvi
