"""ensure_ppsspp, download_launcher_update and apply_launcher_update end to end, against a
local download page and release server, with fake installers that record being started."""
import hashlib
import json
import os
import shutil
import signal
import stat
import sys
import tempfile
import time
import unittest

from descendants import end_and_wait_for_all_it_started
from feedtest import clean_environment, result, start_driver
from flushes import published, traced
from qvdriver import killed_past_file_size
from namespaces import SKIP_REASON, driver_in_namespace
from release_server import ReleaseServer, make_test_ca

DRIVER = sys.argv.pop(1)
MANIFEST = "/installer/latest.json"
BAD_MANIFEST = "The Quorvale's release information couldn't be read: "
UNREACHABLE = "Couldn't reach the Quorvale download server: "
NOT_PUBLISHED = "The Quorvale hasn't published an installer to update to."

# A Windows program's first bytes. Were it ever handed to a shell, the lines after the first
# would leave a mark beside it: no program the system cannot run may be run as a script.
WINDOWS_PROGRAM = b"""MZ\x90\x00
touch "$(dirname "$0")/ran-as-shell-script"
"""
# An installer that runs directly: records its start and its arguments beside itself.
SCRIPT_INSTALLER = b"""#!/bin/sh
dir=$(dirname "$0")
{ echo "$#"; for a in "$@"; do echo "$a"; done; } > "$dir/started.tmp"
mv "$dir/started.tmp" "$dir/started.$(basename "$0")"
"""
# The same commands served as plain text (no "#!" line): the system cannot run it.
TEXT_INSTALLER = SCRIPT_INSTALLER[len(b"#!/bin/sh\n"):] + b'touch "$dir/ran-as-shell-script"\n'

# Records the program it was asked to run and that program's arguments beside the program.
LOADER = b"""#!/bin/sh
{ echo "$#"; for a in "$@"; do echo "$a"; done; } > "$(dirname "$1")/loaded.tmp"
mv "$(dirname "$1")/loaded.tmp" "$(dirname "$1")/loaded"
"""


def with_windows_loader(folder):
    """A driver command for a namespace where files that begin with "MZ" run through LOADER,
    the way a Windows compatibility layer registers itself; None without namespaces."""
    loader = os.path.join(folder, "loader")
    with open(loader, "wb") as f:
        f.write(LOADER)
    os.chmod(loader, 0o755)
    return driver_in_namespace(folder, DRIVER, (
        "mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc\n"
        f"echo ':qv-windows:M::MZ::{loader}:' > /proc/sys/fs/binfmt_misc/register"))


def put_installer(path, mode=0o755, body=SCRIPT_INSTALLER):
    """An installer written at `path` with file mode `mode`."""
    with open(path, "wb") as f:
        f.write(body)
    os.chmod(path, mode)


def wait_for(path, timeout=10):
    deadline = time.time() + timeout
    while not os.path.exists(path):
        if time.time() > deadline:
            return None
        time.sleep(0.02)
    with open(path) as f:
        return f.read().split("\n")[:-1]


class Tls:
    """One test certificate authority for the whole file."""
    folder = None

    @classmethod
    def files(cls):
        if cls.folder is None:
            cls.folder = tempfile.mkdtemp(prefix="qv-tls-")
            cls.ca, cls.cert, cls.key = make_test_ca(cls.folder)
        return cls.ca, cls.cert, cls.key


