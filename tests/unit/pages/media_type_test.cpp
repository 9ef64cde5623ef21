/*
 * Checks media_type_for, which takes a file name and its bytes. When the bytes start with a known
 * signature, the type comes from them; otherwise it comes from the name's extension, with
 * text/html when neither decides. One helper views test strings as byte spans and another builds a
 * minimal MP4 header. Each table-driven test runs all its cases and names the one that fails.
 */
#include "main/pages/media_type.h"

#include <gtest/gtest.h>

namespace korvi {
namespace {

// Views the string's characters as unsigned bytes without copying, the form media_type_for takes.
std::string type(std::string_view name, std::string_view body) {
  return media_type_for(name, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

// Builds an ftyp box: a four-byte big-endian size, "ftyp", the major brand, four zero bytes and
// one compatible brand, with "moov" after the box.
std::string mp4(const std::string& major, const std::string& compatible) {
  std::string box = "ftyp" + major + std::string("\0\0\0\0", 4) + compatible;
  // The size counts its own four bytes but not the trailing "moov": with four-letter brands the
  // box text is 16 bytes, so the size is 20 and the prefix is 0, 0, 0, 20.
  const std::size_t size = box.size() + 4;
  return std::string{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                     static_cast<char>(size)} +
         box + "moov";
}

// HTML signatures match after leading whitespace, ignore case and need a space or '>' after the
// tag: "<a>" matches, "<abbr>" does not. The XML signature also skips a byte-order mark. Binary
// signatures override the extension. Here the ftyp boxes holding mp41 or mp42 are video/mp4, while
// isom with avc1 falls back to the name.
TEST(MediaType, ContentDecidesWhenASignatureMatches) {
  struct Case {
    std::string name, body, type;
  };
  const std::vector<Case> cases = {
      {"ko/login", "<!DOCTYPE html><html>", "text/html"},
      {"a.js", "\t\n <!doctype HTML>", "text/html"},
      {"a.txt", "<html>", "text/html"},
      {"a.txt", "<HEAD ", "text/html"},
      {"x.js", "<p>text", "text/html"},
      {"x.js", "<!-- c -->", "text/html"},
      {"x.txt", "<a>", "text/html"},
      {"x.txt", "<abbr>", "text/plain"},     // "<A" must be followed by space or ">"
      {"x.txt", "<html", "text/plain"},      // nothing after the tag
      {"x.txt", "<!--x", "text/plain"},
      {"x.txt", "\xEF\xBB\xBF<html>", "text/plain"},  // HTML signatures skip no byte-order mark
      {"sitemap.xml", "<?xml version=\"1.0\"?>", "text/xml"},
      {"a.json", "\xEF\xBB\xBF \r\n<?XML ", "text/xml"},
      {"icon.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},  // ".svg" names are not sniffed
      {"icon.svg", "<html>", "image/svg+xml"},
      {"ko/opengraph-image", std::string("\x89PNG\r\n\x1A\n\0\0", 10), "image/png"},
      {"a.woff2", std::string("wOF2\0\1", 6), "application/font-woff"},
      {"a.woff", "wOFF....", "application/font-woff"},
      {"a.gif", "GIF89a..", "image/gif"},
      {"a.jpg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"a", std::string("RIFF\1\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"demo.mp4", mp4("isom", "mp41"), "video/mp4"},
      {"demo", mp4("mp42", "isom"), "video/mp4"},
      {"demo.bin", mp4("isom", "avc1"), "application/octet-stream"},  // no mp4 brand
      {"a.pdf", "%PDF-1.7", "application/pdf"},
  };
  // The message shows the name and body, since one test covers every case.
  for (const Case& c : cases) EXPECT_EQ(type(c.name, c.body), c.type) << c.name << " " << c.body;
}

// The body "plain text" matches no signature, so only the name decides. The match is
// case-sensitive, so ".JS" gives text/html. An unknown final extension (".gz"), a bare dot, or a
// dot only in a folder name gives text/html. A name with no dot such as "js" is read as its own
// extension, while "ko/login" falls to text/html.
TEST(MediaType, OtherwiseTheExtensionDecides) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.bin", "application/octet-stream"}, {"a.css", "text/css"},   {"a.less", "text/css"},
      {"a.sass", "text/css"},                {"a.styl", "text/css"},  {"a.csv", "text/csv"},
      {"a.html", "text/html"},               {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},           {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},       {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},                {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},            {"a.txt", "text/plain"},
      {"a.JS", "text/html"},                 {"a.tar.gz", "text/html"},
      {"js", "text/javascript"},             {"ko/login", "text/html"},
      {"a.", "text/html"},                   {"dir.js/file", "text/html"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(type(name, "plain text"), expected) << name;
}

}  // namespace
}  // namespace korvi
