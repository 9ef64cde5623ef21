"""The bridge program beside the real host: started when the window is ready, killed when it
closes, and never left behind however the host ends. The host runs from a folder of its own,
with the test bridge as korvi-bridge beside it, and is started from another current folder."""
import os
import re
import shutil
import signal
import tempfile
import time
import unittest
from contextlib import contextmanager

from harness import HOST, Host, bridge_records, running, wait_until

BINARY_DIR = os.environ.get("KORVI_BINARY_DIR", "")
TEST_BRIDGE = os.path.join(BINARY_DIR, "tests/support/test_bridge/korvi_test_bridge")

START_LINE = "[KorviBridge] 내장 브릿지 sidecar 기동됨 (ws://localhost:8765)"
EXIT_LINE = "[KorviBridge] 앱 종료 — 내장 브릿지 종료됨"
START_FAILED = "[KorviBridge] sidecar 기동 실패: "
LOADED = r"^\[test\] load finished: korvi://localhost/ko/login$"
RESTART_PAGE = "/e2e/bridge/restart.html"
NO_SIGNALS = "0000000000000000"


@contextmanager
def dispositions(**wanted):
    """Signal dispositions that a host started inside inherits (an ignored signal stays ignored
    across exec); the test process's own are put back afterwards."""
    saved = {}
    try:
        for name, handler in wanted.items():
            number = getattr(signal, name)
            saved[number] = signal.signal(number, handler)
        yield
    finally:
        for number, handler in saved.items():
            signal.signal(number, handler)


