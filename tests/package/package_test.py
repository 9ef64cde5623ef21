"""The Debian package as a user's machine meets it: lint, what it places where, its
dependencies, and the installed tree started for real under Xvfb.

tests/package/check.sh builds the packages and runs this module with
  KORVI_SOURCE_DIR               the source folder
  KORVI_PACKAGE_DIR              the folder with the package of dist/
  KORVI_PACKAGE_WITH_BRIDGE_DIR  the folder with the same build packaged with a stand-in bridge:
                                 the package, and the korvi-bridge and its
                                 korvi-bridge.lintian-overrides that it was made with
"""
import configparser
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

SOURCE = os.environ.get("KORVI_SOURCE_DIR", "")
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from harness import Host, running, wait_until  # noqa: E402

APP_ID = "com.korvilog.desktop"
PROGRAM_DIR = "usr/lib/korvi-log"
OVERRIDES = "usr/share/lintian/overrides/korvi-log"
START_LINE = "[KorviBridge] 내장 브릿지 sidecar 기동됨 (ws://localhost:8765)"
EXIT_LINE = "[KorviBridge] 앱 종료 — 내장 브릿지 종료됨"


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"^project\(korvi_log VERSION ([0-9.]+) ", f.read(), re.M).group(1)


def package_path(folder_variable):
    return os.path.join(os.environ[folder_variable], f"korvi-log_{project_version()}_amd64.deb")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def unpack(package):
    root = tempfile.mkdtemp(prefix="korvi-package-root-")
    subprocess.run(["dpkg-deb", "-x", package, root], check=True)
    return root


def desktop_entry(root):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(os.path.join(root, "usr/share/applications", APP_ID + ".desktop"), encoding="utf-8")
    return entry["Desktop Entry"]


