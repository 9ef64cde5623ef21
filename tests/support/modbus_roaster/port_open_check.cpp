// A second program that tries to take a serial port: exit 0 when it could open the port,
// 1 when the open failed (the error on stderr), 2 on bad usage.
#include <cstdio>

#include "serial/serial_port.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DEVICE\n", argv[0]);
    return 2;
  }
  auto port = korvi::open_serial_port(argv[1], korvi::LineSettings{}, 100);
  if (!port.is_ok()) {
    std::fprintf(stderr, "%s\n", port.error().c_str());
    return 1;
  }
  return 0;
}
