// A stand-in for a bridge program made by a one-file bundler: an ELF launcher whose payload is
// appended after its ELF data, where no section or segment covers it (so `strip` drops it).
//
//   bundle_bridge --pack OUT < PAYLOAD   writes OUT: this program, PAYLOAD and a trailer
//   OUT                                  started as the bridge (no arguments): checks its payload
//
// As the bridge it writes one JSON line to the file that KORVI_BUNDLE_REPORT names, and to
// standard error: {"payload": "intact N" (N the payload's size) or "damaged: " and why, "pid": ...,
// "ppid": ...}, then exits 1 when damaged. When intact it runs until its standard input ends, as
// the host's pipe does when the host ends, or until it is killed.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'I', 'P', 'A', 'Y'};
// The trailer, the last bytes of the file: magic, payload size, FNV-1a 64 of the payload.
constexpr std::size_t kTrailerSize = 24;

std::uint64_t fnv1a(const char* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
  }
  return hash;
}

std::uint64_t read_u64(const char* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::vector<char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the ELF data ends: past the section headers, every section with file contents and every
// segment. A bundler appends its payload there.
std::size_t elf_end(const std::vector<char>& file) {
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  std::size_t end = header.e_shoff + std::size_t{header.e_shnum} * header.e_shentsize;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, file.data() + header.e_shoff + std::size_t{i} * header.e_shentsize, sizeof section);
    if (section.sh_type != SHT_NOBITS) end = std::max<std::size_t>(end, section.sh_offset + section.sh_size);
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, file.data() + header.e_phoff + std::size_t{i} * header.e_phentsize, sizeof segment);
    end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

// Empty when the payload is intact, else what is wrong with it.
std::string payload_problem(const std::vector<char>& file, std::size_t& payload_size) {
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    return "the program file is no ELF file";
  }
  const std::size_t end = elf_end(file);
  if (file.size() < end + kTrailerSize) {
    return "no payload after the ELF data (" + std::to_string(file.size()) + " bytes, ELF data " +
           std::to_string(end) + ")";
  }
  const char* trailer = file.data() + file.size() - kTrailerSize;
  if (std::memcmp(trailer, kMagic, sizeof kMagic) != 0) return "the trailer is missing";
  payload_size = read_u64(trailer + 8);
  if (payload_size != file.size() - kTrailerSize - end) {
    return "the payload is " + std::to_string(file.size() - kTrailerSize - end) + " bytes, the trailer says " +
           std::to_string(payload_size);
  }
  if (fnv1a(file.data() + end, payload_size) != read_u64(trailer + 16)) return "the payload's checksum differs";
  return {};
}

int pack(const char* out_path) {
  std::vector<char> out = read_file("/proc/self/exe");
  const std::vector<char> payload{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  out.insert(out.end(), payload.begin(), payload.end());
  const std::uint64_t fields[2] = {payload.size(), fnv1a(payload.data(), payload.size())};
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  out.insert(out.end(), reinterpret_cast<const char*>(fields), reinterpret_cast<const char*>(fields) + sizeof fields);
  std::ofstream file(out_path, std::ios::binary | std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file || chmod(out_path, 0755) != 0) {
    std::fprintf(stderr, "bundle_bridge: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--pack") == 0) return pack(argv[2]);

  std::size_t payload_size = 0;
  const std::string problem = payload_problem(read_file("/proc/self/exe"), payload_size);
  const std::string payload = problem.empty() ? "intact " + std::to_string(payload_size) : "damaged: " + problem;
  const std::string line = "{\"payload\": \"" + payload + "\", \"pid\": " + std::to_string(getpid()) +
                           ", \"ppid\": " + std::to_string(getppid()) + "}";
  if (const char* report = std::getenv("KORVI_BUNDLE_REPORT")) {
    // Whole or not at all, for a reader that waits for it.
    const std::string part = std::string(report) + ".part";
    std::ofstream(part) << line << '\n';
    std::rename(part.c_str(), report);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  if (!problem.empty()) return 1;

  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
