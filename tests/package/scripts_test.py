"""What the package script and the test command refuse: a development build is never packaged
or installed, lintian overrides of a supplied bridge program may speak only of it, and a test
stage that selects no test fails.

tests/package/check.sh runs this module with KORVI_SOURCE_DIR, the source folder.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("KORVI_SOURCE_DIR", "")
BRIDGE = "usr/lib/korvi-log/korvi-bridge"


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, cwd=SOURCE, timeout=300, **kwargs)


class ScratchTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="korvi-scripts-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.scratch, *names)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def package(self, *cmake_arguments):
        """package.sh into a build folder and an output folder of the scratch folder."""
        return run("bash", "scripts/package.sh", "--build-dir", self.path("build"), "--output", self.path("out"),
                   "--", *cmake_arguments)

    def assert_no_package(self):
        self.assertFalse(os.path.exists(self.path("out")), "the script made the output folder")
        self.assertFalse(os.path.exists(self.path("build", "CPackConfig.cmake")), "the build has a CPack configuration")


class DevelopmentBuildTest(ScratchTest):
    def test_a_development_build_is_refused_in_one_line_and_has_nothing_to_install(self):
        result = self.package("-DKORVI_DEV_SERVER=ON")
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.splitlines(),
                         ["package: refused: KORVI_DEV_SERVER is on, and a development build is never packaged"])
        self.assert_no_package()
        # The configured build has no install rules: installing it places nothing.
        self.assertFalse(os.path.exists(self.path("build", "korvi-log")), "the refused build was built")
        installed = run("cmake", "--install", self.path("build"), "--prefix", "/usr",
                        env=dict(os.environ, DESTDIR=self.path("root")))
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.assertFalse(os.path.exists(self.path("root")), "a development build installed files")


class BridgeOverridesTest(ScratchTest):
    GOOD = (
        "# A one-file bundle: stripping would cut off its payload.\n"
        f"unstripped-binary-or-object [{BRIDGE}]\n"
        "\n"
        "# The bundler links zlib in; the bundle's supplier updates it.\n"
        "\n"
        f"korvi-log: embedded-library zlib [{BRIDGE}]\n"
        "# Its launcher is built without PIE.\n"
        f"korvi-log binary: hardening-no-pie [{BRIDGE}]\n"
    )

    def check(self, text):
        file = self.write("overrides", text)
        return run("cmake", f"-DSOURCE={SOURCE}", f"-DFILE={file}", "-P", "tests/package/check_bridge_overrides.cmake")

    def test_overrides_of_the_bridge_with_their_reasons_pass(self):
        result = self.check(self.GOOD)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_a_line_that_is_no_reasoned_override_of_the_bridge_stops_with_its_number_and_the_line(self):
        reason = "# why\n"
        for text, number, bad in (
                (reason + "hardening-no-pie [usr/lib/korvi-log/korvi-log]\n", 2, "no override"),
                (reason + "hardening-no-pie\n", 2, "no override"),
                (reason + "hardening-no-pie [usr/lib/korvi-log/*]\n", 2, "no override"),
                (reason + f"hardening-no-pie [{BRIDGE}] extra\n", 2, "no override"),
                (reason + f"other-package: hardening-no-pie [{BRIDGE}]\n", 2, "no override"),
                (reason + f"[{BRIDGE}]\n", 2, "no override"),
                # Brackets and semicolons are quoted as they are.
                (reason + f"bad;tag [a\n# ] still\nhardening-no-pie [{BRIDGE}]\n", 2, "no override"),
                (f"hardening-no-pie [{BRIDGE}]\n", 1, "no reason"),
                (reason + f"hardening-no-pie [{BRIDGE}]\nembedded-library zlib [{BRIDGE}]\n", 3, "no reason"),
        ):
            line = text.splitlines()[number - 1]
            with self.subTest(line=line):
                result = self.check(text)
                self.assertNotEqual(result.returncode, 0)
                message = " ".join(result.stderr.split())
                self.assertIn(f"line {number} ", message)
                self.assertIn(bad, message)
                # The line whole, on a line of its own.
                self.assertIn("\n   " + line + "\n", result.stderr)

    def test_the_package_build_stops_at_a_bad_override_and_writes_no_package(self):
        bridge = self.write("korvi-bridge", "#!/bin/sh\nexec cat\n")
        os.chmod(bridge, 0o755)
        self.write("korvi-bridge.lintian-overrides", "# The host's own program is not the bridge's.\n"
                   "hardening-no-pie [usr/lib/korvi-log/korvi-log]\n")
        result = self.package(f"-DKORVI_BRIDGE_PROGRAM={bridge}")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("\n   hardening-no-pie [usr/lib/korvi-log/korvi-log]\n", result.stderr)
        self.assert_no_package()


class TestStageTest(ScratchTest):
    def test_a_test_stage_that_selects_no_test_fails(self):
        empty = self.path("empty")
        os.makedirs(empty)
        one_test = self.path("one-test")
        os.makedirs(one_test)
        self.write("one-test/CTestTestfile.cmake",
                   'add_test(passes "/bin/true")\nset_tests_properties(passes PROPERTIES LABELS unit)\n')
        for folder, arguments, passes in ((one_test, ["-L", "unit"], True),
                                          (empty, [], False),
                                          (one_test, ["-L", "tsan"], False)):
            with self.subTest(folder=os.path.basename(folder), arguments=arguments):
                result = run("bash", "scripts/run-tests.sh", folder, *arguments)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                if not passes:
                    self.assertIn("No tests were found", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
