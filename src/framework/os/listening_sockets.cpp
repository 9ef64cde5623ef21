/*
 * Reads the kernel's /proc/net/tcp and /proc/net/tcp6 tables and keeps the sockets in the listen
 * state with their address, port and owning uid. listening_sockets reads each file whole and hands
 * its text to parse_listening_sockets, which splits lines into whitespace fields and decodes the
 * local endpoint with parse_endpoint and parse_hex. One malformed line fails the whole table
 * rather than being skipped.
 */
#include "framework/os/listening_sockets.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvi::os {
namespace {

// The kernel prints the state in hexadecimal; 0A is TCP_LISTEN.
constexpr std::string_view kListenState = "0A";

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    // With no separator after the field, end is npos and substr takes the rest of the line.
    const auto end = line.find_first_of(" \t", start);
    fields.push_back(line.substr(start, end - start));
    at = end == std::string_view::npos ? line.size() : end;
  }
  return fields;
}

bool parse_hex(std::string_view text, std::uint32_t& value) {
  // from_chars takes no sign or 0x prefix, and the end check rejects trailing characters: "0BB8"
  // gives 3000, "0BB8x" fails.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:0BB8": the kernel prints each 32-bit word of the address as a number in the
// machine's own byte order, and the port as a number.
bool parse_endpoint(std::string_view text, bool v6, IpAddress& address, std::uint16_t& port) {
  const std::size_t words = v6 ? 4 : 1;
  // An IPv4 endpoint is 8 hex digits, a colon and 4 port digits, 13 characters; an IPv6 one is 32
  // + 5 = 37.
  if (text.size() != words * 8 + 5 || text[words * 8] != ':') return false;
  address.v6 = v6;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word = 0;
    if (!parse_hex(text.substr(i * 8, 8), word)) return false;
    // Storing the parsed word in host order gives back the kernel's bytes: on a little-endian
    // machine "0100007F" becomes 7F 00 00 01 in memory, that is 127.0.0.1.
    std::memcpy(address.bytes.data() + i * 4, &word, 4);
  }
  std::uint32_t value = 0;
  if (!parse_hex(text.substr(words * 8 + 1), value) || value > 0xFFFF) return false;
  // The port is printed as a plain number, so it needs no byte swap: 0BB8 is port 3000.
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::optional<std::vector<ListeningSocket>> parse_listening_sockets(std::string_view text, bool v6) {
  std::vector<ListeningSocket> found;
  // Only the first non-blank line is tested for the "sl" heading; any later line is a socket row.
  bool heading = true;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line feed is still parsed; text then becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto fields = fields_of(line);
    if (fields.empty()) continue;
    if (heading) {
      heading = false;
      if (fields[0] == "sl") continue;
    }
    // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
    if (fields.size() < 8) return std::nullopt;
    // Other states are skipped before decoding, so only listening rows need a readable endpoint
    // and uid.
    if (fields[3] != kListenState) continue;
    ListeningSocket socket;
    if (!parse_endpoint(fields[1], v6, socket.address, socket.port)) return std::nullopt;
    // The uid column is decimal and must parse whole into unsigned.
    auto [uid_end, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), socket.uid);
    if (ec != std::errc() || uid_end != fields[7].data() + fields[7].size()) return std::nullopt;
    found.push_back(socket);
  }
  return found;
}

std::optional<std::vector<ListeningSocket>> listening_sockets(std::string* error) {
  std::vector<ListeningSocket> all;
  // tcp is read before tcp6, so IPv4 sockets come first in the result.
  for (const auto& [path, v6] : {std::pair{"/proc/net/tcp", false}, std::pair{"/proc/net/tcp6", true}}) {
    std::ifstream in(path);
    if (!in) {
      // A missing tcp6 means a kernel without IPv6, whereas a missing tcp table is an error.
      if (v6 && errno == ENOENT) continue;
      if (error) *error = std::string("cannot read ") + path + ": " + std::strerror(errno);
      return std::nullopt;
    }
    std::ostringstream text;
    // Files in /proc report no size, so the whole stream is read to its end.
    text << in.rdbuf();
    auto sockets = parse_listening_sockets(text.str(), v6);
    if (!sockets) {
      if (error) *error = std::string("cannot read ") + path + ": a line is not of the kernel's form";
      return std::nullopt;
    }
    all.insert(all.end(), sockets->begin(), sockets->end());
  }
  return all;
}

// The effective uid, compared with the uid column of each listening socket.
unsigned own_uid() { return geteuid(); }

}  // namespace korvi::os