class EnsurePpssppTest(unittest.TestCase):
    def setUp(self):
        ca, cert, key = Tls.files()
        self.site = ReleaseServer(tls=(cert, key)).start()
        self.addCleanup(self.site.stop)
        self.page = self.site.url + "/download/"
        self.env = clean_environment(PATH="/usr/bin:/bin")
        self.options = ["--emulator-download-page", self.page, "--ca-bundle", ca]

    def driver(self, exe=DRIVER):
        return start_driver(self, exe, self.options, env=dict(self.env))

    def link_page(self, href):
        self.site.route("/download/", f'<a href="{href}">Download for Windows</a>')

    def installer_path(self, d):
        return os.path.join(d.data_dir, "downloads", "PPSSPPSetup.exe")

    def test_installed_emulator_needs_nothing(self):
        programs = tempfile.mkdtemp(prefix="qv-programs-")
        self.addCleanup(shutil.rmtree, programs, True)
        exe = os.path.join(programs, "PPSSPP", "PPSSPPWindows64.exe")
        os.makedirs(os.path.dirname(exe))
        with open(exe, "wb") as f:
            f.write(b"MZ")
        self.env["ProgramFiles"] = programs
        reply = self.driver().call("ensure_ppsspp")
        self.assertEqual(reply["ok"], {"alreadyInstalled": True, "executable": exe,
                                       "installerLaunched": None})
        self.assertEqual(self.site.requests, [])

    def test_installer_is_fetched_checked_and_started(self):
        folder = tempfile.mkdtemp(prefix="qv-loader-")
        self.addCleanup(shutil.rmtree, folder, True)
        command = with_windows_loader(folder)
        if command is None:
            self.skipTest(SKIP_REASON + " (or lack their own binfmt_misc)")
        self.link_page(self.site.url + "/files/v1.18/PPSSPPSetup.exe")
        self.site.route("/files/v1.18/PPSSPPSetup.exe", WINDOWS_PROGRAM)
        d = self.driver(command)
        ok, value = result(d, "ensure_ppsspp")
        self.assertTrue(ok, value)
        path = self.installer_path(d)
        self.assertEqual(value, {"alreadyInstalled": False, "executable": None,
                                 "installerLaunched": path})
        # Started as a program, with no arguments of its own.
        self.assertEqual(wait_for(os.path.join(os.path.dirname(path), "loaded")), ["1", path])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), WINDOWS_PROGRAM)
        self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(path),
                                                     "ran-as-shell-script")))

    def test_installer_this_system_cannot_run(self):
        self.link_page(self.site.url + "/PPSSPPSetup.exe")
        self.site.route("/PPSSPPSetup.exe", WINDOWS_PROGRAM)
        d = self.driver()
        self.assertEqual(result(d, "ensure_ppsspp"),
                         (False, "Downloaded PPSSPP but couldn't start the installer: "
                                 "Exec format error (os error 8)"))
        path = self.installer_path(d)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), WINDOWS_PROGRAM)
        self.assertEqual(result(d, "lobby_is_connected"), (True, False))
        end_and_wait_for_all_it_started(d.close)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(path),
                                                     "ran-as-shell-script")))

    def test_page_without_a_usable_link(self):
        d = self.driver()
        cases = [
            ("<p>Nothing for Windows today</p>", BAD_MANIFEST + "no Windows installer link on 127.0.0.1"),
            ('<a href="/files/PPSSPPSetup.exe">relative</a>', BAD_MANIFEST + "malformed installer link"),
            ('<a href="https://downloads.example/PPSSPPSetup.exe">mirror</a>',
             BAD_MANIFEST + "malformed installer link"),
            (f'<a href="{self.site.url.replace("https", "http")}/PPSSPPSetup.exe">plain</a>',
             BAD_MANIFEST + "malformed installer link"),
        ]
        for page, text in cases:
            self.site.route("/download/", page)
            self.assertEqual(result(d, "ensure_ppsspp"), (False, text))
        self.assertEqual({r.path for r in self.site.requests}, {"/download/"})
        self.assertFalse(os.path.exists(self.installer_path(d)))

    def test_download_that_is_no_windows_program(self):
        link = self.site.url + "/files/PPSSPPSetup.exe"
        self.link_page(link)
        self.site.route("/files/PPSSPPSetup.exe", b"<html>Moved</html>")
        d = self.driver()
        self.assertEqual(result(d, "ensure_ppsspp"), (False, UNREACHABLE + "the download from " +
                                                      link + " wasn't a Windows program (18 bytes)"))
        self.site.route("/files/PPSSPPSetup.exe", b"M")
        self.assertEqual(result(d, "ensure_ppsspp"), (False, UNREACHABLE + "the download from " +
                                                      link + " wasn't a Windows program (1 bytes)"))
        self.assertFalse(os.path.exists(self.installer_path(d)))

    def test_page_or_installer_unreachable(self):
        d = self.driver()
        ok, text = result(d, "ensure_ppsspp")
        self.assertEqual((ok, text), (False, UNREACHABLE + "HTTP status client error (404 Not "
                                             "Found) for url (" + self.page + ")"))
        self.link_page(self.site.url + "/missing/PPSSPPSetup.exe")
        ok, text = result(d, "ensure_ppsspp")
        self.assertEqual((ok, text), (False, UNREACHABLE + "HTTP status client error (404 Not "
                                             "Found) for url (" + self.site.url +
                                      "/missing/PPSSPPSetup.exe)"))

    def test_earlier_copy_held_open_is_not_in_the_way(self):
        self.link_page(self.site.url + "/PPSSPPSetup.exe")
        self.site.route("/PPSSPPSetup.exe", WINDOWS_PROGRAM)
        d = self.driver()
        path = self.installer_path(d)
        os.makedirs(os.path.dirname(path))
        # An earlier copy held open for writing by another process: the new one takes its name
        # whole (and fails only as a Windows program does here), and the other process keeps
        # the file it had.
        with open(path, "w+b") as busy:
            busy.write(b"MZ earlier")
            busy.flush()
            ok, text = result(d, "ensure_ppsspp")
            busy.seek(0)
            self.assertEqual(busy.read(), b"MZ earlier")
        self.assertEqual((ok, text), (False, "Downloaded PPSSPP but couldn't start the "
                                             "installer: Exec format error (os error 8)"))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), WINDOWS_PROGRAM)


class LauncherUpdateTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer().start()
        self.addCleanup(self.server.stop)
        self.d = start_driver(self, DRIVER, ["--release-server", self.server.url])
        self.downloads = os.path.join(self.d.data_dir, "downloads")

    def publish(self, installer, body=SCRIPT_INSTALLER, path="/setup_0.14.exe"):
        self.server.route(path, body)
        self.server.route(MANIFEST, json.dumps({
            "patch": {"version": "1", "url": "u", "zip_md5": "z", "patched_iso_md5": "p"},
            "installer": installer}))

    def test_nothing_usable_is_published(self):
        url = self.server.url + "/setup_0.14.exe"
        for entry in [None, {"version": "0.14", "url": "https://...x/s.exe", "md5": "ab"},
                      {"version": "0.14", "url": url}, {"version": "0.14", "url": url, "md5": ""}]:
            self.publish(entry)
            self.assertEqual(result(self.d, "download_launcher_update"), (False, NOT_PUBLISHED))
        self.server.route(MANIFEST, json.dumps({"patch": {"version": "1", "url": "u",
                                                          "zip_md5": "z", "patched_iso_md5": "p"}}))
        self.assertEqual(result(self.d, "download_launcher_update"), (False, NOT_PUBLISHED))
        self.assertEqual(self.server.requests_to("/setup_0.14.exe"), [])

    def test_not_newer_than_this_launcher(self):
        url = self.server.url + "/setup_0.14.exe"
        for version in ["0.13.1", "0.13.0", "v0.13.1"]:
            self.publish({"version": version, "url": url, "md5": "ab"})
            self.assertEqual(result(self.d, "download_launcher_update"),
                             (False, f"You're already on 0.13.1; the published version is {version}."))

    def test_download_is_proved_and_named_from_its_address(self):
        digest = hashlib.md5(SCRIPT_INSTALLER).hexdigest().upper()
        cases = [("/setup_0.14.exe", "setup_0.14.exe"),
                 ("/setup.exe?v=2", "QuorvaleNetplay_setup.exe"),
                 ("/SETUP.EXE", "QuorvaleNetplay_setup.exe")]
        for path, name in cases:
            self.publish({"version": "v0.14", "url": self.server.url + path, "md5": digest},
                         path=path.split("?")[0])
            ok, value = result(self.d, "download_launcher_update")
            self.assertEqual((ok, value), (True, os.path.join(self.downloads, name)))
            with open(value, "rb") as f:
                self.assertEqual(f.read(), SCRIPT_INSTALLER)

    def test_digest_mismatch_writes_nothing(self):
        self.publish({"version": "0.14", "url": self.server.url + "/setup_0.14.exe",
                      "md5": "0" * 32})
        ok, text = result(self.d, "download_launcher_update")
        self.assertFalse(ok)
        self.assertEqual(text, "The download didn't arrive intact (expected %s, got %s). This is "
                         "usually a network problem \u2014 trying again normally fixes it."
                         % ("0" * 32, hashlib.md5(SCRIPT_INSTALLER).hexdigest()))
        self.assertFalse(os.path.exists(os.path.join(self.downloads, "setup_0.14.exe")))

    def test_killed_mid_write_keeps_the_earlier_download(self):
        """A kill while the installer is written leaves the earlier download of that name as
        it was, never a half program with its run bit; the next run replaces it whole and
        flushes it before it answers."""
        body = SCRIPT_INSTALLER + b"#" * 1000000 + b"\n"
        os.makedirs(self.downloads)
        path = os.path.join(self.downloads, "setup_0.14.exe")
        put_installer(path)
        self.publish({"version": "0.14", "url": self.server.url + "/setup_0.14.exe",
                      "md5": hashlib.md5(body).hexdigest()}, body=body)
        exe, options = killed_past_file_size(DRIVER, ["--release-server", self.server.url],
                                             500000)
        killed = start_driver(self, exe, options, env=self.d.env)
        killed.send("download_launcher_update")
        self.assertEqual(killed.proc.wait(60), -signal.SIGXFSZ)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), SCRIPT_INSTALLER)

        hour_ago = time.time() - 3600
        for name in os.listdir(self.downloads):
            os.utime(os.path.join(self.downloads, name), (hour_ago, hour_ago))
        trace = os.path.join(self.d.root, "trace")
        exe, options = traced(DRIVER, ["--release-server", self.server.url], trace)
        d = start_driver(self, exe, options, env=self.d.env)
        self.assertEqual(result(d, "download_launcher_update"), (True, path))
        self.assertEqual(d.close(), 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), body)
        self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR)
        self.assertEqual(os.listdir(self.downloads), ["setup_0.14.exe"])
        # On the disk before the reply: flushed under its private name, then its folder.
        self.assertTrue(published(trace, path))

    def test_https_installer_without_digest(self):
        ca, cert, key = Tls.files()
        site = ReleaseServer(tls=(cert, key)).start()
        self.addCleanup(site.stop)
        site.route("/setup_0.15.exe", SCRIPT_INSTALLER)
        d = start_driver(self, DRIVER, ["--release-server", site.url, "--ca-bundle", ca])
        for md5 in [None, ""]:
            entry = {"version": "0.15", "url": site.url + "/setup_0.15.exe"}
            if md5 is not None:
                entry["md5"] = md5
            site.route(MANIFEST, json.dumps({"patch": {"version": "1", "url": "u", "zip_md5": "z",
                                                       "patched_iso_md5": "p"},
                                             "installer": entry}))
            ok, value = result(d, "download_launcher_update")
            self.assertEqual((ok, value), (True, os.path.join(d.data_dir, "downloads",
                                                              "setup_0.15.exe")))

    def test_apply_starts_the_installer_and_ends_the_launcher(self):
        self.publish({"version": "0.14", "url": self.server.url + "/setup_0.14.exe",
                      "md5": hashlib.md5(SCRIPT_INSTALLER).hexdigest()})
        ok, path = result(self.d, "download_launcher_update")
        self.assertTrue(ok, path)
        self.assertEqual(result(self.d, "apply_launcher_update", {"installer": path}), (True, None))
        self.assertEqual(self.d.proc.wait(30), 0)
        self.assertEqual(wait_for(os.path.join(self.downloads, "started.setup_0.14.exe")),
                         ["2", "/P", "/R"])

    def test_apply_takes_any_regular_file_in_downloads(self):
        os.makedirs(self.downloads)
        path = os.path.join(self.downloads, "PPSSPPSetup.exe")
        put_installer(path)
        # Reached through ".." that stays inside, and through a link to the folder.
        indirect = os.path.join(self.downloads, "..", "downloads", "PPSSPPSetup.exe")
        self.assertEqual(result(self.d, "apply_launcher_update", {"installer": indirect}),
                         (True, None))
        self.assertEqual(self.d.proc.wait(30), 0)
        self.assertEqual(wait_for(os.path.join(self.downloads, "started.PPSSPPSetup.exe")),
                         ["2", "/P", "/R"])

    def test_apply_refuses_anything_else(self):
        os.makedirs(os.path.join(self.downloads, "folder.exe"))
        outside = os.path.join(self.d.root, "outside.exe")
        put_installer(outside)
        os.symlink(outside, os.path.join(self.downloads, "link.exe"))
        os.symlink(self.d.root, os.path.join(self.downloads, "up"))
        for installer in [outside, os.path.join(self.downloads, "folder.exe"),
                          os.path.join(self.downloads, "missing.exe"),
                          os.path.join(self.downloads, "..", "..", "..", "outside.exe"),
                          os.path.join(self.downloads, "link.exe"),
                          os.path.join(self.downloads, "up", "outside.exe"),
                          self.downloads, "", "relative.exe"]:
            self.assertEqual(result(self.d, "apply_launcher_update", {"installer": installer}),
                             (False, f"That isn't a downloaded update: {installer}. "
                                     "Try the update again."))
        self.assertFalse(os.path.exists(os.path.join(self.d.root, "started.outside.exe")))
        # The launcher is still running.
        self.assertEqual(result(self.d, "apply_launcher_update", {}),
                         (False, "invalid args `installer` for command `apply_launcher_update`: "
                                 "command apply_launcher_update missing required key installer"))

    def test_apply_reports_an_installer_that_cannot_start(self):
        os.makedirs(self.downloads)
        cases = [("setup.exe", 0o644, SCRIPT_INSTALLER, "Permission denied (os error 13)"),
                 ("text.exe", 0o755, TEXT_INSTALLER, "Exec format error (os error 8)"),
                 ("windows.exe", 0o755, WINDOWS_PROGRAM, "Exec format error (os error 8)")]
        for name, mode, body, reason in cases:
            path = os.path.join(self.downloads, name)
            put_installer(path, mode, body)
            self.assertEqual(result(self.d, "apply_launcher_update", {"installer": path}),
                             (False, "Downloaded the update but couldn't start it: " + reason))
            self.assertIsNone(self.d.proc.poll())
        end_and_wait_for_all_it_started(self.d.close)
        self.assertEqual(sorted(os.listdir(self.downloads)), ["setup.exe", "text.exe",
                                                              "windows.exe"])

if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        if Tls.folder:
            shutil.rmtree(Tls.folder, True)
