/*
 * Runs the Python HTTPS test server as a child process and lets tests steer and inspect it through
 * files in one TempDir that the server also uses. set_routes and write_file put files there, and
 * requests() and proxy_log() parse the logs the server leaves there. The constructor reads the
 * child's first stdout line over a pipe to learn the ports before returning. The destructor
 * terminates and reaps the child before the member TempDir removes the folder.
 */
#include "test_https_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// posix_spawnp needs the parent's environment passed explicitly.
extern char** environ;

namespace korvi::testing {

std::string python_program() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the pattern is copied into a writable,
  // zero-terminated buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvi-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  // The existing file is replaced, and bytes are written unchanged.
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  TempDir work;
  std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
  for (const auto& [name, body] : entries) {
    // Each byte becomes two lowercase hex digits, so 0x0A becomes "0a", and bytes.fromhex restores
    // it, so any byte value survives the trip through the script's text.
    std::string hex;  // any bytes, not only text
    for (unsigned char c : body) {
      static constexpr char kDigits[] = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    // dump() quotes and escapes the entry name so it can stand as a string literal in the Python
    // source.
    script += "z.writestr(" + Json(name).dump() + ",bytes.fromhex('" + hex + "'))\n";
  }
  script += "z.close()\n";
  work.write("make.py", script);
  std::string cmd = python_program() + " '" + work.file("make.py") + "' '" + work.file("a.zip") + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("making a ZIP archive failed");
  return work.read("a.zip");
}

TestHttpsServer::TestHttpsServer(bool with_proxy, int port) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::string script = std::string(KORVI_SOURCE_DIR) + "/tests/support/https_server/https_server.py";
  std::vector<std::string> args = {python_program(), script, "--dir", dir_.path(), "--port", std::to_string(port),
                                   "--lifetime", "300"};
  if (with_proxy) args.push_back("--proxy");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end; the child gets no copy of the read end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  int rc = posix_spawnp(&pid_, args.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so fgets sees end of file if the child exits without printing.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("could not start the test HTTPS server");
  }
  FILE* out = fdopen(fds[0], "r");
  char line[256] = {};
  // The first line must be "READY <port> <proxy port>" with both numbers: "READY 40123 40124" sets
  // port_ to 40123 and proxy_port_ to 40124. Anything else kills and reaps the child and throws.
  bool ready = fgets(line, sizeof line, out) && std::sscanf(line, "READY %d %d", &port_, &proxy_port_) == 2;
  fclose(out);
  if (!ready) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the test HTTPS server did not start");
  }
}

TestHttpsServer::~TestHttpsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string TestHttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TestHttpsServer::proxy_url() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }

// Overwrites routes.json whole; the previous table is not merged.
void TestHttpsServer::set_routes(const Json& routes) const { dir_.write("routes.json", routes.dump()); }

std::vector<Json> TestHttpsServer::requests() const {
  std::vector<Json> out;
  std::ifstream in(dir_.file("requests.log"));
  for (std::string line; std::getline(in, line);) {
    // Each nonempty line is one JSON object; a log that doesn't exist yet gives an empty list.
    if (!line.empty()) out.push_back(Json::parse(line));
  }
  return out;
}

std::vector<std::string> TestHttpsServer::proxy_log() const {
  std::vector<std::string> out;
  std::ifstream in(dir_.file("proxy.log"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace korvi::testing
