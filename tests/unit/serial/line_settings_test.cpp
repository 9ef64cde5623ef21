/*
 * Checks the pure helpers that turn serial port text and user choices into line settings.
 * port_name_of strips the description from a listed port name, while connect_line_settings and
 * probe_line_settings map parity text and stop and data bit numbers onto enums, each with its own
 * rules.
 */
#include <gtest/gtest.h>

#include "serial/serial_commands.h"

namespace korvi {
namespace {

// The cut happens only at the first space followed by "(", so a parenthesis glued to the name
// stays and a text starting with " (" leaves an empty name.
TEST(PortName, CutsAtTheFirstBlankParenthesis) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"/dev/ttyUSB0 (USB-Serial Controller)", "/dev/ttyUSB0"},
      {"/dev/ttyUSB0 (a) (b)", "/dev/ttyUSB0"},
      {"/dev/ttyUSB0(x)", "/dev/ttyUSB0(x)"},
      {" (x)", ""},
      {"/dev/ttyS0", "/dev/ttyS0"},
      {" /dev/ttyS0 ", " /dev/ttyS0 "},  // nothing is trimmed
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(port_name_of(c.text), c.name) << '"' << c.text << '"';
}

// For connecting, odd and even match in any ASCII letter case, while padded, unknown or full-width
// text falls back to none; any stop value but 1 means two stop bits and any data value but 7 means
// eight.
TEST(ConnectSettings, ParityIgnoresCaseStopAndDataBitsDefaultToTwoAndEight) {
  const struct {
    const char* parity;
    Parity expected;
  } parities[] = {{"Odd", Parity::odd},   {"odd", Parity::odd},   {"ODD", Parity::odd},   {"oDd", Parity::odd},
                  {"Even", Parity::even}, {"EVEN", Parity::even}, {"even", Parity::even}, {"None", Parity::none},
                  {"", Parity::none},     {"odd ", Parity::none}, {"mark", Parity::none}, {"ｏｄｄ", Parity::none}};
  for (const auto& c : parities) {
    EXPECT_EQ(connect_line_settings(9600, c.parity, 1, 8).parity, c.expected) << '"' << c.parity << '"';
  }
  const struct {
    std::uint8_t value;
    StopBits expected;
  } stops[] = {{1, StopBits::one}, {0, StopBits::two}, {2, StopBits::two}, {255, StopBits::two}};
  for (const auto& c : stops) EXPECT_EQ(connect_line_settings(9600, "none", c.value, 8).stop_bits, c.expected);
  const struct {
    std::uint8_t value;
    DataBits expected;
  } datas[] = {{7, DataBits::seven}, {5, DataBits::eight}, {6, DataBits::eight}, {8, DataBits::eight},
               {0, DataBits::eight}, {255, DataBits::eight}};
  for (const auto& c : datas) EXPECT_EQ(connect_line_settings(9600, "none", 1, c.value).data_bits, c.expected);
  EXPECT_EQ(connect_line_settings(115200, "none", 1, 8).baud_rate, 115200u);
}

// Probing compares parity case-sensitively, so only "Odd" and "Even" select odd or even; it takes
// no data-bit argument and gives eight data bits.
TEST(ProbeSettings, ParityRespectsCaseAndDataBitsAreEight) {
  const struct {
    const char* parity;
    Parity expected;
  } parities[] = {{"Odd", Parity::odd},   {"odd", Parity::none}, {"ODD", Parity::none}, {"Even", Parity::even},
                  {"EVEN", Parity::none}, {"even", Parity::none}, {"None", Parity::none}, {"", Parity::none}};
  for (const auto& c : parities) {
    EXPECT_EQ(probe_line_settings(9600, c.parity, 1).parity, c.expected) << '"' << c.parity << '"';
  }
  EXPECT_EQ(probe_line_settings(9600, "None", 1).stop_bits, StopBits::one);
  // As with connecting, every stop value but 1 gives two stop bits, 0 and 255 included.
  for (std::uint8_t v : {0, 2, 3, 255}) EXPECT_EQ(probe_line_settings(9600, "None", v).stop_bits, StopBits::two);
  EXPECT_EQ(probe_line_settings(9600, "None", 2).data_bits, DataBits::eight);
}

}  // namespace
}  // namespace korvi
