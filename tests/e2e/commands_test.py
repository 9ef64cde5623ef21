"""The host's twelve commands, reached from a page in the real window."""
import os
import unittest

from harness import Host

DECODING = "invalid args "


class CommandsTest(unittest.TestCase):
    def test_every_command_is_reachable_and_decodes_exactly(self):
        with Host(start="/e2e/commands/commands.html") as host:
            r = host.report("commands", timeout=60)["results"]
            folder = os.path.join(host.home, ".local/share/KorviLog/backups")

            # Decoding failures, each naming the first bad argument and the command.
            bad = {
                "connect_serial_bad": "invalid args `baudRate` for command `connect_serial`: "
                                      "invalid type: floating point `9600.5`, expected u32",
                "serial_transfer_bad": "invalid args `request` for command `serial_transfer`: "
                                       "invalid value: integer `300`, expected u8",
                "auto_detect_roaster_bad": "invalid args `address` for command `auto_detect_roaster`: "
                                           "invalid value: integer `65536`, expected u16",
                "save_local_backup_bad": "invalid args `logData` for command `save_local_backup`: "
                                         "command save_local_backup missing required key logData",
                "read_local_backup_bad": "invalid args `filepath` for command `read_local_backup`: "
                                         "invalid type: integer `7`, expected a string",
                "delete_local_backup_bad": "invalid args `filepath` for command `delete_local_backup`: "
                                           "command delete_local_backup missing required key filepath",
                "unknown": "Command Is_connected not found",
            }
            for key, error in bad.items():
                self.assertEqual(r[key], {"ok": False, "error": error}, key)

            # The serial commands reach their bodies: whatever they answer, it is not a
            # decoding failure (no roaster is attached here).
            for key in ("connect_serial", "disconnect_serial", "disconnect_serial_ignored", "serial_transfer",
                        "auto_detect_roaster"):
                self.assertFalse(r[key].get("error", "").startswith(DECODING), (key, r[key]))
                self.assertNotIn("not found", r[key].get("error", ""), key)
            self.assertEqual(r["is_connected"], {"ok": True, "value": False})
            self.assertEqual(r["is_connected_ignored"], {"ok": True, "value": False})
            self.assertEqual(r["get_connection_type"], {"ok": True, "value": None})
            self.assertEqual(r["get_connection_type_ignored"], {"ok": True, "value": None})
            self.assertTrue(r["list_serial_ports"]["ok"], r["list_serial_ports"])
            self.assertIsInstance(r["list_serial_ports"]["value"], list)
            self.assertEqual(r["list_serial_ports_ignored"], r["list_serial_ports"])

            # The backups round-trip through the folder under the data home.
            self.assertEqual(r["get_backup_directory"], {"ok": True, "value": folder})
            self.assertEqual(r["get_backup_directory_ignored"], r["get_backup_directory"])
            saved = r["save_local_backup"]["value"]
            self.assertEqual(os.path.dirname(saved), folder)
            self.assertRegex(os.path.basename(saved), r"^e2e_\d{8}_\d{6}\.json$")
            self.assertEqual(r["list_local_backups"], {"ok": True, "value": [saved]})
            self.assertEqual(r["list_local_backups_ignored"], r["list_local_backups"])
            self.assertEqual(r["read_local_backup"], {"ok": True, "value": '{"bt":[200.5,201]}\n한글'})
            self.assertEqual(r["delete_local_backup"], {"ok": True, "value": None})
            self.assertEqual(r["list_after_delete"], {"ok": True, "value": []})
            self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
