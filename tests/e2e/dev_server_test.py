"""The development build on a loopback development server, and the product that has none of it."""
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

from harness import HOST, Host, LoopbackServer, wait_until

EXPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "export")
DEV_HOST = os.environ.get("KORVI_E2E_DEV_HOST", "")
PRODUCT = os.environ.get("KORVI_E2E_PRODUCT", "")


def dev_server(start=None):
    """A development server on 127.0.0.1 serving the test export. It records every path asked
    for; with start set, it sends the start page "/ko/login" on to that address."""
    return LoopbackServer(EXPORT, {"/ko/login": start} if start else None)


def dev_host(server, **kwargs):
    return Host(exe=DEV_HOST, env={"KORVI_DEV_SERVER_URL": server.origin + "/"}, **kwargs)


def free_port():
    """A port that is free on both loopback addresses."""
    while True:
        with socket.socket(socket.AF_INET6) as s6:
            s6.bind(("::1", 0))
            port = s6.getsockname()[1]
            with socket.socket() as s4:
                try:
                    s4.bind(("127.0.0.1", port))
                    return port
                except OSError:
                    continue


def start_failure(address):
    """The exit code and standard error lines of the development build started on address."""
    r = subprocess.run([DEV_HOST], env=dict(os.environ, KORVI_DEV_SERVER_URL=address), capture_output=True,
                       text=True, timeout=60)
    return r.returncode, r.stderr.strip().splitlines()


# Another user's web server: it answers every path with a page that reports whether it got the
# bridge, and prints each path it was asked for.
FOREIGN_SERVER = r"""
import http.server, socket, sys
host, port = sys.argv[1], int(sys.argv[2])
PAGE = (b"<!doctype html><script>console.log('E2E ' + JSON.stringify({name: 'foreign', "
        b"bridge: typeof window.__KORVI_INTERNALS__}));</script>")
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def do_GET(self):
        print("GET " + self.path, flush=True)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(PAGE)
class Server(http.server.ThreadingHTTPServer):
    address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
server = Server((host, port), Handler)
print("listening", flush=True)
server.serve_forever()
"""

FOREIGN_UID = 65534
CAN_SWITCH_USER = os.geteuid() == 0 and shutil.which("setpriv") is not None


