#pragma once
// The page arguments of the commands that take any, decoded from a request's payload by
// their camelCase keys in the order given here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/invoke.h"
#include "framework/outcome.h"

namespace korvi {

struct ConnectSerialArguments {
  std::string port;
  std::uint32_t baud_rate = 0;
  std::string parity;
  std::uint8_t stop_bits = 0;
  std::uint8_t data_bits = 0;
};

struct SerialTransferArguments {
  std::vector<std::uint8_t> request;
  std::size_t expected_len = 0;
  std::uint64_t timeout_ms = 0;
};

struct AutoDetectArguments {
  std::uint32_t baud_rate = 0;
  std::string parity;
  std::uint8_t stop_bits = 0;
  std::uint8_t slave_id = 0;
  std::uint8_t function_code = 0;
  std::uint16_t address = 0;
};

struct SaveBackupArguments {
  std::string log_id;
  std::string log_data;
};

// read_local_backup and delete_local_backup
struct BackupFileArguments {
  std::string filepath;
};

// port, baudRate, parity, stopBits, dataBits
Outcome<ConnectSerialArguments> decode_connect_serial(const InvokeBody& body);
// request, expectedLen, timeoutMs
Outcome<SerialTransferArguments> decode_serial_transfer(const InvokeBody& body);
// baudRate, parity, stopBits, slaveId, functionCode, address
Outcome<AutoDetectArguments> decode_auto_detect_roaster(const InvokeBody& body);
// logId, logData
Outcome<SaveBackupArguments> decode_save_local_backup(const InvokeBody& body);
// filepath; command is read_local_backup or delete_local_backup, named in the error text
Outcome<BackupFileArguments> decode_backup_file(const char* command, const InvokeBody& body);

}  // namespace korvi
