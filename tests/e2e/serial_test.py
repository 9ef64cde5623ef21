"""A page in the real window talks to a simulated roaster on a pseudo-terminal."""
import os
import subprocess
import unittest

from harness import Host

PEER = os.path.join(os.environ.get("KORVI_BINARY_DIR", ""), "tests", "support", "modbus_roaster",
                    "korvi_roaster_peer")


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def register_reply(slave, fc, registers):
    frame = [slave, fc, 2 * len(registers)]
    for r in registers:
        frame += [r >> 8, r & 0xFF]
    crc = crc16(frame)
    return frame + [crc & 0xFF, crc >> 8]


class Roaster:
    """The libmodbus roaster as a child program; stopped by closing its standard input."""

    def __enter__(self):
        self.proc = subprocess.Popen([PEER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().strip()
        if not line.startswith("READY "):
            self.proc.kill()
            raise AssertionError("the roaster did not start: " + line)
        self.path = line[len("READY "):]
        return self

    def __exit__(self, *exc):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class SerialTest(unittest.TestCase):
    def test_a_page_lists_ports_connects_by_device_path_reads_registers_and_disconnects(self):
        with Roaster() as roaster, Host(start="/e2e/serial/roaster.html?port=" + roaster.path) as host:
            out = host.report("serial", timeout=30)
            self.assertIn("ok", out["ports"], out)
            self.assertIsInstance(out["ports"]["ok"], list)
            self.assertEqual(out["connect"], {"ok": "시리얼 포트 " + roaster.path + " 연결 성공 (9600bps)"})
            self.assertEqual(out["connected"], {"ok": True})
            self.assertEqual(out["type"], {"ok": "serial"})
            self.assertEqual(out["temperature"], {"ok": register_reply(2, 4, [2345])})
            self.assertEqual(out["float32"], {"ok": register_reply(2, 4, [0x41BC, 0xCCCD])})
            self.assertEqual(out["disconnect"], {"ok": None})
            self.assertEqual(out["after"], {"error": "시리얼 포트가 연결되지 않음"})
            self.assertEqual(out["connectedAfter"], {"ok": False})


if __name__ == "__main__":
    unittest.main()
