"""Self-update in the real window: the page's check, then download_and_install with a channel,
against the loopback HTTPS server with installers signed by the test key pair."""
import base64
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import Host

SOURCE = os.environ.get("KORVI_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
KEY_DIR = os.environ.get("KORVI_E2E_UPDATE_KEY_DIR", "")


def bridge_processes(home):
    """Pids of bridge programs started by a host whose HOME is home."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.path.basename(os.readlink(f"/proc/{entry}/exe"))
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if exe.startswith("korvi-bridge") and ("HOME=" + home).encode() in environ:
            pids.append(int(entry))
    return pids


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1].split()[0] != "Z"
    except OSError:
        return False


class UpdateServer:
    """tests/support/https_server/https_server.py on a free port; the host learns its address
    from KORVI_E2E_UPDATER_ENDPOINT."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="korvi-e2e-update-")
        script = os.path.join(SOURCE, "tests", "support", "https_server", "https_server.py")
        self.proc = subprocess.Popen([sys.executable, script, "--dir", self.dir, "--port", "0",
                                      "--lifetime", "240"], stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("READY"):
            self.proc.kill()
            raise AssertionError("the update server did not start")
        self.port = int(line.split()[1])
        self.endpoint = "https://127.0.0.1:%d/latest.json" % self.port
        self.ca_file = os.path.join(self.dir, "ca.pem")

    def publish(self, installer, signed_bytes=None, version="3.8.0"):
        with open(os.path.join(self.dir, "installer.exe"), "wb") as f:
            f.write(installer)
        with open(os.path.join(self.dir, "signed.bin"), "wb") as f:
            f.write(signed_bytes if signed_bytes is not None else installer)
        subprocess.run(["minisign", "-S", "-s", os.path.join(KEY_DIR, "key.sec"), "-m",
                        os.path.join(self.dir, "signed.bin"), "-x", os.path.join(self.dir, "signed.sig")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(self.dir, "signed.sig"), "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        manifest = {"version": version, "notes": "로스팅 기록 개선", "pub_date": "2026-03-01T09:30:00Z",
                    "platforms": {"linux-x86_64": {"url": "https://127.0.0.1:%d/installer.exe" % self.port,
                                                   "signature": signature}}}
        with open(os.path.join(self.dir, "manifest.json"), "w") as f:
            json.dump(manifest, f)
        with open(os.path.join(self.dir, "routes.json"), "w") as f:
            json.dump({"/latest.json": {"status": 200, "file": "manifest.json"},
                       "/installer.exe": {"status": 200, "file": "installer.exe"}}, f)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)
        subprocess.run(["rm", "-rf", self.dir], check=False)


class UpdaterTest(unittest.TestCase):
    def setUp(self):
        self.server = UpdateServer()
        self.addCleanup(self.server.close)

    def host(self, home, record=True, start="/e2e/updater/prompt.html", cwd=None):
        """The test build; with record, its launcher records the installer instead of starting it."""
        tmp = os.path.join(home, "tmp")
        os.makedirs(tmp, exist_ok=True)
        env = {"SSL_CERT_FILE": self.server.ca_file, "TMPDIR": tmp,
               "KORVI_E2E_UPDATER_ENDPOINT": self.server.endpoint}
        if record:
            env["KORVI_E2E_INSTALLER_LOG"] = os.path.join(home, "installer.json")
        return Host(start=start, env=env, home=home, cwd=cwd), tmp

    def fresh_home(self):
        home = tempfile.mkdtemp(prefix="korvi-e2e-home-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        return home

    def test_a_signed_update_is_handed_over_and_the_host_ends_with_zero(self):
        installer = b"MZ" + os.urandom(300000) + b"korvi installer"
        self.server.publish(installer)
        home = tempfile.mkdtemp(prefix="korvi-e2e-home-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        host, tmp = self.host(home)
        with host:
            checked = host.report("checked")
            self.assertTrue(checked["ok"], checked)
            update = checked["update"]
            self.assertEqual(update["version"], "3.8.0")
            self.assertEqual(update["currentVersion"], "3.7.0")
            self.assertEqual(update["body"], "로스팅 기록 개선")
            self.assertEqual(update["date"], "2026-03-01T09:30:00Z")
            bridges = bridge_processes(home)
            self.assertEqual(host.wait_exit(60), 0)
            # A bridge program the host started ends with it, though the exit event never came.
            for pid in bridges:
                deadline = time.monotonic() + 2
                while alive(pid) and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertFalse(alive(pid), f"bridge program {pid} outlived the host")
            out = host.stdout_text()
            # The page never got an answer, and the exit event never ran.
            self.assertNotIn('"name":"installed"', out + host.stderr_text())
            self.assertNotIn("[test] run event: exit", out)

            with open(os.path.join(home, "installer.json")) as f:
                launched = json.load(f)
            self.assertEqual(launched["arguments"], ["/P", "/R", "/UPDATE", "/ARGS"])
            path = launched["installer"]
            self.assertEqual(os.path.basename(path), "Korvi Log-3.8.0-installer.exe")
            self.assertTrue(re.fullmatch(r"Korvi Log-3\.8\.0-updater-.+", os.path.basename(os.path.dirname(path))))
            self.assertEqual(os.path.dirname(os.path.dirname(path)), tmp)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), installer)

    def test_an_installer_that_does_not_verify_is_refused_and_the_host_keeps_running(self):
        self.server.publish(b"MZ tampered installer", signed_bytes=b"MZ original installer")
        home = tempfile.mkdtemp(prefix="korvi-e2e-home-")
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        host, tmp = self.host(home)
        with host:
            self.assertTrue(host.report("checked")["ok"])
            installed = host.report("installed")
            self.assertFalse(installed["ok"])
            self.assertEqual(installed["error"], "The signature verification failed")
            self.assertEqual(installed["events"], ["Started", "Progress", "Finished"])
            self.assertEqual(os.listdir(tmp), [])
            self.assertFalse(os.path.exists(os.path.join(home, "installer.json")))
            self.assertIsNone(host.proc.poll(), "the host ended after a refused update")


    def test_an_installer_the_system_refuses_brings_the_window_back_with_the_error(self):
        # A Windows Installer package needs msiexec.exe from SYSTEMROOT, which is unset here: the
        # host refuses the bare name, and the real launcher is never asked.
        self.server.publish(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 windows installer package")
        home = self.fresh_home()
        # The host runs from a folder that holds a program of that name (a page can save one
        # into Downloads): it must not run.
        here = os.path.join(home, "Downloads")
        os.makedirs(here)
        planted = os.path.join(here, "msiexec.exe")
        with open(planted, "w") as f:
            f.write('#!/bin/sh\necho "$@" > "$0.ran"\n')
        os.chmod(planted, 0o755)
        host, tmp = self.host(home, record=False, cwd=here)
        with host:
            self.assertTrue(host.report("checked")["ok"])
            installed = host.report("installed", timeout=60)
            self.assertFalse(installed["ok"])
            self.assertEqual(installed["error"], "the installer could not be started: SYSTEMROOT names no "
                                                 "absolute folder that holds msiexec.exe")
            self.assertEqual(os.listdir(tmp), [], "the refused installer was left behind")
            # The hand-over hid the window and the refusal showed it again. (The page's own
            # visibility events can miss the two when they come close together.)
            window = r"\[test\] window (hidden|shown)"
            self.assertIn("shown", host.wait_line(window))  # at start
            self.assertIn("hidden", host.wait_line(window))
            self.assertIn("shown", host.wait_line(window))
            host.report("shown")
            host.window_id()  # visible again
            self.assertIsNone(host.proc.poll(), "the host ended although no installer started")
            self.assertNotIn("[test] run event: exit", host.stdout_text())
            self.assertFalse(os.path.exists(planted + ".ran"), "msiexec.exe from the current folder ran")

    def test_an_ending_signal_during_the_hand_over_ends_the_host_one_way(self):
        # The test build sends itself SIGTERM at a step of the hand-over and goes on once the
        # host has begun to end. Before the launch the signal wins: the exit event runs, the
        # installer is not started and its folder is gone. After the launch the hand-over wins.
        cases = [("prepared", -signal.SIGTERM, False),
                 ("launched", 0, True)]
        for step, code, handed_over in cases:
            with self.subTest(step=step):
                self.server.publish(b"MZ" + os.urandom(100000) + b"korvi installer")
                home = self.fresh_home()
                host, tmp = self.host(home)
                host.extra_env["KORVI_E2E_SIGNAL_DURING_UPDATE"] = step
                with host:
                    self.assertTrue(host.report("checked")["ok"])
                    self.assertEqual(host.wait_exit(60), code, host.stderr_text()[-2000:])
                    out = host.stdout_text()
                    self.assertEqual("[test] run event: exit" not in out, handed_over, out)
                    self.assertEqual(os.path.exists(os.path.join(home, "installer.json")), handed_over)
                    folders = [name for name in os.listdir(tmp) if "-updater-" in name]
                    self.assertEqual(len(folders), 1 if handed_over else 0, folders)

    def test_handles_from_before_a_reload_are_unknown_after_it(self):
        self.server.publish(b"MZ installer for the reload")
        host, _ = self.host(self.fresh_home(), start="/e2e/updater/reload.html")
        with host:
            before = host.report("before-reload", timeout=60)
            # Moving within the document keeps the page's handles.
            self.assertTrue(before["sameDocument"]["ok"], before)
            after = host.report("after-reload", timeout=60)
            self.assertEqual(after["download"], {"ok": False, "error": f"resource id {before['update']} is invalid"})
            self.assertEqual(after["install"], {"ok": False, "error": f"resource id {before['update']} is invalid"})
            self.assertIsNone(host.proc.poll())


if __name__ == "__main__":
    unittest.main()
