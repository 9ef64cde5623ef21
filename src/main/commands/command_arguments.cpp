/*
 * Builds each command's argument struct by reading its keys through one ArgumentReader, then hands
 * it to finish, which answers the first key's failure instead of the struct.
 */
#include "main/commands/command_arguments.h"

#include "main/commands/argument_reader.h"

namespace korvi {

// Braced initialisers run left to right, which gives the decoding order.

Outcome<ConnectSerialArguments> decode_connect_serial(const InvokeBody& body) {
  // The command name goes into every error text, e.g. invalid args `port` for command
  // `connect_serial`: followed by the reason.
  ArgumentReader r("connect_serial", body);
  return r.finish(
      ConnectSerialArguments{r.text("port"), r.u32("baudRate"), r.text("parity"), r.u8("stopBits"), r.u8("dataBits")});
}

Outcome<SerialTransferArguments> decode_serial_transfer(const InvokeBody& body) {
  ArgumentReader r("serial_transfer", body);
  // If request is missing, expectedLen and timeoutMs are never looked at and the answer names
  // request.
  return r.finish(SerialTransferArguments{r.byte_list("request"), r.usize("expectedLen"), r.u64("timeoutMs")});
}

Outcome<AutoDetectArguments> decode_auto_detect_roaster(const InvokeBody& body) {
  ArgumentReader r("auto_detect_roaster", body);
  return r.finish(AutoDetectArguments{r.u32("baudRate"), r.text("parity"), r.u8("stopBits"), r.u8("slaveId"),
                                      r.u8("functionCode"), r.u16("address")});
}

Outcome<SaveBackupArguments> decode_save_local_backup(const InvokeBody& body) {
  ArgumentReader r("save_local_backup", body);
  return r.finish(SaveBackupArguments{r.text("logId"), r.text("logData")});
}

Outcome<BackupFileArguments> decode_backup_file(const char* command, const InvokeBody& body) {
  ArgumentReader r(command, body);
  return r.finish(BackupFileArguments{r.text("filepath")});
}

}  // namespace korvi
