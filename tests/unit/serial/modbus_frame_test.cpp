/*
 * Checks modbus_read_request, which builds an eight-byte read request, three ways: against fixed
 * frames, against the rule that the CRC over a whole frame is zero, and against the bytes
 * libmodbus writes for the same request into a socket pair.
 */
#include "serial/modbus_frame.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

namespace korvi {
namespace {

using Frame = std::array<std::uint8_t, 8>;

struct KnownFrame {
  std::uint8_t slave_id;
  std::uint8_t function_code;
  std::uint16_t address;
  std::uint16_t count;
  Frame frame;
};

// Each frame holds six request bytes (slave, function code, then address and count high byte
// first) and two CRC bytes; address 1000 becomes 0x03, 0xE8.
TEST(ModbusFrame, BuildsKnownReadRequests) {
  const KnownFrame cases[] = {
      {1, 3, 0, 1, {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}},
      {2, 4, 1000, 1, {0x02, 0x04, 0x03, 0xE8, 0x00, 0x01, 0xB1, 0x89}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modbus_read_request(c.slave_id, c.function_code, c.address, c.count), c.frame)
        << "slave " << int(c.slave_id) << " fc " << int(c.function_code) << " address " << c.address;
  }
}

TEST(ModbusFrame, CrcOfAWholeFrameIsZero) {
  // Appending the CRC low byte first makes the CRC of the whole frame zero.
  const Frame f = modbus_read_request(0x11, 3, 0x006B, 3);
  EXPECT_EQ(crc16_modbus(f), 0);
  // An empty span gives 0xFFFF, the value the CRC starts from before any byte is folded in.
  EXPECT_EQ(crc16_modbus({}), 0xFFFF);
}

// The frame libmodbus itself puts on the line for the same request.
Frame libmodbus_frame(std::uint8_t slave, std::uint8_t fc, std::uint16_t address, std::uint16_t count) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  modbus_t* ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
  // The RTU context is never connected; after modbus_set_socket it writes to one end of the socket
  // pair, so the frame can be read back from the other.
  modbus_set_socket(ctx, sv[0]);
  const std::uint8_t raw[6] = {slave,
                               fc,
                               static_cast<std::uint8_t>(address >> 8),
                               static_cast<std::uint8_t>(address & 0xFF),
                               static_cast<std::uint8_t>(count >> 8),
                               static_cast<std::uint8_t>(count & 0xFF)};
  // libmodbus appends its two CRC bytes to the six raw ones, so 8 bytes are expected both sent and
  // read.
  EXPECT_EQ(modbus_send_raw_request(ctx, raw, 6), 8);
  Frame out{};
  EXPECT_EQ(read(sv[1], out.data(), out.size()), 8);
  modbus_free(ctx);
  close(sv[0]);
  close(sv[1]);
  return out;
}

// The cases reach slave 0 and 247, address 0xFFFF, an address with its high bit set and a count of
// 125.
TEST(ModbusFrame, MatchesLibmodbusFrames) {
  const struct {
    std::uint8_t slave;
    std::uint8_t fc;
    std::uint16_t address;
    std::uint16_t count;
  } cases[] = {{1, 3, 0, 1},     {2, 4, 1000, 1},   {2, 4, 1000, 2}, {247, 3, 0xFFFF, 1},
               {0, 4, 0x1234, 2}, {17, 3, 0x006B, 3}, {9, 4, 0x8000, 125}};
  for (const auto& c : cases) {
    EXPECT_EQ(modbus_read_request(c.slave, c.fc, c.address, c.count), libmodbus_frame(c.slave, c.fc, c.address, c.count))
        << "slave " << int(c.slave) << " fc " << int(c.fc) << " address " << c.address;
  }
}

}  // namespace
}  // namespace korvi
