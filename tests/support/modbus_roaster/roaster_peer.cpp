// The simulated roaster as a program of its own, for tests in other languages: prints
// "READY <device path>" once it answers, and stops when its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "modbus_roaster.h"

int main(int argc, char** argv) {
  korvi::test::RegisterMap map;
  map.slave_id = argc > 1 ? std::atoi(argv[1]) : 2;
  map.holding = {0x00C8, 0x1234, 0xBEEF};
  map.input_start = 1000;
  map.input = {2345, 0x41BC, 0xCCCD, 7};
  try {
    korvi::test::ModbusRoaster roaster(map);
    std::printf("READY %s\n", roaster.path().c_str());
    std::fflush(stdout);
    char buf[256];
    while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "roaster: %s\n", e.what());
    return 1;
  }
  return 0;
}
