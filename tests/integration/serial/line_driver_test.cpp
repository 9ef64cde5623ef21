// What the port layer hands a tty's driver for the line setup. A pseudo-terminal keeps neither
// parity nor seven data bits, so a port that opens on one shows nothing of them: the settings are
// read where they are handed to the driver (TCSETS2), then passed on to the pseudo-terminal.
// This file includes the kernel's termios2 and so no <termios.h> (nor the roaster's header).
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_sysfs.h"
#include "serial/line_termios.h"
#include "serial/serial_commands.h"

namespace korvi::test {
namespace {

class RecordingDriver : public LineDriver {
 public:
  int set(int fd, const termios2& settings) override {
    handed.push_back(settings);
    return LineDriver::set(fd, settings);
  }
  std::vector<termios2> handed;
};

// A pseudo-terminal whose master side nobody serves, and the recording driver in place.
class LineSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    path = ptsname(master_);
    set_line_driver(&driver);
  }
  void TearDown() override {
    set_line_driver(nullptr);
    if (master_ >= 0) close(master_);
  }

  RecordingDriver driver;
  std::string path;

 private:
  int master_ = -1;
};

struct Wanted {
  tcflag_t size;  // CS7 or CS8
  bool parity;
  bool odd;
  bool two_stop;
};

// The c_cflag bits of the last setup handed to the driver, against what was wanted.
void expect_handed(const std::vector<termios2>& handed, const Wanted& w, const std::string& what) {
  ASSERT_FALSE(handed.empty()) << what << ": no line setup reached the driver";
  const tcflag_t c = handed.back().c_cflag;
  EXPECT_EQ(c & CSIZE, w.size) << what << ": data bits";
  EXPECT_EQ((c & PARENB) != 0, w.parity) << what << ": parity on";
  EXPECT_EQ((c & PARODD) != 0, w.odd) << what << ": odd parity";
  EXPECT_EQ(c & CMSPAR, 0u) << what << ": mark or space parity";
  EXPECT_EQ((c & CSTOPB) != 0, w.two_stop) << what << ": stop bits";
  EXPECT_EQ(c & CRTSCTS, 0u) << what << ": flow control";
}

TEST_F(LineSetup, ConnectHandsTheDriverItsDataBitsParityAndStopBits) {
  const struct {
    const char* text;
    bool parity;
    bool odd;
  } parities[] = {{"None", false, false}, {"Odd", true, true}, {"even", true, false}};
  for (const std::uint8_t data_bits : {7, 8}) {
    for (const auto& p : parities) {
      for (const std::uint8_t stop_bits : {1, 2}) {
        const std::string what = std::to_string(data_bits) + " data bits, parity " + p.text + ", " +
                                 std::to_string(stop_bits) + " stop bits";
        ConnectionState state;
        auto r = connect_serial(state, path, 9600, p.text, stop_bits, data_bits);
        ASSERT_TRUE(r.is_ok()) << what << ": " << r.error();
        expect_handed(driver.handed, {static_cast<tcflag_t>(data_bits == 7 ? CS7 : CS8), p.parity, p.odd, stop_bits == 2}, what);
        ASSERT_TRUE(disconnect_serial(state).is_ok());
      }
    }
  }
}

TEST_F(LineSetup, TheProbeHandsTheDriverEightDataBitsAndItsParity) {
  FakeSysfs sys;
  sys.add_usb_serial("ttyUSB0", path, "CH340");
  const struct {
    const char* parity;
    std::uint8_t stop_bits;
    Wanted wanted;
  } cases[] = {
      {"Odd", 1, {CS8, true, true, false}},
      {"Even", 2, {CS8, true, false, true}},
      {"None", 1, {CS8, false, false, false}},
      {"odd", 2, {CS8, false, false, true}},  // the probe's parity respects case
  };
  for (const auto& c : cases) {
    driver.handed.clear();
    // Nothing answers on the pseudo-terminal: the probe opens the port, asks and gives up.
    auto r = auto_detect_roaster_at(sys.roots(), 9600, c.parity, c.stop_bits, 2, 4, 1000);
    EXPECT_FALSE(r.is_ok());
    expect_handed(driver.handed, c.wanted, std::string("probe with parity ") + c.parity);
  }
}

}  // namespace
}  // namespace korvi::test
