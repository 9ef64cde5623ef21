"""The configure-time checks of KORVI_UPDATER_ENDPOINT and KORVI_UPDATER_PUBKEY."""
import base64
import os
import shutil
import subprocess
import tempfile
import unittest

CMAKE = os.environ.get("KORVI_CMAKE", "cmake")
SOURCE = os.environ.get("KORVI_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_updater_settings.cmake")
ENDPOINT = "https://backend.korvilog.invalid/storage/v1/object/public/downloads/latest.json"


def b64(data):
    return base64.b64encode(data).decode()


def key_file(comment=b"untrusted comment: minisign public key 0123456789ABCDEF", algorithm=b"Ed", size=42):
    key = algorithm + bytes(range(size - len(algorithm)))
    return b64(comment + b"\n" + b64(key).encode() + b"\n")


def fresh_key():
    """The Base64 text of a public key file that minisign itself just made."""
    folder = tempfile.mkdtemp(prefix="korvi-key-")
    try:
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", f"{folder}/k.pub", "-s", f"{folder}/k.sec"],
                       check=True, capture_output=True)
        with open(f"{folder}/k.pub", "rb") as f:
            return b64(f.read())
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def check(endpoint, pubkey):
    return subprocess.run([CMAKE, f"-DENDPOINT={endpoint}", f"-DPUBKEY={pubkey}", "-P", CHECK],
                          capture_output=True, text=True, timeout=60)


def one_line(text):
    return " ".join(text.split())


class UpdaterSettingsTest(unittest.TestCase):
    def test_the_shipped_key_a_fresh_key_and_https_addresses_pass(self):
        with open(os.path.join(SOURCE, "keys", "korvi-update.pub.b64")) as f:
            shipped = f.read().strip()
        for endpoint, pubkey in ((ENDPOINT, shipped), ("https://127.0.0.1:1/latest.json", fresh_key()),
                                 ("HTTPS://backend.korvilog.invalid/latest.json", key_file())):
            with self.subTest(endpoint=endpoint):
                r = check(endpoint, pubkey)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_an_address_that_is_not_https_is_refused_with_the_setting_named(self):
        for endpoint in ("http://backend.korvilog.invalid/latest.json", "", "https://", "ftp://host/latest.json",
                         "backend.korvilog.invalid/latest.json", 'https://host/"latest".json'):
            with self.subTest(endpoint=endpoint):
                r = check(endpoint, key_file())
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(f'KORVI_UPDATER_ENDPOINT must be an https:// address of the update manifest; the updater '
                              f'refuses any other. It is "{endpoint}".', one_line(r.stderr))

    def test_a_key_that_is_not_a_minisign_public_key_is_refused_with_the_setting_named(self):
        with open(os.path.join(SOURCE, "keys", "korvi-update.pub"), "rb") as f:
            pub_file = f.read()
        key_line = pub_file.splitlines()[1].decode()
        cases = (
            ("", "it is not Base64 text"),
            (pub_file.decode().strip().replace("\n", ""), "it is not Base64 text"),  # the file, not its Base64
            (key_file()[:-1], "it is not Base64 text"),  # padding cut off
            (key_line, 'its text does not start with an "untrusted comment:" line'),  # the key line alone
            (b64(b"untrusted comment: no key line"), "it has no key line after its comment line"),
            (key_file(comment=b"trusted comment: x"), 'its text does not start with an "untrusted comment:" line'),
            (key_file(size=41), "its second line is not the Base64 text of a 42-byte key"),
            (key_file(size=43), "its second line is not the Base64 text of a 42-byte key"),
            (b64(b"untrusted comment: x\nRWQ not base64\n"), "its second line is not the Base64 text of a 42-byte key"),
            (key_file(algorithm=b"ED"), 'its key is not an Ed25519 key (the line does not start with "Ed")'),
        )
        for pubkey, why in cases:
            with self.subTest(why=why, pubkey=pubkey[:24]):
                r = check(ENDPOINT, pubkey)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(f"KORVI_UPDATER_PUBKEY is not a minisign public key: {why}.", one_line(r.stderr))

    def test_configuring_the_project_refuses_each_setting(self):
        cases = (("-DKORVI_UPDATER_ENDPOINT=http://backend.korvilog.invalid/latest.json",
                  "KORVI_UPDATER_ENDPOINT must be an https:// address"),
                 ("-DKORVI_UPDATER_PUBKEY=" + b64(b"untrusted comment: x\n"), "KORVI_UPDATER_PUBKEY is not a minisign"))
        for setting, text in cases:
            with self.subTest(setting=setting):
                build = tempfile.mkdtemp(prefix="korvi-configure-")
                try:
                    generator = os.environ.get("KORVI_CMAKE_GENERATOR")
                    r = subprocess.run([CMAKE, "-S", SOURCE, "-B", build, setting, "-DKORVI_BUILD_TESTS=OFF",
                                        "-DKORVI_BUILD_BENCH=OFF"] + (["-G", generator] if generator else []),
                                       capture_output=True, text=True, timeout=120)
                finally:
                    shutil.rmtree(build, ignore_errors=True)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(text, one_line(r.stderr))


if __name__ == "__main__":
    unittest.main()
