"""download_patch_package end to end: the manifest and the package from a local release
server, the digest check before anything is written, the files kept in "packages", and the
reply the install flow works from."""
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from feedtest import result, start_driver
from flushes import published, traced, unflushed_folders
from release_server import ReleaseServer
from shims import FS_FAULTS, build_shim

DRIVER = sys.argv.pop(1)
MANIFEST = "/installer/latest.json"
SAVE_FILES = ["FFTA.sys", "ICON0.PNG", "PARAM.SFO", "PIC1.PNG"]


def package(files, method=zipfile.ZIP_DEFLATED):
    """A ZIP archive (python's zipfile, deflate by default) holding `files`: name -> bytes."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return buffer.getvalue()


def full_package(method=zipfile.ZIP_DEFLATED):
    files = {"Quorvale 1.2/FFT_Quorvale.ppf": b"PPF30" + bytes(1000),
             "Quorvale 1.2/readme.txt": b"Read me"}
    for name in SAVE_FILES:
        files["Quorvale 1.2/SAVEDATA/ULUS10297FFT0000/" + name] = name.encode() * 10
    return package(files, method)


def tree_of(folder):
    """Relative file name -> MD5 of every file below `folder`."""
    out = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.md5(f.read()).hexdigest()
    return out


class PackageDownloadTest(unittest.TestCase):
    def setUp(self):
        self.server = ReleaseServer().start()
        self.addCleanup(self.server.stop)
        self.d = start_driver(self, DRIVER, ["--release-server", self.server.url])
        self.packages = os.path.join(self.d.data_dir, "packages")

    def publish(self, body, version="1.2", channel="beta", zip_md5=None, path="/files/p.zip"):
        self.server.route(path, body)
        digest = hashlib.md5(body).hexdigest() if zip_md5 is None else zip_md5
        self.server.route(MANIFEST, json.dumps({"patch": {
            "version": version, "channel": channel, "url": self.server.url + path,
            "zip_md5": digest, "patched_iso_md5": "feedface"}}))
        return digest

    def test_package_is_kept_unpacked_and_described(self):
        body = full_package()
        digest = self.publish(body)
        self.server.route(MANIFEST, self.server.routes[MANIFEST].body.replace(
            digest.encode(), digest.upper().encode()))  # an upper-case digest matches
        reply = self.d.call("download_patch_package")
        self.assertIn("ok", reply, reply)
        info = reply["ok"]
        folder = os.path.join(self.packages, "v1.2")
        self.assertEqual(list(info), ["version", "label", "ppfPath", "savedataDir", "packageDir",
                                      "patchedIsoMd5"])
        self.assertEqual(info, {
            "version": "1.2", "label": "1.2 Beta",
            "ppfPath": os.path.join(folder, "Quorvale 1.2", "FFT_Quorvale.ppf"),
            "savedataDir": os.path.join(folder, "Quorvale 1.2", "SAVEDATA"),
            "packageDir": folder, "patchedIsoMd5": "feedface"})
        with open(os.path.join(self.packages, "Quorvale_1.2.zip"), "rb") as f:
            self.assertEqual(f.read(), body)
        # The package itself is a plain request: no cache-busting query, no extra headers.
        (request,) = self.server.requests_to("/files/p.zip")
        self.assertEqual(request.query, "")
        self.assertIsNone(request.header("Cache-Control"))

    def test_package_is_on_the_disk_when_described(self):
        """The archive, and the unpacked folder with every file in it, are flushed under their
        private names before the renames that publish them, and their folder after."""
        self.publish(full_package())
        trace = os.path.join(self.d.root, "trace")
        exe, options = traced(DRIVER, ["--release-server", self.server.url], trace)
        d = start_driver(self, exe, options, env=self.d.env)
        self.assertTrue(result(d, "download_patch_package")[0])
        self.assertEqual(d.close(), 0)
        self.assertTrue(published(trace, os.path.join(self.packages, "Quorvale_1.2.zip")))
        inside = ["Quorvale 1.2", "Quorvale 1.2/FFT_Quorvale.ppf", "Quorvale 1.2/SAVEDATA"] + [
            "Quorvale 1.2/SAVEDATA/ULUS10297FFT0000/" + name for name in SAVE_FILES]
        self.assertTrue(published(trace, os.path.join(self.packages, "v1.2"), inside))
        self.assertEqual(unflushed_folders(trace), [])

    def test_version_names_files_in_their_safe_form(self):
        for version, archive, folder in [("1/2", "Quorvale_1-2.zip", "v1-2"),
                                         ("v1.2", "Quorvale_v1.2.zip", "vv1.2"),
                                         ('a:b*c?"<>|\\', 'Quorvale_a-b-c------.zip', "va-b-c------")]:
            self.publish(package({"p.ppf": b"PPF"}), version=version, channel="")
            ok, info = result(self.d, "download_patch_package")
            self.assertTrue(ok, info)
            self.assertEqual(info["version"], version)
            self.assertEqual(info["label"], version)
            self.assertEqual(info["packageDir"], os.path.join(self.packages, folder))
            self.assertTrue(os.path.isfile(os.path.join(self.packages, archive)), archive)
            self.assertIsNone(info["savedataDir"])

    def test_download_of_the_same_version_rebuilds_its_folder_only(self):
        self.publish(package({"old.ppf": b"PPF", "old/stale.txt": b"stale"}))
        self.assertTrue(result(self.d, "download_patch_package")[0])
        self.publish(package({"old.ppf": b"PPF"}), version="1.1")
        self.assertTrue(result(self.d, "download_patch_package")[0])
        self.publish(package({"new.ppf": b"PPF"}))
        ok, info = result(self.d, "download_patch_package")
        self.assertTrue(ok, info)
        self.assertEqual(sorted(os.listdir(os.path.join(self.packages, "v1.2"))), ["new.ppf"])
        self.assertEqual(sorted(os.listdir(self.packages)),
                         ["Quorvale_1.1.zip", "Quorvale_1.2.zip", "v1.1", "v1.2"])

    def test_digest_mismatch_writes_nothing(self):
        good = package({"p.ppf": b"PPF"})
        self.publish(good)
        self.assertTrue(result(self.d, "download_patch_package")[0])
        archive = os.path.join(self.packages, "Quorvale_1.2.zip")
        for published in ["0" * 32, " " + hashlib.md5(b"other").hexdigest(),
                          " " + hashlib.md5(good).hexdigest()]:
            other = package({"p.ppf": b"PPF but different"})
            self.publish(other, zip_md5=published)
            ok, text = result(self.d, "download_patch_package")
            self.assertEqual((ok, text), (False, (
                "The download didn't arrive intact (expected %s, got %s). This is usually a "
                "network problem \u2014 trying again normally fixes it."
                % (published, hashlib.md5(other).hexdigest()))))
            with open(archive, "rb") as f:
                self.assertEqual(f.read(), good)

    def test_packages_that_cannot_be_used(self):
        bad = "The downloaded package couldn't be opened: "
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "p.ppf"), "wb") as f:
                f.write(b"PPF30")
            subprocess.run(["7zz", "a", "-tzip", "-bd", "-psecret", "locked.zip", "p.ppf"],
                           cwd=tmp, check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(tmp, "locked.zip"), "rb") as f:
                locked = f.read()
        cases = [
            (b"<html>not a zip</html>",
             bad + "invalid Zip archive: could not find the end of the central directory"),
            (locked, bad + "unsupported Zip archive: Password required to decrypt file"),
            (package({"readme.txt": b"no patch", "a/b/c/d/deep.ppf": b"PPF"}),
             "The downloaded package didn't contain a .ppf patch file."),
        ]
        for body, text in cases:
            self.publish(body)
            self.assertEqual(result(self.d, "download_patch_package"), (False, text))
            # The archive stays as downloaded.
            with open(os.path.join(self.packages, "Quorvale_1.2.zip"), "rb") as f:
                self.assertEqual(f.read(), body)

    def test_failed_unpack_keeps_the_installed_folder(self):
        """A package of the same version whose save file fails its CRC leaves the folder of the
        earlier download whole: the save-data reset installs from it later."""
        self.publish(full_package())
        ok, info = result(self.d, "download_patch_package")
        self.assertTrue(ok, info)
        before = tree_of(info["packageDir"])
        damaged = bytearray(full_package(zipfile.ZIP_STORED))
        # The match may start in the local header's name; its last byte is in the data.
        at = damaged.index(b"PARAM.SFO" * 10) + 89
        damaged[at] ^= 1
        self.publish(bytes(damaged))
        self.assertEqual(result(self.d, "download_patch_package"), (False, (
            "invalid Zip archive: the CRC-32 of entry "
            "`Quorvale 1.2/SAVEDATA/ULUS10297FFT0000/PARAM.SFO` does not match")))
        self.assertEqual(tree_of(info["packageDir"]), before)
        self.assertEqual(self.d.ok("find_savedata_dir", {"root": info["packageDir"]}),
                         info["savedataDir"])
        self.assertEqual(sorted(os.listdir(self.packages)), ["Quorvale_1.2.zip", "v1.2"])

    def test_file_that_cannot_be_flushed_keeps_the_installed_folder(self):
        """Files are flushed while later entries are written: a flush that fails, of the first
        file or of the last, still fails the unpack, and the folder of the earlier download
        stays whole."""
        self.publish(full_package())
        ok, info = result(self.d, "download_patch_package")
        self.assertTrue(ok, info)
        before = tree_of(info["packageDir"])
        self.publish(full_package(zipfile.ZIP_STORED))  # other bytes, the same version
        shim_dir, shim = build_shim(
            os.path.join(os.path.dirname(os.path.abspath(__file__)), "failing_flush.c"))
        self.addCleanup(shutil.rmtree, shim_dir, True)
        for name in ["Quorvale 1.2/FFT_Quorvale.ppf", "ULUS10297FFT0000/PIC1.PNG"]:
            with self.subTest(failing=name):
                mark = os.path.join(shim_dir, "used-" + name.replace("/", "-"))
                env = dict(self.d.env, LD_PRELOAD=shim, QV_FAILING_FLUSH="/" + name,
                           QV_FAILING_FLUSH_MARK=mark)
                d = start_driver(self, DRIVER, ["--release-server", self.server.url], env=env)
                self.assertEqual(result(d, "download_patch_package"),
                                 (False, "Input/output error (os error 5)"))
                self.assertTrue(os.path.exists(mark), "the flush did not fail")
                self.assertEqual(tree_of(info["packageDir"]), before)
                self.assertEqual(sorted(os.listdir(self.packages)), ["Quorvale_1.2.zip", "v1.2"])

    def test_folder_that_cannot_be_exchanged_comes_back_when_a_flush_fails(self):
        """Where two names cannot be exchanged (NTFS through ntfs-3g), the earlier folder is
        moved aside before the new one is renamed in; a flush that fails in between puts it
        back before the reply, and nothing stays aside."""
        self.publish(full_package())
        ok, info = result(self.d, "download_patch_package")
        self.assertTrue(ok, info)
        shim_dir, shim = build_shim(FS_FAULTS)
        self.addCleanup(shutil.rmtree, shim_dir, True)
        env = dict(self.d.env, LD_PRELOAD=shim, QV_FAULT_ROOT=self.d.data_dir,
                   QV_FAULT_NO_EXCHANGE="1")
        # Where the flush after the move aside comes, in a run that lands.
        log = os.path.join(shim_dir, "steps.log")
        self.publish(full_package(zipfile.ZIP_STORED))
        d = start_driver(self, DRIVER, ["--release-server", self.server.url],
                         env=dict(env, QV_FAULT_LOG=log))
        self.assertTrue(result(d, "download_patch_package")[0])
        with open(log) as f:
            steps = [line.split(" ", 3) for line in f.read().splitlines()]
        moved = next(i for i, (kind, _, call, path) in enumerate(steps)
                     if kind == "change" and call.startswith("rename") and ".qv~aside-" in path)
        flush = next(int(n) for kind, n, _, _ in steps[moved:] if kind == "flush")
        before = tree_of(info["packageDir"])

        self.publish(full_package())
        d = start_driver(self, DRIVER, ["--release-server", self.server.url],
                         env=dict(env, QV_FAULT_EIO=str(flush)))
        self.assertEqual(result(d, "download_patch_package"),
                         (False, "Input/output error (os error 5)"))
        self.assertEqual(tree_of(info["packageDir"]), before)
        self.assertEqual(sorted(os.listdir(self.packages)), ["Quorvale_1.2.zip", "v1.2"])

    def test_downloads_of_the_same_version_at_once(self):
        """Three runs write the same archive and rebuild the same folder: each must see a
        whole archive and leave a whole folder."""
        rng = random.Random(3)
        words = [bytes(rng.choices(b"abcdefgh", k=rng.randrange(3, 9))) for _ in range(500)]
        files = {"Quorvale 1.2/FFT_Quorvale.ppf": b"PPF30" + b" ".join(
            rng.choices(words, k=4_000_000))}
        files.update({"Quorvale 1.2/SAVEDATA/ULUS10297FFT0000/" + name: name.encode() * 1000
                      for name in SAVE_FILES})
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            for name, data in files.items():
                z.writestr(name, data)
        body = buffer.getvalue()
        self.publish(body)
        for _ in range(2):
            ids = [self.d.send("download_patch_package") for _ in range(3)]
            for request_id in ids:
                reply = self.d.reply(request_id, 120)
                self.assertIn("ok", reply, reply)
            folder = reply["ok"]["packageDir"]
            self.assertEqual(tree_of(folder), {name: hashlib.md5(data).hexdigest()
                                               for name, data in files.items()})
            with open(os.path.join(self.packages, "Quorvale_1.2.zip"), "rb") as f:
                self.assertEqual(f.read(), body)
            self.assertEqual(sorted(os.listdir(self.packages)), ["Quorvale_1.2.zip", "v1.2"])

    def test_missing_package_is_unreachable(self):
        self.publish(b"x")
        self.server.route("/files/p.zip", "gone", status=404)
        ok, text = result(self.d, "download_patch_package")
        self.assertEqual((ok, text), (False, "Couldn't reach the Quorvale download server: HTTP "
                                             "status client error (404 Not Found) for url (" +
                                      self.server.url + "/files/p.zip)"))
        self.assertFalse(os.path.exists(os.path.join(self.packages, "Quorvale_1.2.zip")))

    def test_hostile_names_stay_inside(self):
        self.publish(package({"../../escaped.txt": b"x", "/abs.txt": b"x", "C:drive.txt": b"x",
                              "a/../../up.txt": b"x", "a/../patch.ppf": b"PPF"}))
        ok, info = result(self.d, "download_patch_package")
        self.assertTrue(ok, info)
        self.assertEqual(info["ppfPath"], os.path.join(self.packages, "v1.2", "patch.ppf"))
        found = []
        for folder, _, files in os.walk(self.d.root):
            found += [os.path.relpath(os.path.join(folder, f), self.d.data_dir) for f in files]
        self.assertEqual(sorted(found), ["packages/Quorvale_1.2.zip", "packages/v1.2/patch.ppf"])

    def test_data_folder_that_cannot_be_made(self):
        os.makedirs(self.d.data_dir)
        with open(self.packages, "w") as f:
            f.write("a file where the folder should be")
        self.publish(package({"p.ppf": b"PPF"}))
        self.assertEqual(result(self.d, "download_patch_package"),
                         (False, "File exists (os error 17)"))


if __name__ == "__main__":
    unittest.main()
