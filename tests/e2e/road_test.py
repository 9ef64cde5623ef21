"""The command road in the real window: round trips, the key, remote pages, the dialogs
and outside links."""
import os
import re
import time
import unittest
import urllib.parse

from harness import Host, LoopbackServer

EXPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "export", "e2e", "road")


def visible_windows(host, title="Korvi Log"):
    out = host.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False)
    return [int(w) for w in out.split()]


def wait_for(predicate, timeout=20, what="a condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def box_besides(host, main):
    """The id of the one dialog box open besides the main window."""
    return wait_for(lambda: next((w for w in visible_windows(host) if w != main), None), what="a dialog box")


def window_area(host, window):
    geometry = dict(line.split("=", 1) for line in
                    host.xdotool("getwindowgeometry", "--shell", window).splitlines() if "=" in line)
    return int(geometry["WIDTH"]) * int(geometry["HEIGHT"])


def main_and_box(host):
    """The main window and the one dialog box beside it. Both carry the window's title, and the
    box can be mapped before the main window: the main window is the larger one."""
    both = wait_for(lambda: (lambda w: w if len(w) == 2 else None)(visible_windows(host)), what="a dialog box")
    main = max(both, key=lambda w: window_area(host, w))
    return main, next(w for w in both if w != main)


def loopback_pages():
    """A web server on 127.0.0.1 serving the remote test page: a site the program does not ship."""
    return LoopbackServer(EXPORT)


def install_recording_handler(home):
    """Makes a recorder the user's default program for https and mailto addresses."""
    apps = os.path.join(home, ".local/share/applications")
    os.makedirs(apps, exist_ok=True)
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    record = os.path.join(home, "opened.txt")
    script = os.path.join(home, "recorder.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    os.chmod(script, 0o755)
    with open(os.path.join(apps, "korvi-e2e-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n")
    with open(os.path.join(home, ".config/mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=korvi-e2e-recorder.desktop\n"
                "x-scheme-handler/mailto=korvi-e2e-recorder.desktop\n")
    return record


def recorded(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().split()


class RoadTest(unittest.TestCase):
    def test_invoke_round_trips_over_http_and_over_the_message_channel(self):
        # "#fallback": the page refuses its own POSTs, so every call after the first goes by message.
        for fragment, refused in (("", 0), ("#fallback", 1)):
            with self.subTest(fragment or "http"), Host(start="/e2e/road/invoke.html" + fragment,
                                                        start_host=False) as host:
                os.makedirs(os.path.join(host.home, "Downloads"))
                host.launch()
                r = host.report("invoke")
                self.assertNotIn("failure", r)
                self.assertEqual(r["refusedPosts"], refused)
                self.assertEqual(r["appName"], "Korvi Log")
                self.assertEqual(r["joined"], "/a/c")
                self.assertEqual(r["size"], {"width": 3, "height": 2})
                self.assertEqual(r["rgbaType"], "[object ArrayBuffer]")
                self.assertEqual(r["firstPixel"], [255, 0, 0, 255])
                self.assertRegex(r["closed"], r"^resource id \d+ is not an image$")
                self.assertEqual(r["shell"], "Command plugin:shell|open not allowed by ACL")
                self.assertEqual(r["unknown"], "Command no_such_command not found")
                self.assertIsNone(r["saved"])
                with open(os.path.join(host.home, "Downloads", "roast.csv"), encoding="utf-8") as f:
                    self.assertEqual(f.read(), "로스팅;1\n")
                self.assertEqual(r["forbidden"],
                                 "forbidden path: " + os.path.join(host.home, "Downloads", "sub/roast.csv"))
                self.assertIs(r["nullArgs"], False)
                self.assertEqual(r["nullPayload"], [None, {}])
                # Raw bytes reach an own command as bytes, not as a list of numbers.
                self.assertEqual(r["bytesToOwn"], "invalid args `logId` for command `save_local_backup`: command "
                                                  "save_local_backup expected a value for key logId but the IPC "
                                                  "call used a bytes payload")
                self.assertNotIn("CRITICAL", host.stderr_text())

    def test_a_sandboxed_frame_has_no_bridge_and_its_messages_run_nothing(self):
        with Host(start="/e2e/road/frames.html") as host:
            frame = host.report("frame")
            self.assertEqual(frame["bridge"], "undefined")
            self.assertEqual(frame["hostFlag"], "undefined")
            self.assertEqual(frame["handler"], "object")  # the channel is there, but without the key it leads nowhere
            # Its hand-made POST carries the sandbox's opaque origin "null": refused before the key is read.
            self.assertEqual(frame["fetchAnswer"], "Origin header is not a valid URL")
            r = host.report("frames")
            self.assertEqual(r, {"name": "frames", "backups": [], "appName": "Korvi Log"})
            self.assertFalse(os.path.exists(os.path.join(host.home, ".local/share/KorviLog/backups/from-a-frame.json")))
            err = host.stderr_text()
            self.assertIn("command message ignored: it is not a command request", err)
            self.assertIn('(received "01234567890123456789")', err)

    def test_a_wrong_key_never_settles_and_its_line_lacks_the_key(self):
        with Host(start="/e2e/road/wrong_key.html") as host:
            r = host.report("wrong-key")
            self.assertFalse(r["settled"])
            self.assertEqual(r["appName"], "Korvi Log")
            line = host.wait_line("invoke key does not match", stream="stderr")
            # The line shows what arrived and nothing else that looks like a key.
            self.assertRegex(line, r'^command refused: .*\(received "wrong-key-from-a-page"\)$')
            refusals = [l for l in host.stderr_text().splitlines() if "invoke key" in l]
            self.assertEqual(len(refusals), 1)

    def test_a_load_that_fails_before_it_commits_keeps_the_pages_handles(self):
        with Host(start="/e2e/road/failed_load.html") as host:
            rid = host.report("handle-ready")["rid"]
            host.wait_line(r"page load failed: korvi://localhost/e2e/road/not_a_page\.bin", stream="stderr")
            host.xdotool("mousemove", "--window", host.window_id(), 100, 100)
            host.xdotool("click", 1)
            r = host.report("after-failed-load")
            self.assertEqual(r, {"name": "after-failed-load", "at": "/e2e/road/failed_load.html",
                                 "size": {"width": 1, "height": 1}}, f"handle {rid}")

    def test_a_remote_page_gets_no_bridge_and_its_messages_run_nothing(self):
        with loopback_pages() as pages, Host(start="/e2e/road/go.html#" + urllib.parse.quote(pages.url("remote.html"), safe="")) as host:
            r = host.report("remote")
            self.assertTrue(r["origin"].startswith("http://127.0.0.1:"))
            self.assertEqual(r["bridge"], "undefined")
            self.assertEqual(r["hostFlag"], "undefined")
            # Its hand-made exit request with a guessed key is refused; the host runs on. The
            # page's next message is handled after it, and closing the window ends the host with
            # 0, not with the requested 3.
            host.wait_line("invoke key does not match", stream="stderr")
            host.wait_line("command message ignored: it is not a command request", stream="stderr")
            self.assertIsNone(host.proc.poll())
            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)

    def test_alert_returns_at_once_and_confirm_waits_for_the_answer(self):
        with Host(start="/e2e/road/dialogs.html", window_manager=True) as host:
            host.report("alert-returned")
            host.report("dialogs-ready")
            main, alert_box = main_and_box(host)  # the box is still open after alert returned
            host.xdotool("windowactivate", "--sync", alert_box)
            host.xdotool("key", "Return")
            wait_for(lambda: visible_windows(host) == [main], what="the alert box to close")

            host.xdotool("mousemove", "--window", main, 200, 200)
            host.xdotool("click", 1)
            box = box_besides(host, main)
            host.xdotool("windowactivate", "--sync", box)
            host.xdotool("key", "Return")
            self.assertEqual(host.report("confirm"), {"name": "confirm", "n": 1, "answer": True})

            box = wait_for(lambda: next((w for w in visible_windows(host) if w not in (main, box)), None),
                           what="the second confirm box")
            host.xdotool("windowactivate", "--sync", box)
            host.xdotool("key", "Escape")
            self.assertEqual(host.report("confirm"), {"name": "confirm", "n": 2, "answer": False})

    def test_outside_links_go_to_the_system_handler_and_the_rest_stay_in_the_web_view(self):
        with Host(start="/e2e/road/links.html", start_host=False) as host:
            record = install_recording_handler(host.home)
            host.launch()
            host.report("links-ready")
            main = host.window_id()
            host.xdotool("mousemove", "--window", main, 100, 40)
            host.xdotool("click", 1)
            r = host.report("synthetic")
            self.assertEqual(r["at"], "/e2e/road/links.html")  # the real click left the page in place
            self.assertEqual(r["taken"], {
                "inner": True, "plainCtrl": True, "mailShift": True,
                "blankAlt": False, "blankMeta": False, "blankMiddle": False,
                "ftp": False, "file": False, "relative": False,
                "cancelled": True,  # by the page itself; the host sends nothing (below)
            })
            self.assertEqual(host.report("followed")["at"], "/e2e/road/followed.html")
            expected = ["https://korvi.example/real-click?x=1", "https://korvi.example/blank",
                        "https://korvi.example/plain", "mailto:help@korvi.example"]
            wait_for(lambda: len(recorded(record)) >= len(expected), what="the handler's records")
            self.assertEqual(sorted(recorded(record)), sorted(expected))


if __name__ == "__main__":
    unittest.main()
