"""Pages served from the embedded table in the real window: policy, hashes, nonces, types."""
import os
import re
import time
import unittest

from harness import Host


def directive(policy, name):
    for piece in policy.split(";"):
        words = piece.strip().split(" ")
        if words and words[0] == name:
            return words[1:]
    return None


class PagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with Host(start="/e2e/pages/policy.html") as host:
            cls.report = host.report("policy")

    def fetched(self, path):
        for f in self.report["fetched"]:
            if f["path"] == path:
                return f
        self.fail(f"{path} was not fetched")

    def test_only_listed_inline_scripts_and_nonced_styles_take_effect(self):
        r = self.report
        self.assertTrue(r["listedRan"])
        self.assertFalse(r["unlistedRan"])
        self.assertEqual(r["styled"], "rgb(1, 2, 3)")
        self.assertNotEqual(r["unstyled"], "rgb(4, 5, 6)")
        directives = {v["directive"] for v in r["violations"]}
        self.assertTrue(directives & {"script-src", "script-src-elem"}, r["violations"])
        self.assertTrue(directives & {"style-src", "style-src-elem"}, r["violations"])

    def test_the_window_page_carries_the_configured_policy_with_its_own_nonce(self):
        policy = self.report["violations"][0]["policy"]
        script = directive(policy, "script-src")
        self.assertEqual(script[:4], ["'self'", "'unsafe-inline'", "'unsafe-eval'", "https:"])
        self.assertTrue(all(s.startswith("'sha256-") for s in script[4:]), script)
        style = directive(policy, "style-src")
        self.assertEqual(style[-1], f"'nonce-{self.report['styleNonce']}'")
        self.assertEqual(directive(policy, "object-src"), ["'none'"])
        self.assertEqual(directive(policy, "frame-ancestors"), ["'none'"])
        self.assertEqual(len([p for p in policy.split(";") if p.strip()]), 12)

    def test_a_fetched_page_reads_back_its_type_and_a_fresh_policy(self):
        page = self.fetched("/e2e/pages/policy.html")
        self.assertEqual(page["status"], 200)
        self.assertEqual(page["type"], "text/html")
        self.assertEqual(page["origin"], "korvi://localhost")
        nonce = re.search(r'<style nonce="(\d+)">', page["body"]).group(1)
        self.assertEqual(directive(page["csp"], "style-src")[-1], f"'nonce-{nonce}'")
        self.assertNotEqual(nonce, self.report["styleNonce"])
        # Script sources carry no nonce, so the window's page and the fetched copy agree on them.
        self.assertEqual(directive(page["csp"], "script-src"),
                         directive(self.report["violations"][0]["policy"], "script-src"))

        start = self.fetched("/ko/login")
        self.assertEqual((start["status"], start["type"]), (200, "text/html"))
        self.assertIn("Korvi Log", start["body"])
        self.assertIsNotNone(directive(start["csp"], "script-src"))
        self.assertFalse([s for s in directive(start["csp"], "style-src") if s.startswith("'nonce-")])

    def test_other_files_carry_their_type_and_no_policy(self):
        script = self.fetched("/e2e/report.js")
        self.assertEqual((script["status"], script["type"], script["csp"]), (200, "text/javascript", None))
        again = self.fetched("/e2e/pages/../pages/policy.js?x=1")
        self.assertEqual(again["type"], "text/javascript")
        # A missing script is answered with the root page, as HTML.
        missing = self.fetched("/e2e/pages/missing.js")
        self.assertEqual((missing["status"], missing["type"]), (200, "text/html"))
        self.assertIsNotNone(missing["csp"])


SYNTHETIC_HOST = os.path.join(os.environ.get("KORVI_BINARY_DIR", ""), "bench", "pages", "korvi-log-synthetic")
STANDIN_HOST = os.path.join(os.environ.get("KORVI_BINARY_DIR", ""), "bench", "pages", "korvi-log-standin")


@unittest.skipUnless(os.path.exists(STANDIN_HOST), "the benchmarks are not built")
class StandInExportTest(unittest.TestCase):
    """The stand-in export of web/, in a test build of the host."""

    def test_the_root_page_forwards_by_language_and_the_login_page_passes_the_policy(self):
        # English goes to /en/, every other language to /ko/ (shown with "C": a Korean locale
        # need not be installed on a test machine, and WebKit then reports English).
        for lang, locale in (("en_US.UTF-8", "en"), ("C.UTF-8", "ko")):
            env = {"LANG": lang, "LANGUAGE": lang.split(".")[0], "LC_ALL": lang}
            with self.subTest(lang=lang), Host(exe=STANDIN_HOST, start="/", env=env) as host:
                host.wait_line(rf"\[test\] load finished: korvi://localhost/{locale}/login$", timeout=30)
                # Let the page's status script ask the host and show the answers.
                time.sleep(1.0)
                self.assertNotIn("Refused to", host.stderr_text())
                self.assertNotIn("CONSOLE ERROR", host.stderr_text())


@unittest.skipUnless(os.path.exists(SYNTHETIC_HOST), "the benchmarks are not built")
class SyntheticExportTest(unittest.TestCase):
    """A host built from an export of the web application's scale (bench/pages)."""

    def test_every_inline_script_of_a_large_page_runs_under_its_policy(self):
        for start in ("/ko/login", "/en/roasting/new-log/"):
            with self.subTest(start=start), Host(exe=SYNTHETIC_HOST, start=start) as host:
                report = host.report("synthetic")
                self.assertGreaterEqual(report["inline"], 12)
                self.assertEqual(report["ran"], report["inline"])
                self.assertNotIn("Refused to execute", host.stderr_text())


if __name__ == "__main__":
    unittest.main()
