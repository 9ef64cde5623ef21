#include "main/commands/command_bodies.h"

#include "main/backup/backup.h"
#include "serial/serial_commands.h"

namespace korvi {

// Builds the table of host bodies once, on the first call, from the serial and backup functions;
// every later call shares the same read-only table.
std::shared_ptr<const CommandBodies> host_command_bodies() {
  // A function-local static is initialised once, even when first calls race.
  static const std::shared_ptr<const CommandBodies> bodies = [] {
    auto b = std::make_shared<CommandBodies>();
    b->connect_serial = connect_serial;
    b->disconnect_serial = disconnect_serial;
    b->serial_transfer = serial_transfer;
    b->is_connected = is_connected;
    b->get_connection_type = get_connection_type;
    b->list_serial_ports = list_serial_ports;
    b->auto_detect_roaster = auto_detect_roaster;
    b->save_local_backup = save_local_backup;
    b->read_local_backup = read_local_backup;
    b->delete_local_backup = delete_local_backup;
    b->list_local_backups = list_local_backups;
    b->get_backup_directory = get_backup_directory;
    return b;
  }();
  return bodies;
}

}  // namespace korvi
