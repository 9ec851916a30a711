"""The update check, the save-reset record and the statistics fetch, end to end: the real
commands through the driver against a local release server."""
import json
import os
import re
import sys
import unittest

from feedtest import result, start_driver
from release_server import ReleaseServer, refused_url

DRIVER = sys.argv.pop(1)
MANIFEST = "/installer/latest.json"
STATS = "/installer/stats.json"


def manifest(version="1.4", channel=None, require=False, installer=None, **patch_extra):
    patch = {"version": version, "url": "https://x.example/p.zip", "zip_md5": "z",
             "patched_iso_md5": "0123abcd"}
    if channel is not None:
        patch["channel"] = channel
    patch["require_save_reset"] = require
    patch.update(patch_extra)
    doc = {"patch": patch}
    if installer is not None:
        doc["installer"] = installer
    return json.dumps(doc)


def write_state(driver, **fields):
    os.makedirs(driver.data_dir, exist_ok=True)
    with open(os.path.join(driver.data_dir, "state.json"), "w") as f:
        json.dump(fields, f)


def read_state(driver):
    return json.loads(state_text(driver))


def state_text(driver):
    with open(os.path.join(driver.data_dir, "state.json")) as f:
        return f.read()


class UpdateCheckTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer().start()
        self.addCleanup(self.server.stop)

    def driver(self):
        d = start_driver(self, DRIVER, ["--release-server", self.server.url])
        return d

    def test_reply_holds_thirteen_keys_in_order(self):
        self.server.route(MANIFEST, manifest(channel="beta", notes_url=None,
                                             patch_notes=["Faster maps", "New jobs"]))
        d = self.driver()
        write_state(d, patchVersion="1.4")
        ok, info = result(d, "check_for_update")
        self.assertTrue(ok, info)
        self.assertEqual(list(info), [
            "latestVersion", "latestLabel", "installedVersion", "updateAvailable",
            "patchedIsoMd5", "installerAvailable", "launcherUpdateAvailable",
            "launcherLatestVersion", "launcherCurrentVersion", "saveResetPending",
            "saveResetRequired", "patchNotes", "patchNotesUrl"])
        self.assertEqual(info, {
            "latestVersion": "1.4", "latestLabel": "1.4 Beta", "installedVersion": "1.4",
            "updateAvailable": True, "patchedIsoMd5": "0123abcd", "installerAvailable": False,
            "launcherUpdateAvailable": False, "launcherLatestVersion": None,
            "launcherCurrentVersion": "0.13.1", "saveResetPending": False,
            "saveResetRequired": False, "patchNotes": ["Faster maps", "New jobs"],
            "patchNotesUrl": None})

    def test_installed_patch_is_compared_by_label(self):
        self.server.route(MANIFEST, manifest(version="1.4", channel="beta"))
        d = self.driver()
        for stored, available in [(None, True), ("1.4 Beta", False), ("1.4 beta", True),
                                  ("1.4", True), ("", True)]:
            write_state(d, patchVersion=stored)
            ok, info = result(d, "check_for_update")
            self.assertTrue(ok, info)
            self.assertEqual(info["installedVersion"], stored)
            self.assertEqual(info["updateAvailable"], available, stored)

    def test_save_reset_pending_compares_the_version(self):
        d = self.driver()
        cases = [  # (require, saveResetFor, pending)
            (False, None, False), (False, "0.9", False),
            (True, None, True), (True, "1.4", False), (True, "1.4 Beta", True),
            (True, "1.3", True)]
        for require, reset_for, pending in cases:
            self.server.route(MANIFEST, manifest(channel="beta", require=require))
            write_state(d, saveResetFor=reset_for)
            ok, info = result(d, "check_for_update")
            self.assertTrue(ok, info)
            self.assertEqual(info["saveResetRequired"], require)
            self.assertEqual(info["saveResetPending"], pending, (require, reset_for))

    def test_launcher_installer_counts_only_when_usable(self):
        d = self.driver()
        cases = [  # (installer entry, available, update available, latest)
            (None, False, False, None),
            ({"version": "9.0", "url": "https://...x/setup.exe"}, False, False, None),
            ({"version": "9.0", "url": "http://dl.example/setup.exe"}, False, False, None),
            ({"version": "9.0", "url": "http://dl.example/s.exe", "md5": ""}, False, False, None),
            ({"version": "9.0", "url": "http://dl.example/s.exe", "md5": "ab"}, True, True, "9.0"),
            ({"version": "0.13.1", "url": "https://dl.example/s.exe"}, True, False, "0.13.1"),
            ({"version": "v0.14", "url": " https://dl.example/s.exe "}, True, True, "v0.14"),
            ({"version": "0.13.0", "url": "https://dl.example/s.exe"}, True, False, "0.13.0"),
        ]
        for entry, available, newer, latest in cases:
            self.server.route(MANIFEST, manifest(installer=entry))
            ok, info = result(d, "check_for_update")
            self.assertTrue(ok, info)
            self.assertEqual((info["installerAvailable"], info["launcherUpdateAvailable"],
                              info["launcherLatestVersion"]), (available, newer, latest), entry)

    def test_record_save_reset_only_for_the_installed_patch(self):
        self.server.route(MANIFEST, manifest(version="1.4", channel="beta", require=False))
        d = self.driver()
        # Nothing installed: false, and no settings file appears.
        ok, value = result(d, "record_save_reset_if_current")
        self.assertEqual((ok, value), (True, False))
        self.assertFalse(os.path.exists(os.path.join(d.data_dir, "state.json")))
        # Another patch installed: false, file untouched.
        write_state(d, patchVersion="1.3", nickname="Ramza")
        before = state_text(d)
        self.assertEqual(result(d, "record_save_reset_if_current"), (True, False))
        self.assertEqual(state_text(d), before)
        # The published one installed: the version (not the label) is recorded, even though
        # no reset is required, and the rest of the record stays.
        write_state(d, patchVersion="1.4 Beta", nickname="Ramza", saveResetFor="1.2")
        self.assertEqual(result(d, "record_save_reset_if_current"), (True, True))
        state = read_state(d)
        self.assertEqual(state["saveResetFor"], "1.4")
        self.assertEqual(state["nickname"], "Ramza")
        self.assertEqual(state["patchVersion"], "1.4 Beta")
        self.assertEqual(len(state), 13)

    def test_record_save_reset_reports_a_failed_write(self):
        self.server.route(MANIFEST, manifest())
        d = self.driver()
        write_state(d, patchVersion="1.4")
        os.makedirs(os.path.join(d.data_dir, "state.json.lock"))  # the lock file's name is taken
        ok, text = result(d, "record_save_reset_if_current")
        self.assertFalse(ok)
        self.assertRegex(text, r"^Could not save settings: .+ \(os error \d+\)$")

    def test_unreachable_server_fails_both_and_writes_nothing(self):
        url = refused_url()
        d = start_driver(self, DRIVER, ["--release-server", url])
        write_state(d, patchVersion="1.4")
        before = state_text(d)
        for cmd in ["check_for_update", "record_save_reset_if_current"]:
            ok, text = result(d, cmd)
            self.assertFalse(ok)
            self.assertRegex(text, r"^Couldn't reach the Quorvale download server: error "
                             r"sending request for url \(" + re.escape(url + MANIFEST) +
                             r"\?t=\d+-\d+\)$")
        self.assertEqual(state_text(d), before)

    def test_bad_manifest_texts(self):
        d = self.driver()
        cases = [
            (b"<html><body>Bad gateway</body></html>",
             "The Quorvale's release information couldn't be read: "
             "expected value at line 1 column 1"),
            (b"", "The Quorvale's release information couldn't be read: "
                  "EOF while parsing a value at line 1 column 0"),
            (b'{"patch":{"version":"1","url":"u"}}',
             "The Quorvale's release information couldn't be read: "
             "missing field `zip_md5` at line 1 column 34"),
        ]
        for body, text in cases:
            self.server.route(MANIFEST, body)
            self.assertEqual(result(d, "check_for_update"), (False, text))

    def test_invalid_utf8_in_the_manifest_becomes_replacement_characters(self):
        body = manifest(patch_notes=["PLACEHOLDER"]).encode().replace(b"PLACEHOLDER", b"caf\xe9!")
        self.server.route(MANIFEST, body)
        ok, info = result(self.driver(), "check_for_update")
        self.assertTrue(ok, info)
        self.assertEqual(info["patchNotes"], ["caf\ufffd!"])


class StatsTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer().start()
        self.addCleanup(self.server.stop)
        self.d = start_driver(self, DRIVER, ["--release-server", self.server.url])

    def test_statistics_texts(self):
        nothing = "The lobby hasn't published any figures yet."
        cases = [
            (dict(body=' \n{"online": 3}\n '), (True, ' \n{"online": 3}\n ')),
            (dict(body="not json at all"), (True, "not json at all")),
            (dict(body=b"", status=200), (False, nothing)),
            (dict(body=" \n\r\n\t\u3000", status=200), (False, nothing)),
            (dict(body="gone", status=404), (False, nothing)),
        ]
        for route, expected in cases:
            self.server.route(STATS, **route)
            self.assertEqual(result(self.d, "fetch_stats"), expected, route)

        self.server.route(STATS, "down", status=503)
        ok, text = result(self.d, "fetch_stats")
        self.assertFalse(ok)
        self.assertRegex(text, r"^The site returned HTTP status server error \(503 Service "
                         r"Unavailable\) for url \(" + re.escape(self.server.url + STATS) +
                         r"\?t=\d{13}-\d+\)$")

    def test_unreachable_site(self):
        d = start_driver(self, DRIVER, ["--release-server", refused_url()])
        self.assertEqual(result(d, "fetch_stats"), (False, "Couldn't reach the Quorvale site."))

    def test_broken_body(self):
        self.server.route(STATS, "x" * 5000, truncate=100)
        ok, text = result(self.d, "fetch_stats")
        self.assertFalse(ok)
        self.assertTrue(text.startswith("The figures couldn't be read: request or response body "
                                        "error for url (" + self.server.url + STATS), text)


if __name__ == "__main__":
    unittest.main()