# A host started from here must see the ending signals at their defaults, whatever the test
# runner was started with.
ENDING_SIGNALS_AT_DEFAULT = {name: signal.SIG_DFL for name in ("SIGTERM", "SIGHUP", "SIGINT")}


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
        self.stop_bridges()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def stop_bridges(self):
        """Kills the bridges a host left behind, and their workers, and forgets their records."""
        for record in self.bridge_records():
            for pid in (record["pid"], record.get("worker")):
                if pid and running(pid):
                    os.kill(pid, signal.SIGKILL)
        for name in os.listdir(self.records):
            os.remove(os.path.join(self.records, name))

    def bridge_records(self):
        return bridge_records(self.records)

    def host(self, mode="hang", start=None):
        """A host to start; each starts with no records: the bridges of earlier cases are gone."""
        self.stop_bridges()
        return Host(exe=self.exe, cwd=self.elsewhere, start=start,
                    env={"KORVI_TEST_BRIDGE_DIR": self.records, "KORVI_TEST_BRIDGE_MODE": mode})

    def test_the_bridge_starts_with_the_window_and_is_killed_when_it_closes(self):
        shutil.copy2(TEST_BRIDGE, os.path.join(self.app, "korvi-bridge"))
        # A host started with SIGHUP ignored (nohup) still starts the bridge with every signal at
        # its default and none blocked. The bridge runs a worker in a child of its own, as
        # launchers of one-file bundles do: the system's death signal would reach the bridge only.
        nohup = dict(ENDING_SIGNALS_AT_DEFAULT, SIGHUP=signal.SIG_IGN)
        with dispositions(**nohup), self.host(mode="fork") as host:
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
            self.assertEqual(record["signals"], {"SigBlk": NO_SIGNALS, "SigIgn": NO_SIGNALS, "SigCgt": NO_SIGNALS})
            self.assertEqual(record["pgid"], record["pid"], "the leader of a process group of its own")

            self.assertTrue(running(record["worker"]))

            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)
            self.assertFalse(running(record["pid"]))
            self.assertTrue(wait_until(lambda: not running(record["worker"]), timeout=2),
                            "the worker outlived the host")
            out = host.stdout_text().splitlines()
            # The hook runs before the ready event reaches the callback; the exit line comes
            # from the exit event, before the loop ends.
            self.assertLess(out.index(START_LINE), out.index("[test] run event: ready"))
            self.assertLess(out.index("[test] run event: exit-requested"), out.index(EXIT_LINE))
            self.assertEqual(out.count(EXIT_LINE), 1)
            self.assertNotIn("KorviBridge", host.stderr_text())

    def started_host(self, host, loaded=LOADED):
        """Waits until the window has loaded and the bridge runs; returns the bridge's pid."""
        host.wait_line(loaded)
        host.wait_line("^" + re.escape(START_LINE) + "$")
        self.assertTrue(wait_until(lambda: len(self.bridge_records()) == 1))
        pid = self.bridge_records()[0]["pid"]
        self.assertTrue(running(pid))
        return pid

    def test_an_ending_signal_ends_the_host_like_a_closed_window_then_by_that_signal(self):
        shutil.copy2(TEST_BRIDGE, os.path.join(self.app, "korvi-bridge"))
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name), dispositions(**ENDING_SIGNALS_AT_DEFAULT), \
                    self.host(mode="fork") as host:
                bridge = self.started_host(host)
                worker = self.bridge_records()[0]["worker"]
                host.proc.send_signal(sig)
                self.assertTrue(wait_until(lambda: not running(bridge), timeout=2), "the bridge outlived the host")
                self.assertTrue(wait_until(lambda: not running(worker), timeout=2),
                                "the worker of a forking bridge outlived the host")
                self.assertEqual(host.wait_exit(30), -sig, "the parent sees the signal as the host's end")
                out = host.stdout_text().splitlines()
                self.assertEqual(out.count(EXIT_LINE), 1)
                self.assertLess(out.index("[test] run event: exit-requested"), out.index(EXIT_LINE))
                self.assertIn("[test] run event: exit", out)

    def test_a_restart_ends_the_whole_old_bridge_before_the_new_host_starts_its_own(self):
        shutil.copy2(TEST_BRIDGE, os.path.join(self.app, "korvi-bridge"))
        loaded = r"^\[test\] load finished: korvi://localhost" + re.escape(RESTART_PAGE) + "$"
        with dispositions(**ENDING_SIGNALS_AT_DEFAULT), self.host(mode="fork", start=RESTART_PAGE) as host:
            self.started_host(host, loaded)
            old = self.bridge_records()[0]
            self.assertTrue(running(old["worker"]))
            host.report("restart-ready")
            host.xdotool("mousemove", "--window", host.window_id(), 100, 100)
            host.xdotool("click", 1)
            self.assertTrue(wait_until(lambda: len(self.bridge_records()) == 2))
            new = next(r for r in self.bridge_records() if r["pid"] != old["pid"])
            try:
                self.assertEqual(host.wait_exit(30), 0)
                self.assertEqual(new["earlier_running"], [], "the old bridge or its worker still ran")
                # The new host ends its bridge's worker too.
                os.kill(new["ppid"], signal.SIGTERM)
                self.assertTrue(wait_until(lambda: not running(new["worker"]), timeout=30),
                                "the new bridge's worker outlived the new host")
            finally:
                if running(new["ppid"]):
                    os.kill(new["ppid"], signal.SIGKILL)

    def test_an_end_that_runs_no_code_of_the_host_takes_the_bridge_with_it(self):
        shutil.copy2(TEST_BRIDGE, os.path.join(self.app, "korvi-bridge"))
        ends = {
            "SIGKILL": lambda host: host.proc.kill(),
            # GTK ends the process itself when it loses its display.
            "X server killed": lambda host: host.xvfb.kill(),
        }
        for name, end in ends.items():
            with self.subTest(end=name), self.host() as host:
                bridge = self.started_host(host)
                end(host)
                self.assertTrue(wait_until(lambda: not running(bridge), timeout=2), "the bridge outlived the host")
                host.wait_exit(30)
                self.assertNotIn(EXIT_LINE, host.stdout_text())

    def test_an_ending_signal_that_was_ignored_at_start_stays_ignored(self):
        # nohup starts a program with SIGHUP ignored, a shell's background job with SIGINT.
        shutil.copy2(TEST_BRIDGE, os.path.join(self.app, "korvi-bridge"))
        for name in ("SIGHUP", "SIGINT"):
            wanted = dict(ENDING_SIGNALS_AT_DEFAULT, **{name: signal.SIG_IGN})
            with self.subTest(signal=name), dispositions(**wanted), self.host() as host:
                bridge = self.started_host(host)
                host.proc.send_signal(getattr(signal, name))
                # Time for a wrongly caught signal to start the exit before the next one comes.
                time.sleep(0.5)
                host.proc.send_signal(signal.SIGTERM)
                self.assertEqual(host.wait_exit(30), -signal.SIGTERM)
                self.assertFalse(running(bridge))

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
