#include "serial/line_termios.h"

// Only the kernel's definitions: glibc's <termios.h> would redefine struct termios and the flags.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace korvi {

namespace {

struct RateCode {
  std::uint32_t rate;
  tcflag_t code;
};
// The rates with a code of their own. Setting those by code keeps the port readable for programs
// that only know the codes (stty, for one); every other rate goes by number (BOTHER).
constexpr std::array<RateCode, 31> kRateCodes{{
    {0, B0},             {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},         {1200, B1200},
    {1800, B1800},       {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
}};

tcflag_t rate_code(std::uint32_t rate) {
  for (const auto& e : kRateCodes) {
    if (e.rate == rate) return e.code;
  }
  return BOTHER;
}

LineDriver the_driver;
std::atomic<LineDriver*> line_driver{&the_driver};

}  // namespace

int LineDriver::set(int fd, const termios2& settings) { return ioctl(fd, TCSETS2, &settings) == 0 ? 0 : errno; }

void set_line_driver(LineDriver* driver) { line_driver = driver ? driver : &the_driver; }

int apply_line_settings(int fd, const LineSettings& settings) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;

  tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Linux keeps a tty's settings between opens: mark or space parity (CMSPAR) or hardware flow
  // control left by another program would otherwise survive under the settings asked for.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD |
                                        (CBAUD << IBSHIFT));
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag |= settings.data_bits == DataBits::seven ? CS7 : CS8;
  if (settings.parity != Parity::none) tio.c_cflag |= PARENB;
  if (settings.parity == Parity::odd) tio.c_cflag |= PARODD;
  if (settings.stop_bits == StopBits::two) tio.c_cflag |= CSTOPB;
  // No input code: the input rate follows the output rate.
  tio.c_cflag |= rate_code(settings.baud_rate);
  tio.c_ispeed = settings.baud_rate;
  tio.c_ospeed = settings.baud_rate;
  // One byte is enough for a read to return; the time-out is poll's.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  return line_driver.load()->set(fd, tio);
}

int discard_unsent_output(int fd) { return ioctl(fd, TCFLSH, TCOFLUSH) == 0 ? 0 : errno; }

int discard_unread_input(int fd) { return ioctl(fd, TCFLSH, TCIFLUSH) == 0 ? 0 : errno; }

std::optional<std::uint32_t> line_rate(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  return tio.c_ospeed;
}

}  // namespace korvi
