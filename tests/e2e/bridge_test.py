"""The bridge program beside the real host: started when the window is ready, killed when it
closes. The host runs from a folder of its own, with the test bridge as korvi-bridge beside it,
and is started from another current folder."""
import json
import os
import re
import shutil
import signal
import tempfile
import time
import unittest

from harness import HOST, Host

BINARY_DIR = os.environ.get("KORVI_BINARY_DIR", "")
TEST_BRIDGE = os.path.join(BINARY_DIR, "tests/support/test_bridge/korvi_test_bridge")

START_LINE = "[KorviBridge] 내장 브릿지 sidecar 기동됨 (ws://localhost:8765)"
EXIT_LINE = "[KorviBridge] 앱 종료 — 내장 브릿지 종료됨"
START_FAILED = "[KorviBridge] sidecar 기동 실패: "
LOADED = r"^\[test\] load finished: korvi://localhost/ko/login$"


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rindex(")") + 2] != "Z"


def wait_until(predicate, timeout=30):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="korvi-e2e-bridge-")
        self.app = os.path.join(self.scratch, "app")
        self.elsewhere = os.path.join(self.scratch, "elsewhere")
        self.records = os.path.join(self.scratch, "records")
        for d in (self.app, self.elsewhere, self.records):
            os.makedirs(d)
        self.exe = os.path.join(self.app, "korvi-log")
        shutil.copy2(HOST, self.exe)

    def tearDown(self):
        for record in self.bridge_records():
            if running(record["pid"]):
                os.kill(record["pid"], signal.SIGKILL)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def bridge_records(self):
        found = []
        for name in os.listdir(self.records):
            if name.endswith(".json") and not name.startswith("."):
                with open(os.path.join(self.records, name)) as f:
                    found.append(json.load(f))
        return found

    def host(self):
        return Host(exe=self.exe, cwd=self.elsewhere, env={"KORVI_TEST_BRIDGE_DIR": self.records})

    def test_the_bridge_starts_with_the_window_and_is_killed_when_it_closes(self):
        shutil.copy2(TEST_BRIDGE, os.path.join(self.app, "korvi-bridge"))
        with self.host() as host:
            host.wait_line(LOADED)
            host.wait_line("^" + re.escape(START_LINE) + "$")
            self.assertTrue(wait_until(lambda: len(self.bridge_records()) == 1))
            record = self.bridge_records()[0]
            self.assertEqual(record["ppid"], host.proc.pid)
            self.assertEqual(record["args"], [])
            self.assertEqual(record["embedded"], "1")
            self.assertEqual(record["cwd"], self.elsewhere)
            self.assertEqual([record["stdin"], record["stdout"], record["stderr"]], ["pipe"] * 3)
            self.assertEqual(record["fds"], [], "no descriptor of the host but the three pipes")

            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)
            self.assertFalse(running(record["pid"]))
            out = host.stdout_text().splitlines()
            # The hook runs before the ready event reaches the callback; the exit line comes
            # from the exit event, before the loop ends.
            self.assertLess(out.index(START_LINE), out.index("[test] run event: ready"))
            self.assertLess(out.index("[test] run event: exit-requested"), out.index(EXIT_LINE))
            self.assertEqual(out.count(EXIT_LINE), 1)
            self.assertNotIn("KorviBridge", host.stderr_text())

    def test_without_the_bridge_file_the_window_works_and_no_exit_line_is_written(self):
        with self.host() as host:
            host.wait_line(LOADED)
            host.wait_line("^" + re.escape(START_FAILED + "No such file or directory") + "$", stream="stderr")
            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)
            self.assertNotIn("KorviBridge", host.stdout_text())
            self.assertEqual(self.bridge_records(), [])


if __name__ == "__main__":
    unittest.main()
