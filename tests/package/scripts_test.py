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


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


class ScratchTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="korvi-scripts-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.scratch, *names)

    def write(self, name, text):
        return write(self.path(name), text)


class PackageRefusalTest(unittest.TestCase):
    """package.sh refuses each case at its configure step; the cases run side by side, each
    with a build folder and an output folder of its own."""

    # name: (files written into the case's folder, CMake arguments, with {folder} filled in)
    CASES = {
        "development build": ({}, ["-DKORVI_DEV_SERVER=ON"]),
        "override of the host's program": (
            {"korvi-bridge": "#!/bin/sh\nexec cat\n",
             "korvi-bridge.lintian-overrides": "# The host's own program is not the bridge's.\n"
                                               "hardening-no-pie [usr/lib/korvi-log/korvi-log]\n"},
            ["-DKORVI_BRIDGE_PROGRAM={folder}/korvi-bridge"]),
    }

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="korvi-scripts-test-")
        runs = {}
        for name, (files, arguments) in cls.CASES.items():
            folder = os.path.join(cls.scratch, name.replace(" ", "-").replace("'", ""))
            os.makedirs(folder)
            for file, text in files.items():
                os.chmod(write(os.path.join(folder, file), text), 0o755)
            runs[name] = (folder, subprocess.Popen(
                ["bash", "scripts/package.sh", "--build-dir", f"{folder}/build", "--output", f"{folder}/out", "--"] +
                [argument.format(folder=folder) for argument in arguments],
                cwd=SOURCE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
        cls.results = {}
        for name, (folder, process) in runs.items():
            _, stderr = process.communicate(timeout=300)
            cls.results[name] = (folder, process.returncode, stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def refused(self, name):
        """The case's stderr, once it is checked that the script failed and wrote no package."""
        folder, returncode, stderr = self.results[name]
        self.assertNotEqual(returncode, 0, stderr)
        self.assertFalse(os.path.exists(f"{folder}/out"), "the script made the output folder")
        self.assertFalse(os.path.exists(f"{folder}/build/CPackConfig.cmake"), "the build has CPack's configuration")
        self.assertFalse(os.path.exists(f"{folder}/build/korvi-log"), "the refused build was built")
        return folder, stderr

    def test_a_development_build_is_refused_in_one_line_and_has_nothing_to_install(self):
        folder, stderr = self.refused("development build")
        self.assertEqual(stderr.splitlines(),
                         ["package: refused: KORVI_DEV_SERVER is on, and a development build is never packaged"])
        # The configured build has no install rules: installing it places nothing.
        installed = run("cmake", "--install", f"{folder}/build", "--prefix", "/usr",
                        env=dict(os.environ, DESTDIR=f"{folder}/root"))
        self.assertEqual(installed.returncode, 0, installed.stderr)
        self.assertFalse(os.path.exists(f"{folder}/root"), "a development build installed files")

    def test_the_package_build_stops_at_a_bad_override_with_the_line(self):
        _, stderr = self.refused("override of the host's program")
        self.assertIn("korvi-bridge.lintian-overrides: line 2 is no override of the bridge program",
                      " ".join(stderr.split()))
        self.assertIn("\n   hardening-no-pie [usr/lib/korvi-log/korvi-log]\n", stderr)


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
