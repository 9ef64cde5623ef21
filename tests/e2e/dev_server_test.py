"""The development build on a loopback development server, and the product that has none of it."""
import os
import re
import subprocess
import time
import unittest

from harness import HOST, Host, LoopbackServer

EXPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "export")
DEV_HOST = os.environ.get("KORVI_E2E_DEV_HOST", "")
PRODUCT = os.environ.get("KORVI_E2E_PRODUCT", "")


def dev_server(start=None):
    """A development server on 127.0.0.1 serving the test export. It records every path asked
    for; with start set, it sends the start page "/ko/login" on to that address."""
    return LoopbackServer(EXPORT, {"/ko/login": start} if start else None)


def dev_host(server, **kwargs):
    return Host(exe=DEV_HOST, env={"KORVI_DEV_SERVER_URL": server.origin + "/"}, **kwargs)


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
        for address in ("ftp://127.0.0.1:3000/", "http://127.0.0.1:3000/app/", "localhost:3000"):
            with self.subTest(address):
                env = dict(os.environ, KORVI_DEV_SERVER_URL=address)
                r = subprocess.run([DEV_HOST], env=env, capture_output=True, text=True, timeout=60)
                self.assertNotEqual(r.returncode, 0)
                self.assertEqual(r.stderr.strip().splitlines(), [
                    f'error while building the application: the development server address "{address}" is not of '
                    'the form http://host[:port]/ (or https://)'])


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