class PackageTest(unittest.TestCase):
    """The package of dist/, unpacked once; the lint and what goes in as supplied are also
    checked on the package of the same build with the stand-in bridge, which comes unstripped,
    with data after its ELF sections and with its own lintian overrides."""

    @classmethod
    def setUpClass(cls):
        cls.package = package_path("KORVI_PACKAGE_DIR")
        cls.root = unpack(cls.package)
        cls.with_bridge = package_path("KORVI_PACKAGE_WITH_BRIDGE_DIR")
        cls.with_bridge_root = unpack(cls.with_bridge)
        # (package, its unpacked root, the folder of the bridge program it was made with) of both.
        cls.both = ((cls.package, cls.root, os.path.join(SOURCE, "binaries")),
                    (cls.with_bridge, cls.with_bridge_root, os.environ["KORVI_PACKAGE_WITH_BRIDGE_DIR"]))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.with_bridge_root, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.package, name, check=True).stdout.strip()

    # -- lint -----------------------------------------------------------------------------
    def test_lintian_finds_no_error_and_no_warning_that_an_override_does_not_explain(self):
        for package, root, supplied in self.both:
            with self.subTest(package=package):
                # (With --show-overrides, this lintian fails on the tags that are overridden.)
                result = run("lintian", "--fail-on", "error,warning", package)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                # The package's overrides are the bridge's, when it came with some, and no others.
                overrides = os.path.join(root, OVERRIDES)
                supplied_overrides = os.path.join(supplied, "korvi-bridge.lintian-overrides")
                if not (os.path.exists(os.path.join(supplied, "korvi-bridge")) and os.path.exists(supplied_overrides)):
                    self.assertFalse(os.path.exists(os.path.dirname(overrides)), "the package has lintian overrides")
                    continue
                self.assertTrue(os.path.exists(overrides), "the bridge program's overrides are not in the package")
                self.assertEqual(read(overrides), read(supplied_overrides))
                # Each is kept with its reason, a comment right above it, and speaks only of the bridge.
                with open(overrides) as f:
                    lines = [line.strip() for line in f if line.strip()]
                for above, line in zip([""] + lines, lines):
                    if not line.startswith("#"):
                        self.assertTrue(above.startswith("#"), f"override without a reason: {line}")
                        self.assertTrue(line.endswith(f" [{PROGRAM_DIR}/korvi-bridge]"), line)

    def test_the_desktop_entry_and_the_appstream_metadata_validate(self):
        entry = os.path.join(self.root, "usr/share/applications", APP_ID + ".desktop")
        result = run("desktop-file-validate", entry)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        # The tree check also finds the launchable entry and the icons the metadata names.
        result = run("appstreamcli", "validate-tree", "--no-net", self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = run("appstreamcli", "validate", "--no-net",
                     os.path.join(self.root, "usr/share/metainfo", APP_ID + ".metainfo.xml"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    # -- what goes where -------------------------------------------------------------------
    def test_the_program_has_a_folder_of_its_own_and_a_relative_link_in_bin(self):
        self.assertEqual(os.readlink(os.path.join(self.root, "usr/bin/korvi-log")), "../lib/korvi-log/korvi-log")
        program = os.path.join(self.root, PROGRAM_DIR, "korvi-log")
        self.assertTrue(os.access(program, os.X_OK))

    def test_the_bridge_program_is_carried_as_supplied_byte_for_byte(self):
        # The package of dist/ carries one exactly when binaries/ holds one; the stand-in is a
        # bundle, which stripping would break.
        for package, root, supplied in self.both:
            with self.subTest(package=package):
                packaged = os.path.join(root, PROGRAM_DIR, "korvi-bridge")
                supplied = os.path.join(supplied, "korvi-bridge")
                self.assertEqual(os.path.exists(packaged), os.path.exists(supplied))
                if os.path.exists(supplied):
                    self.assertTrue(read(packaged) == read(supplied), f"{packaged} differs from {supplied}")
                    self.assertEqual(os.stat(packaged).st_mode & 0o7777, 0o755)
        self.assertIn("with debug_info, not stripped",
                      run("file", "-b", os.path.join(self.with_bridge_root, PROGRAM_DIR, "korvi-bridge")).stdout)

    def test_the_program_is_stripped_and_carries_no_test_hook(self):
        for _, root, _ in self.both:
            path = os.path.join(root, PROGRAM_DIR, "korvi-log")
            description = run("file", "-b", path, check=True).stdout
            self.assertIn("ELF", description, path)
            self.assertIn(", stripped", description, path)
        with open(os.path.join(self.root, PROGRAM_DIR, "korvi-log"), "rb") as f:
            program = f.read()
        # Texts that only a test build's or a development build's configuration and entry contain.
        for hook in (b"KORVI_E2E_START", b"KORVI_E2E_UPDATER_ENDPOINT", b"KORVI_E2E_SIGNAL_DURING_UPDATE",
                     b"[test] run event", b"KORVI_DEV_SERVER_URL"):
            self.assertFalse(hook in program, f"the program holds {hook.decode()}")

    def test_the_menu_entry_names_the_program_its_icons_and_the_window_class(self):
        entry = desktop_entry(self.root)
        self.assertEqual(entry["Name"], "Korvi Log")
        self.assertEqual(entry["Comment[ko]"], "커피 로스팅 기록 관리자")
        self.assertEqual(entry["Exec"], "korvi-log")
        self.assertEqual(entry["Terminal"], "false")
        # The window's class and Wayland application id (checked in the installed-tree run).
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertEqual(entry["Icon"], APP_ID)
        for size in ("32x32", "128x128", "256x256"):
            icon = os.path.join(self.root, "usr/share/icons/hicolor", size, "apps", APP_ID + ".png")
            self.assertEqual(run("identify", "-format", "%wx%h", icon, check=True).stdout, size)

    def test_removing_the_package_leaves_none_of_its_files(self):
        # dpkg removes every file it unpacked; only a maintainer script or a configuration
        # file could leave something behind, and the package has neither.
        members = run("sh", "-c", f"dpkg-deb --ctrl-tarfile '{self.package}' | tar -t", check=True).stdout.split()
        self.assertEqual(sorted(m for m in members if m not in ("./", ".")), ["./control", "./md5sums"])

    def test_the_documentation_is_where_debian_wants_it(self):
        doc = os.path.join(self.root, "usr/share/doc/korvi-log")
        self.assertEqual(sorted(os.listdir(doc)), ["changelog.gz", "copyright"])
        with open(os.path.join(doc, "copyright")) as f:
            self.assertTrue(f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/"))
        page = run("man", "-l", os.path.join(self.root, "usr/share/man/man1/korvi-log.1.gz"),
                   env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
        self.assertEqual(page.returncode, 0, page.stderr)
        for section in ("OPTIONS", "ENVIRONMENT", "FILES", "BRIDGE PROGRAM", "EXIT STATUS"):
            self.assertIn("\n" + section + "\n", page.stdout)

    def test_the_version_is_the_projects_everywhere(self):
        version = project_version()
        self.assertEqual(self.field("Version"), version)
        # The changelog and the AppStream release are written by hand: they must follow.
        with gzip.open(os.path.join(self.root, "usr/share/doc/korvi-log/changelog.gz"), "rt") as f:
            changelog = f.read()
        self.assertEqual(re.match(r"korvi-log \(([^)]+)\)", changelog).group(1), version)
        self.assertEqual(re.search(r"^ -- (.+?)  ", changelog, re.M).group(1), self.field("Maintainer"))
        metainfo = ElementTree.parse(os.path.join(self.root, "usr/share/metainfo", APP_ID + ".metainfo.xml"))
        self.assertEqual(metainfo.find("releases/release").get("version"), version)

    # -- dependencies ------------------------------------------------------------------------
    def test_the_dependencies_come_from_the_programs_libraries(self):
        depends = self.field("Depends")
        # dpkg-shlibdeps gives each library's package with the version its symbols need.
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsodium23", "libcurl4", "libbrotli1"):
            self.assertRegex(depends, rf"(^|, ){re.escape(library)}( \(>= [^)]+\))?(,|$)")

    def test_apt_resolves_every_dependency(self):
        result = run("apt-get", "install", "--simulate", self.package)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, rf"(?m)^Inst korvi-log \({re.escape(project_version())} ")

    def test_a_machine_without_any_package_gets_the_dependencies_from_the_archive(self):
        # An empty package database stands for a machine that has none of them yet.
        if "Candidate: (none)" in run("apt-cache", "policy", "libwebkit2gtk-4.1-0").stdout:
            self.skipTest("the package lists are missing (apt-get update)")
        with tempfile.NamedTemporaryFile() as empty:
            result = run("apt-get", "-o", f"Dir::State::status={empty.name}", "install", "--simulate",
                         "--no-install-recommends", self.package)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for package in ("korvi-log", "libwebkit2gtk-4.1-0", "libgtk-3-0"):
            self.assertRegex(result.stdout, rf"(?m)^Inst {re.escape(package)} ")


class InstalledTreeTest(unittest.TestCase):
    """The package with the stand-in bridge, unpacked into a temporary root and started through
    its link in bin/ from another folder. The stand-in reports whether the data after its ELF
    sections is intact."""

    def setUp(self):
        self.root = unpack(package_path("KORVI_PACKAGE_WITH_BRIDGE_DIR"))
        self.scratch = tempfile.mkdtemp(prefix="korvi-package-run-")
        self.report_file = os.path.join(self.scratch, "bridge-report")
        self.elsewhere = os.path.join(self.scratch, "elsewhere")
        os.makedirs(self.elsewhere)

    def tearDown(self):
        report = self.bridge_report()
        if report and running(report["pid"]):
            os.kill(report["pid"], 9)
        shutil.rmtree(self.scratch, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def bridge_report(self):
        if not os.path.exists(self.report_file):
            return None
        with open(self.report_file) as f:
            return json.load(f)

    def shows_the_page(self, host):
        """Whether the window shows the stand-in page: its background and its card, in the
        light or the dark scheme. Before its first paint the web view is one plain colour."""
        _, _, pixels = host.window_pixels()
        for background, card in ((0xf4efe9, 0xfffaf5), (0x1d1612, 0x2a201a)):
            if pixels.count(background) > len(pixels) * 0.3 and pixels.count(card) > len(pixels) * 0.05:
                return True
        return False

    def test_started_through_its_link_the_host_loads_its_page_and_runs_the_bridge_beside_it(self):
        link = os.path.join(self.root, "usr/bin/korvi-log")
        program_dir = os.path.join(self.root, PROGRAM_DIR)
        with Host(exe=link, cwd=self.elsewhere, env={"KORVI_BUNDLE_REPORT": self.report_file}) as host:
            # The bridge beside the real program file, not beside the link, with its payload whole.
            host.wait_line("^" + re.escape(START_LINE) + "$")
            self.assertTrue(wait_until(lambda: self.bridge_report() is not None), "the bridge never reported")
            bridge = self.bridge_report()
            self.assertRegex(bridge["payload"], r"^intact [1-9][0-9]*$")
            self.assertEqual(bridge["ppid"], host.proc.pid)
            self.assertEqual(os.path.realpath(f"/proc/{bridge['pid']}/exe"),
                             os.path.realpath(os.path.join(program_dir, "korvi-bridge")))
            self.assertEqual(os.path.realpath(f"/proc/{host.proc.pid}/exe"),
                             os.path.realpath(os.path.join(program_dir, "korvi-log")))

            # The first load of the embedded page: its script has asked the host for the backup
            # folder (which the host makes), and the window shows the page.
            backups = os.path.join(host.home, ".local/share/KorviLog/backups")
            self.assertTrue(wait_until(lambda: os.path.isdir(backups)), "the page never called the host")
            self.assertTrue(wait_until(lambda: self.shows_the_page(host)), "the window never showed the page")

            # The desktop matches the window to the entry: on X11 by its class, on Wayland by
            # the application id, which GTK takes from the program name (the class's first part).
            entry = desktop_entry(self.root)
            instance, window_class = host.window_class()
            self.assertEqual(window_class, entry["StartupWMClass"])
            self.assertEqual(instance, APP_ID)

            # Its icon is the application's.
            icons = host.window_icons()
            self.assertEqual([(w, h) for w, h, _ in icons], [(32, 32)])
            icon_file = os.path.join(self.root, "usr/share/icons/hicolor/32x32/apps", entry["Icon"] + ".png")
            rgba = subprocess.run(["convert", icon_file, "-depth", "8", "rgba:-"], capture_output=True,
                                  check=True).stdout
            expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                        for i in range(0, len(rgba), 4)]
            self.assertEqual(icons[0][2], expected)

            host.close_window()
            self.assertEqual(host.wait_exit(30), 0)
            self.assertTrue(wait_until(lambda: not running(bridge["pid"]), 10), "the bridge outlived the host")
            self.assertEqual(host.stdout_text().splitlines().count(EXIT_LINE), 1)


if __name__ == "__main__":
    unittest.main()