class ForeignServer:
    """FOREIGN_SERVER on host:port, run as uid 65534."""

    def __init__(self, host, port):
        self.host, self.port = host, port
        self.paths = []

    def __enter__(self):
        self.proc = subprocess.Popen(
            ["setpriv", f"--reuid={FOREIGN_UID}", f"--regid={FOREIGN_UID}", "--clear-groups",
             sys.executable, "-u", "-c", FOREIGN_SERVER, self.host, str(self.port)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.proc.stdout.readline().strip() != "listening":
            raise AssertionError(f"the other user's server did not listen on {self.host}:{self.port}")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        return self

    def _read(self):
        for line in self.proc.stdout:
            self.paths.append(line.strip())

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.wait(10)


class DevelopmentBuildTest(unittest.TestCase):
    def test_the_window_opens_the_start_page_of_the_server_as_an_own_page(self):
        with dev_server() as server, dev_host(server) as host:
            start = host.report("start")
            self.assertEqual(server.paths[0], "/ko/login")
            self.assertEqual(start["origin"], server.origin)
            self.assertEqual(start["internals"], "object")
            self.assertTrue(start["host"])
            self.assertTrue(start["kept"])

    def test_commands_answer_and_console_lines_and_violations_reach_standard_error(self):
        with dev_server(start="/e2e/dev/dev.html") as server, dev_host(server) as host:
            r = host.report("dev")
            self.assertNotIn("failure", r)
            self.assertEqual(r["origin"], server.origin)
            self.assertEqual(r["appName"], "Korvi Log")  # a plugin command with its grant
            self.assertIs(r["connected"], False)  # an own command
            self.assertEqual(r["shell"], "Command plugin:shell|open not allowed by ACL")
            page = re.escape(server.origin + "/e2e/dev/dev.html")
            host.wait_line(rf"^{page}:19:\d+: CONSOLE ERROR dev-console-error from the page$", stream="stderr")
            self.assertEqual(r["violated"], "img-src")
            host.wait_line(rf"content-security policy violation at {page}:25:\d+: img-src blocked "
                           + re.escape(server.origin + "/e2e/dev/blocked.png"), stream="stderr")
            # The inspector is on: it opens docked in the window, below the page.
            inspector = host.report("inspector")
            self.assertNotIn("failure", inspector)
            self.assertIsNone(inspector["answer"])
            self.assertLess(inspector["after"], inspector["before"])

    def test_the_same_page_in_a_build_without_the_switch_has_no_inspector_and_no_violation_report(self):
        # The test build shares every library with the development build; only the switch differs.
        with Host(start="/e2e/dev/dev.html") as host:
            r = host.report("dev")
            self.assertEqual((r["origin"], r["violated"]), ("korvi://localhost", "img-src"))
            # The page reported after the violation was handed out: a report of it would be here.
            self.assertNotIn("content-security policy violation at", host.stderr_text())
            self.assertEqual(host.report("inspector"), {"name": "inspector",
                                                        "failure": "the developer tools are switched off in this host"})

    def test_a_page_of_any_other_origin_is_still_refused(self):
        cases = (("another port", lambda own, other: other.origin),
                 ("the same server by another host name", lambda own, other: own.origin.replace("127.0.0.1", "localhost")))
        for what, origin_of in cases:
            with self.subTest(what), dev_server() as other, dev_server() as server:
                server.redirects["/ko/login"] = origin_of(server, other) + "/e2e/dev/other.html"
                with dev_host(server) as host:
                    r = host.report("other")
                    self.assertEqual(r["origin"], origin_of(server, other))
                    self.assertEqual(r["bridge"], "undefined")
                    self.assertEqual(r["hostFlag"], "undefined")
                    # Its hand-made exit message and its command request both carry a guessed key.
                    host.wait_line("invoke key does not match", stream="stderr")
                    host.wait_line("invoke key does not match", stream="stderr")
                    self.assertIsNone(host.proc.poll())

    def test_a_development_server_address_that_is_not_one_ends_the_start(self):
        for address in ("ftp://127.0.0.1:3000/", "http://127.0.0.1:3000/app/", "localhost:3000",
                        "http://127.0.0.256:3000/", "http://[::1::2]:3000/"):
            with self.subTest(address):
                code, lines = start_failure(address)
                self.assertNotEqual(code, 0)
                self.assertEqual(lines, [
                    f'error while building the application: the development server address "{address}" is not of '
                    'the form http://host[:port]/ (or https://)'])

    def test_an_http_server_that_is_not_of_this_machine_ends_the_start(self):
        code, lines = start_failure("http://192.0.2.1:3000/")
        self.assertNotEqual(code, 0)
        self.assertEqual(lines, [
            'error while building the application: the development server address "http://192.0.2.1:3000/" is not '
            'on a loopback address: an http: server must run on this machine (https: may be on another)'])

    def test_a_server_that_does_not_listen_yet_ends_the_start_with_one_line(self):
        port = free_port()
        for address, tried in ((f"http://localhost:{port}/", f"[::1]:{port} or 127.0.0.1:{port}"),
                               (f"http://127.0.0.1:{port}/", f"127.0.0.1:{port}")):
            with self.subTest(address):
                code, lines = start_failure(address)
                self.assertNotEqual(code, 0)
                self.assertEqual(lines, [
                    f'error while building the application: no server of this user listens at the development '
                    f'server address "{address}" ({tried}): start it first'])

    def test_an_address_that_the_web_view_writes_in_another_form_is_still_the_own_pages(self):
        # The own server by its literal IPv6 address, and addresses that the web view writes in
        # their canonical form: its pages' origin is that form, and they get the bridge.
        cases = (("::1", "http://[::1]:{port}/", "http://[::1]:{port}"),
                 ("::1", "http://[0:0:0:0:0:0:0:1]:{port}/", "http://[::1]:{port}"),
                 ("127.0.0.1", "http://127.1:{port}/", "http://127.0.0.1:{port}"),
                 ("127.0.0.1", "http://0x7F.0.0.1:{port}/", "http://127.0.0.1:{port}"))
        for host_address, given, origin in cases:
            with self.subTest(given), LoopbackServer(EXPORT, host=host_address) as server:
                port = server.port
                with Host(exe=DEV_HOST, env={"KORVI_DEV_SERVER_URL": given.format(port=port)}) as host:
                    start = host.report("start")
                    self.assertEqual(start["origin"], origin.format(port=port))
                    self.assertEqual(start["internals"], "object")
                    self.assertTrue(start["kept"])

    @unittest.skipUnless(CAN_SWITCH_USER, "needs root and setpriv to run a server as another user")
    def test_a_server_of_another_user_on_the_other_loopback_address_gets_no_request(self):
        # "localhost" stands for both addresses, and the web view tries [::1] first: a socket
        # there that is not the user's is passed over with a line.
        for own, other in (("127.0.0.1", "::1"), ("::1", "127.0.0.1")):
            with self.subTest(own=own, other=other), LoopbackServer(EXPORT, host=own) as server:
                port = server.port
                with ForeignServer(other, port) as foreign, \
                        Host(exe=DEV_HOST, env={"KORVI_DEV_SERVER_URL": f"http://localhost:{port}/"}) as host:
                    start = host.report("start")
                    self.assertEqual(start["origin"], server.origin)
                    self.assertEqual(start["internals"], "object")
                    refused = (f"development server refused: the socket on [::1]:{port} belongs to uid {FOREIGN_UID}, "
                               "not to this user (uid 0); its pages are not loaded")
                    self.assertEqual(refused in host.stderr_text().splitlines(), other == "::1")
                    self.assertEqual(foreign.paths, [])

    @unittest.skipUnless(CAN_SWITCH_USER, "needs root and setpriv to run a server as another user")
    def test_a_socket_that_another_user_takes_over_serves_no_later_page(self):
        # The own server goes, another user's takes its address and port, and the own page then
        # follows a link of its origin: that load is refused before any request is made.
        release = threading.Event()
        with LoopbackServer(EXPORT, {"/ko/login": "/e2e/dev/handover.html"},
                            holds={"/e2e/dev/hold": release}) as server:
            port = server.port
            with dev_host(server) as host:
                self.assertEqual(host.report("handover")["bridge"], "object")
                self.assertTrue(wait_until(lambda: "/e2e/dev/hold" in server.paths))
                server.server.shutdown()
                server.server.server_close()
                with ForeignServer("127.0.0.1", port) as foreign:
                    release.set()
                    page = re.escape(f"{server.origin}/e2e/dev/other.html")
                    host.wait_line(rf"^page load refused: {page}: the socket on 127\.0\.0\.1:{port} belongs to uid "
                                   rf"{FOREIGN_UID}, not to this user \(uid 0\)$", stream="stderr")
                    self.assertEqual(foreign.paths, [])
                    self.assertIsNone(host.proc.poll())

    def test_a_start_page_that_the_server_answers_with_an_error_status_says_so(self):
        with LoopbackServer(EXPORT, statuses={"/ko/login": 404}) as server, dev_host(server) as host:
            line = f"page load failed: {server.origin}/ko/login: the development server answered HTTP status 404 (Not Found)"
            host.wait_line("^" + re.escape(line) + "$", stream="stderr")
            # The same text in the window, where the empty answer alone leaves it white.
            self.assertTrue(wait_until(lambda: len(set(host.window_pixels()[2])) > 1, timeout=10))
            self.assertEqual(host.stderr_text().count("page load failed"), 1)


@unittest.skipUnless(PRODUCT, "korvi-log is a development build in this build tree")
class ProductBuildTest(unittest.TestCase):
    def test_the_product_binary_carries_no_development_server(self):
        def holds(program, word):
            with open(program, "rb") as f:
                return word in f.read()
        for word in (b"KORVI_DEV_SERVER_URL", b"securitypolicyviolation"):
            with self.subTest(word.decode()):
                self.assertTrue(holds(DEV_HOST, word), f"the development build lacks {word}")
                self.assertFalse(holds(PRODUCT, word), f"the product holds {word}")

    def test_the_product_asks_the_development_server_nothing(self):
        with dev_server() as server, Host(exe=PRODUCT, env={"KORVI_DEV_SERVER_URL": server.origin + "/"}) as host:
            host.window_id()
            time.sleep(3)  # the development build asks within a second of its window
            self.assertIsNone(host.proc.poll())
            self.assertEqual(server.paths, [])
            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)


if __name__ == "__main__":
    unittest.main()
