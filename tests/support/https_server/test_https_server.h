#pragma once
// Starts tests/support/https_server/https_server.py on 127.0.0.1 in a fresh folder and
// stops it by its process id.
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "framework/json.h"

namespace korvi::testing {

// The Python interpreter to start test peers with: Debian's, when it is there (a version
// manager's shim on the path can take a second to start).
std::string python_program();

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// A ZIP archive made by Python's zipfile (deflated) with the given entries (name, content).
std::string zip_archive(const std::vector<std::pair<std::string, std::string>>& entries);

class TestHttpsServer {
 public:
  explicit TestHttpsServer(bool with_proxy = false, int port = 0);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  std::string url(const std::string& path) const;
  std::string proxy_url() const;
  std::string ca_file() const { return dir_.file("ca.pem"); }
  // Replaces the route table (see https_server.py); files named by routes live in dir().
  void set_routes(const Json& routes) const;
  void write_file(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }
  // The requests received so far: {"method", "path", "headers": [[name, value]...]}.
  std::vector<Json> requests() const;
  // The CONNECT lines the proxy received.
  std::vector<std::string> proxy_log() const;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int proxy_port_ = 0;
};

}  // namespace korvi::testing
