"""The window, the injected bridge, hidden-page timers and the way the host ends."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import HOST, Host


class WindowTest(unittest.TestCase):
    def test_main_window_opens_on_the_start_page_with_the_bridge_in_place(self):
        with Host(window_manager=False) as host:
            start = host.report("start")
            self.assertEqual(start["path"], "/ko/login")
            self.assertEqual(start["origin"], "korvi://localhost")
            # The bridge object and the flag exist before the page's first script runs and
            # survive the page's attempts to replace them.
            self.assertEqual(start["internals"], "object")
            self.assertTrue(start["host"])
            self.assertEqual(start["invoke"], "function")
            self.assertTrue(start["kept"])
            x, y, width, height = host.window_geometry()
            self.assertEqual((width, height), (1200, 800))
            # Centred on the 1600 x 1000 screen.
            self.assertEqual((x, y), (200, 100))

    def test_the_process_keeps_the_program_name_and_no_thread_is_renamed_main(self):
        with Host() as host:
            host.report("start")
            pid = host.proc.pid

            def comm(path):
                with open(path) as f:
                    return f.read().rstrip("\n")
            # The system keeps at most 15 bytes of a name.
            self.assertEqual(comm(f"/proc/{pid}/comm"), os.path.basename(host.exe)[:15])
            names = [comm(f"/proc/{pid}/task/{tid}/comm") for tid in os.listdir(f"/proc/{pid}/task")]
            self.assertNotIn("main", names)

    def test_the_window_class_is_the_identifier_whatever_name_started_the_host(self):
        # The desktop matches the window to its menu entry com.korvilog.desktop.desktop by this
        # class (on Wayland by the application id, which GTK takes from the same program name).
        scratch = tempfile.mkdtemp(prefix="korvi-e2e-link-")
        self.addCleanup(shutil.rmtree, scratch, True)
        link = os.path.join(scratch, "roast-log")
        os.symlink(HOST, link)
        for exe in (HOST, link):
            with self.subTest(started_as=os.path.basename(exe)), Host(exe=exe) as host:
                host.report("start")
                self.assertEqual(host.window_class(), ("com.korvilog.desktop", "com.korvilog.desktop"))

    def test_a_new_window_link_to_an_own_page_loads_it_in_the_window(self):
        with Host(start="/e2e/window/blank.html") as host:
            host.report("blank-ready")
            main = host.window_id()
            # Another address asks for a new window too: refused, the page stays.
            host.xdotool("mousemove", "--window", main, 100, 250)
            host.xdotool("click", 1)
            self.assertEqual(host.report("other-clicked")["at"], "korvi://localhost/e2e/window/blank.html")
            # A relative link to one of the own pages opens in this window's web view.
            host.xdotool("mousemove", "--window", main, 100, 50)
            host.xdotool("click", 1)
            target = host.report("blank-target")
            self.assertEqual(target["at"], "korvi://localhost/e2e/window/blank_target.html?from=link")
            self.assertFalse(target["opener"])
            # The host handled the first click before the second: once the own page has loaded,
            # the view has loaded nothing else, not even for a moment.
            host.wait_line(r"^\[test\] load finished: korvi://localhost/e2e/window/blank_target\.html\?from=link$")
            loads = [line for line in host.stdout_text().splitlines() if line.startswith("[test] load ")]
            self.assertEqual(loads, ["[test] load started: korvi://localhost/e2e/window/blank.html",
                                     "[test] load finished: korvi://localhost/e2e/window/blank.html",
                                     "[test] load started: korvi://localhost/e2e/window/blank_target.html?from=link",
                                     "[test] load finished: korvi://localhost/e2e/window/blank_target.html?from=link"])
            self.assertEqual(host.xdotool("search", "--onlyvisible", "--name", "^Korvi Log$").split(), [str(main)])
            self.assertIsNone(host.proc.poll())

    def test_window_open_from_a_click_opens_nothing_and_the_page_stays(self):
        with Host(start="/e2e/window/open_from_click.html") as host:
            host.report("open-ready")
            main = host.window_id()
            host.xdotool("mousemove", "--window", main, 100, 100)
            for clicks in (1, 2):
                host.xdotool("click", 1)
                self.assertEqual(host.report("opened"), {
                    "name": "opened", "clicks": clicks, "returned": "null",
                    "at": "korvi://localhost/e2e/window/open_from_click.html"})
            # The second click reached the same document: nothing was loaded in between.
            self.assertNotIn('"name":"blank-target"', host.stdout_text())
            self.assertEqual(host.xdotool("search", "--onlyvisible", "--name", "^Korvi Log$").split(), [str(main)])

    def test_the_profile_folders_are_made_when_the_cache_home_is_missing(self):
        home = tempfile.mkdtemp(prefix="korvi-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        cache = os.path.join(home, "no", "cache", "yet")
        with Host(home=home, env={"XDG_CACHE_HOME": cache}) as host:
            host.report("start")
            self.assertTrue(os.path.isdir(os.path.join(cache, "com.korvilog.desktop")))
            self.assertTrue(os.path.isdir(os.path.join(home, ".local", "share", "com.korvilog.desktop")))
            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)
            # Nothing had to give up its cache for a missing folder.
            self.assertNotIn("disabling", host.stderr_text())

    def test_closing_the_window_ends_the_process_with_zero_after_the_exit_event(self):
        with Host() as host:
            host.report("start")
            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)
            out = host.stdout_text()
            self.assertIn("[test] run event: ready", out)
            self.assertIn("[test] run event: exit-requested", out)
            self.assertLess(out.index("[test] run event: exit-requested"), out.index("[test] run event: exit\n")
                            if "[test] run event: exit\n" in out else len(out))
            self.assertTrue(out.rstrip().endswith("[test] run event: exit"), out)

    def test_a_page_timer_keeps_its_period_while_the_window_is_hidden(self):
        with Host(start="/e2e/window/timer.html", window_manager=True) as host:
            host.report("tick")
            host.xdotool("windowminimize", host.window_id())
            # Wait until the page knows it is hidden, then time ten ticks.
            first = None
            for _ in range(40):
                tick = host.report("tick", timeout=5)
                if tick["hidden"]:
                    first = tick
                    break
            self.assertIsNotNone(first, "the page never saw itself hidden")
            last = first
            while last["n"] < first["n"] + 10:
                last = host.report("tick", timeout=5)
                self.assertTrue(last["hidden"])
            period = (last["at"] - first["at"]) / (last["n"] - first["n"])
            # Throttled hidden pages tick once a second; this one keeps its 500 ms.
            self.assertLess(period, 800, f"mean period {period} ms while hidden")

    def test_page_storage_lives_under_the_identifier_and_survives_a_restart(self):
        home = tempfile.mkdtemp(prefix="korvi-e2e-home-")
        try:
            for expected in (None, "1"):
                with Host(start="/e2e/window/storage.html", home=home) as host:
                    self.assertEqual(host.report("storage")["before"], expected)
                    host.close_window()
                    self.assertEqual(host.wait_exit(30), 0)
            self.assertTrue(os.path.isdir(os.path.join(home, ".local/share/com.korvilog.desktop")))
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def test_without_a_display_the_host_ends_before_any_window_with_one_line(self):
        # The line names the display that failed; only without one is DISPLAY the cause.
        cases = ((None, "error while building the application: cannot open the display: DISPLAY is not set"),
                 (":4242", 'error while building the application: cannot open the display ":4242": GTK could '
                           "not be initialised"))
        for display, expected in cases:
            with self.subTest(display=display):
                env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                if display:
                    env["DISPLAY"] = display
                r = subprocess.run([HOST], env=env, capture_output=True, text=True, timeout=60)
                self.assertNotEqual(r.returncode, 0)
                lines = [l for l in r.stderr.splitlines() if l.strip()]
                self.assertEqual(lines, [expected], r.stderr)


if __name__ == "__main__":
    unittest.main()
