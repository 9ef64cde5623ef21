/*
 * Walks a ZIP archive held in memory and hands each entry to a visitor. It finds the end record,
 * reads the central directory from it, and follows each central header to its local header to find
 * the entry's data. Stored entries are copied and deflated ones are inflated into a buffer of the
 * declared size. The first error, either from the archive or from the visitor, ends the walk.
 */
#include "framework/plugins/updater/zip_archive.h"

#include <zlib.h>

#include <cstring>

namespace korvi::updater {
namespace {

constexpr std::uint32_t kEndOfCentralDirectory = 0x06054b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // The top byte is widened first: shifting the promoted int by 24 could reach its sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::optional<std::string> inflate_raw(std::span<const std::uint8_t> in, Bytes& out) {
  z_stream z{};
  // A negative window size makes zlib read raw deflate data, with no zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "the archive could not be unpacked";
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call with Z_FINISH is enough because the output buffer already has the declared size. An
  // entry that ends short of that size, or does not fit in it, is treated as damaged.
  int rc = inflate(&z, Z_FINISH);
  bool complete = rc == Z_STREAM_END && z.total_out == out.size();
  inflateEnd(&z);
  if (!complete) return "a compressed entry of the archive is damaged";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> for_each_zip_entry(std::span<const std::uint8_t> a, std::uint64_t max_entry,
                                              const std::function<std::optional<std::string>(ZipEntry&)>& visit) {
  const std::string malformed = "the update archive is malformed";
  if (a.size() < 22) return malformed;
  // The end record sits in the last 22 + 65535 bytes (its comment can be that long).
  std::size_t eocd = std::string::npos;
  std::size_t lowest = a.size() > 22 + 65535 ? a.size() - 22 - 65535 : 0;
  // This scans backwards from a.size()-22 down to lowest inclusive, so the last signature wins.
  // For a 100-byte archive, at runs from 78 to 0.
  for (std::size_t at = a.size() - 22 + 1; at-- > lowest;) {
    if (u32(a, at) == kEndOfCentralDirectory) {
      eocd = at;
      break;
    }
  }
  if (eocd == std::string::npos) return malformed;
  std::uint16_t count = u16(a, eocd + 10);
  std::uint32_t dir_size = u32(a, eocd + 12);
  std::uint32_t dir_offset = u32(a, eocd + 16);
  // These all-ones values only mark ZIP64 archives.
  if (dir_offset == 0xffffffffu || count == 0xffff) return "ZIP64 archives are not supported";
  if (static_cast<std::uint64_t>(dir_offset) + dir_size > eocd) return malformed;

  std::size_t at = dir_offset;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (at + 46 > eocd || u32(a, at) != kCentralHeader) return malformed;
    std::uint16_t flags = u16(a, at + 8);
    std::uint16_t method = u16(a, at + 10);
    std::uint32_t compressed = u32(a, at + 20);
    std::uint32_t size = u32(a, at + 24);
    std::uint16_t name_len = u16(a, at + 28), extra_len = u16(a, at + 30), comment_len = u16(a, at + 32);
    std::uint32_t local = u32(a, at + 42);
    if (at + 46 + name_len > eocd) return malformed;
    ZipEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(a.data() + at + 46), name_len);
    // The position moves to the next central header before the checks below, which do not read the
    // old position again.
    at += 46u + name_len + extra_len + comment_len;

    if (flags & 1) return "encrypted archive entries are not supported";
    // The size is checked before resize at 531, which keeps the allocation within max_entry.
    if (size > max_entry) return "an entry of the update archive is too large";
    if (static_cast<std::uint64_t>(local) + 30 > a.size() || u32(a, local) != kLocalHeader) return malformed;
    // The data offset uses the local header's own name and extra lengths, at offsets 26 and 28,
    // because they can differ from the central ones.
    std::uint64_t data_at = static_cast<std::uint64_t>(local) + 30 + u16(a, local + 26) + u16(a, local + 28);
    if (data_at + compressed > a.size()) return malformed;
    auto raw = a.subspan(static_cast<std::size_t>(data_at), compressed);
    if (method == 0) {
      if (compressed != size) return malformed;
      entry.data.assign(raw.begin(), raw.end());
    } else if (method == 8) {
      entry.data.resize(size);
      if (auto e = inflate_raw(raw, entry.data)) return e;
    } else {
      return "unsupported compression method " + std::to_string(method) + " in the update archive";
    }
    if (auto stop = visit(entry)) return stop;
  }
  return std::nullopt;
}

}  // namespace korvi::updater
