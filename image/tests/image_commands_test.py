"""The image commands through the headless driver: verify_iso, scan_for_isos, read_patch,
patch_game and suggest_output_path, with images mastered by genisoimage as the clean one."""

import os
import shutil
import signal
import tempfile
import threading
import time
import unittest

import image_fixtures as fx
import qvdriver
from shims import build_shim
from flushes import published, traced, unflushed_folders

CLEAN = ("Verified clean copy of Final Fantasy Tactics: The War of the Lions (USA). "
         "Ready to patch.")
MODIFIED = ("This looks like the right game, but the file has already been modified — "
            "probably patched with an older release. Patching it again would corrupt it. "
            "Please choose your original, unmodified copy instead.")
UNRECOGNIZED = ("This file isn't recognized as Final Fantasy Tactics: The War of the Lions "
                "(USA). Quorvale requires the USA release (disc ID ULUS-10297).")
NOBODY = 65534  # the user and group an ordinary user's run takes when the tests run as root


class ImageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qv-image-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.clean = fx.make_game_image(self.tmp, "clean.iso")
        self.size = os.path.getsize(self.clean)

    def driver(self, file_size_limit=None, trace=None, **env):
        """A driver; with `file_size_limit`, one that the system kills the moment a file it
        writes grows past that many bytes; with `trace`, one whose flushes and renames strace
        writes to that file."""
        base = {"USERPROFILE": self.home, "OneDrive": None, "OneDriveConsumer": None,
                "OneDriveCommercial": None, "LOCALAPPDATA": os.path.join(self.tmp, "local")}
        base.update(env)
        exe, options = qvdriver.DRIVER, fx.clean_options(self.clean)
        if file_size_limit is not None:
            exe, options = qvdriver.killed_past_file_size(exe, options, file_size_limit)
        if trace is not None:
            exe, options = traced(exe, options, trace)
        d = qvdriver.Driver(exe, env=qvdriver.environment(base), options=options)
        self.addCleanup(d.__exit__)
        return d

    def place(self, rel, source=None):
        """A copy of `source` (the clean image) at `rel` below the profile folder."""
        path = os.path.join(self.home, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(source or self.clean, path)
        return path

    def copy_with_byte_changed(self, dest, offset=None):
        shutil.copyfile(self.clean, dest)
        offset = fx.find(self.clean, b"PSF\x00") + 100 if offset is None else offset
        with open(dest, "r+b") as f:
            f.seek(offset)
            byte = f.read(1)
            f.seek(offset)
            f.write(bytes([byte[0] ^ 0xFF]))
        return dest


def serve_through_pipe(test, path, data):
    """A named pipe at `path` that hands `data` to the first reader, in pieces, from a thread."""
    os.mkfifo(path)

    def write():
        with open(path, "wb") as f:
            for at in range(0, len(data), 5000):
                f.write(data[at:at + 5000])
                f.flush()

    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    test.addCleanup(writer.join, 10)


class VerifyIso(ImageTest):
    def test_verdicts(self):
        modified = self.copy_with_byte_changed(os.path.join(self.tmp, "modified.iso"))
        other = os.path.join(self.tmp, "notes.txt")
        with open(other, "wb") as f:
            f.write(b"not a disc")
        link = os.path.join(self.tmp, "link.iso")
        os.symlink(self.clean, link)
        d = self.driver()

        self.assertEqual(d.ok("verify_iso", {"path": self.clean}), {
            "path": self.clean, "fileName": "clean.iso", "folder": self.tmp, "size": self.size,
            "status": "clean", "message": CLEAN, "md5": None, "discId": "ULUS-10297"})
        self.assertEqual(d.ok("verify_iso", {"path": modified}), {
            "path": modified, "fileName": "modified.iso", "folder": self.tmp,
            "size": self.size, "status": "modified", "message": MODIFIED,
            "md5": fx.md5_of(modified), "discId": "ULUS-10297"})
        self.assertEqual(d.ok("verify_iso", {"path": other}), {
            "path": other, "fileName": "notes.txt", "folder": self.tmp, "size": 10,
            "status": "unrecognized", "message": UNRECOGNIZED, "md5": fx.md5_of(other),
            "discId": None})
        # A link is followed and the image judged; the record names the link.
        linked = d.ok("verify_iso", {"path": link})
        self.assertEqual((linked["path"], linked["status"]), (link, "clean"))

    def test_not_a_file(self):
        d = self.driver()
        for path in [self.tmp, os.path.join(self.tmp, "missing.iso"), "", self.clean + "\0x"]:
            self.assertEqual(d.err("verify_iso", {"path": path}), path + " is not a file")
        self.assertEqual(
            d.err("verify_iso", {"path": 5}),
            "invalid args `path` for command `verify_iso`: invalid type: integer `5`, "
            "expected a string")

    def test_key_order_of_the_reply(self):
        d = self.driver()
        message = d.call("verify_iso", {"path": self.clean})
        self.assertEqual(list(message["ok"]), ["path", "fileName", "folder", "size", "status",
                                               "message", "md5", "discId"])


class ScanForIsos(ImageTest):
    def test_folders_depth_names_links_and_order(self):
        modified = self.copy_with_byte_changed(os.path.join(self.tmp, "modified.iso"))
        wrong_size = os.path.join(self.tmp, "short.iso")
        with open(wrong_size, "wb") as f:
            f.write(b"\0" * (self.size - 1))
        same_length_junk = os.path.join(self.tmp, "junk.iso")
        with open(same_length_junk, "wb") as f:
            f.write(b"\0" * self.size)

        junk = self.place("Desktop/junk.iso", same_length_junk)
        mod = self.place("Downloads/old/patched.Iso", modified)
        level4 = self.place("Documents/a/b/c/GAME.ISO")
        self.place("Documents/a/b/c/d/too-deep.iso")
        self.place("Documents/short.iso", wrong_size)
        self.place("Documents/.iso")
        self.place("Documents/game.iso.bak")
        self.place("Music/elsewhere.iso")
        videos = self.place("Videos/clean.iso")
        os.makedirs(os.path.join(self.home, "Games"))
        os.symlink(self.clean, os.path.join(self.home, "Games", "linked.iso"))
        outside = os.path.join(self.tmp, "outside")
        os.makedirs(outside)
        shutil.copyfile(self.clean, os.path.join(outside, "inside-link.iso"))
        os.symlink(outside, os.path.join(self.home, "Documents", "linked-folder"))

        found = self.driver().ok("scan_for_isos")
        self.assertEqual([(c["path"], c["status"]) for c in found], [
            (level4, "clean"), (videos, "clean"), (mod, "modified"), (junk, "modified")])
        # Zeros of the clean length are "modified" too, but hold no disc id.
        self.assertEqual([c["discId"] for c in found], ["ULUS-10297"] * 3 + [None])
        self.assertEqual(found[3]["md5"], fx.md5_of(same_length_junk))

    def test_roots_may_be_links(self):
        real = os.path.join(self.tmp, "real-docs")
        os.makedirs(real)
        shutil.copyfile(self.clean, os.path.join(real, "game.iso"))
        os.symlink(real, os.path.join(self.home, "Documents"))
        found = self.driver().ok("scan_for_isos")
        self.assertEqual([c["path"] for c in found],
                         [os.path.join(self.home, "Documents", "game.iso")])

    def test_nothing_to_search(self):
        self.assertEqual(self.driver().ok("scan_for_isos"), [])
        self.place("Documents/game.iso")
        self.assertEqual(self.driver(USERPROFILE=None).ok("scan_for_isos"), [])


class ScanWalk(ImageTest):
    """How the search reads the folders: the kind of each entry as the listing gives it, or,
    where the file system gives none, as the entry's own metadata says; links, pipes, the
    depth limit and unreadable folders alike in both cases."""

    @classmethod
    def setUpClass(cls):
        cls.shim_dir, cls.shim = build_shim(
            os.path.join(os.path.dirname(os.path.abspath(__file__)), "untyped_listing.c"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shim_dir, ignore_errors=True)

    def scan(self, listing, as_user=False):
        """scan_for_isos with entry types as the listing gives them ("typed") or with every
        type left out ("untyped"), run as this user or, as_user, as an ordinary one."""
        env = {}
        marks = os.path.join(self.tmp, "marks")
        os.makedirs(marks, exist_ok=True)
        os.chmod(marks, 0o777)
        self.runs = getattr(self, "runs", 0) + 1
        mark = os.path.join(marks, f"untyped-used-{self.runs}")
        if listing == "untyped":
            env = {"LD_PRELOAD": self.shim, "QV_UNTYPED_MARK": mark}
        exe, options = qvdriver.DRIVER, fx.clean_options(self.clean)
        if as_user and os.geteuid() == 0:
            exe, options = "/usr/bin/setpriv", [
                f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", exe, *options]
        base = {"USERPROFILE": self.home, "LOCALAPPDATA": os.path.join(self.tmp, "local"),
                **env}
        d = qvdriver.Driver(exe, env=qvdriver.environment(base), options=options)
        self.addCleanup(d.__exit__)
        found = d.ok("scan_for_isos")
        # The listing really came without types; else this case would test nothing.
        self.assertEqual(os.path.exists(mark), listing == "untyped")
        return found

    def test_entry_kinds_links_and_depth(self):
        level4 = self.place("Documents/a/b/c/GAME.ISO")
        mixed = self.place("Documents/a/Old Copy.iSo")
        self.place("Documents/a/b/c/d/level5.iso")
        self.place("Documents/a/b/c/e.iso/level5-below-a-folder-named-iso.iso")
        inside_iso_folder = self.place("Videos/backup.iso/inner.iso")
        self.place("Documents/.iso")
        self.place("Documents/game.iso.bak")
        self.place("Documents/iso")
        os.mkfifo(os.path.join(self.home, "Documents", "pipe.iso"))  # opening it would block
        docs = os.path.join(self.home, "Documents")
        os.symlink(self.clean, os.path.join(docs, "link.iso"))
        os.symlink(os.path.join(self.tmp, "missing.iso"), os.path.join(docs, "dangling.iso"))
        os.symlink(docs, os.path.join(docs, "a", "loop"))
        os.makedirs(os.path.join(self.home, "Downloads"))
        os.symlink(os.path.join(docs, "a"), os.path.join(self.home, "Downloads", "to-a"))
        with open(os.path.join(self.home, "Desktop"), "wb") as f:  # a root that is no folder
            f.write(b"x")
        outside = os.path.join(self.tmp, "games-elsewhere")
        os.makedirs(os.path.join(outside, "sub"))
        shutil.copyfile(self.clean, os.path.join(outside, "sub", "linked-root.iso"))
        os.symlink(outside, os.path.join(self.home, "Games"))  # a root may be a link
        # A name that is not UTF-8 is reported with U+FFFD in its place.
        odd = os.path.join(self.home, "Videos", os.fsdecode(b"caf\xe9.iso"))
        shutil.copyfile(self.clean, odd)

        expected_docs = {level4, mixed}
        expected_games = {os.path.join(self.home, "Games", "sub", "linked-root.iso")}
        expected_videos = {inside_iso_folder,
                           os.path.join(self.home, "Videos", "caf\ufffd.iso")}
        results = {}
        for listing in ["typed", "untyped"]:
            with self.subTest(listing=listing):
                found = self.scan(listing)
                paths = [c["path"] for c in found]
                self.assertEqual({c["status"] for c in found}, {"clean"})
                # Roots in their fixed order, each root's finds together.
                self.assertEqual(set(paths[:2]), expected_docs)
                self.assertEqual(set(paths[2:3]), expected_games)
                self.assertEqual(set(paths[3:]), expected_videos)
                self.assertEqual(len(paths), 5)
                results[listing] = found
        # Whether the listing gives the types or not, the same records in the same order.
        if len(results) == 2:
            self.assertEqual(results["typed"], results["untyped"])

    def test_each_image_once_through_linked_roots_and_hard_links(self):
        # Downloads and Desktop are links into Documents, as a profile whose folders were
        # moved has them, and one image has a second name: one file, listed once, at the
        # first path the walk reaches it by.
        docs = os.path.join(self.home, "Documents")
        game = self.place("Documents/game.iso")
        downloaded = self.place("Documents/dl/downloaded.iso")
        # Level 5 below Documents, so only the walk of Downloads (level 4 there) reaches it.
        self.place("Documents/dl/a/b/c/deep.iso")
        os.symlink(os.path.join(docs, "dl"), os.path.join(self.home, "Downloads"))
        os.symlink(docs, os.path.join(self.home, "Desktop"))
        os.makedirs(os.path.join(self.home, "Videos"))
        os.link(game, os.path.join(self.home, "Videos", "hard.iso"))
        own = self.place("Videos/own.iso")
        for listing in ["typed", "untyped"]:
            with self.subTest(listing=listing):
                paths = [c["path"] for c in self.scan(listing)]
                self.assertEqual(set(paths[:2]), {game, downloaded})
                self.assertEqual(paths[2:], [
                    os.path.join(self.home, "Downloads", "a", "b", "c", "deep.iso"), own])

    def test_unreadable_parts_are_passed_over(self):
        # Searchable by anyone, so that an ordinary user can walk it.
        os.chmod(self.tmp, 0o755)
        before = self.place("Documents/before/game.iso")
        self.place("Documents/locked/hidden.iso")
        self.place("Documents/locked/inner/deeper.iso")
        after = self.place("Downloads/after.iso")
        unreadable = self.place("Downloads/sealed.iso")
        os.chmod(unreadable, 0)
        self.place("Videos/in-a-locked-root.iso")
        for locked in [os.path.join(self.home, "Documents", "locked"),
                       os.path.join(self.home, "Videos")]:
            os.chmod(locked, 0)
            self.addCleanup(os.chmod, locked, 0o755)
        for listing in ["typed", "untyped"]:
            with self.subTest(listing=listing):
                found = self.scan(listing, as_user=True)
                self.assertEqual({c["path"]: c["status"] for c in found}, {
                    before: "clean", after: "clean", unreadable: "unrecognized"})
                sealed = found[-1]
                self.assertEqual(sealed["path"], unreadable)
                self.assertEqual(
                    (sealed["size"], sealed["message"], sealed["md5"], sealed["discId"]),
                    (self.size, "Could not read this file: Permission denied (os error 13)",
                     None, None))


class ReadPatch(ImageTest):
    def test_summary_and_failures(self):
        good = os.path.join(self.tmp, "p.ppf")
        with open(good, "wb") as f:
            f.write(fx.ppf([(10, b"abc"), (20, b""), (1 << 33, b"zz")]))
        bad = os.path.join(self.tmp, "bad.ppf")
        with open(bad, "wb") as f:
            f.write(b"ppf30" + b"\0" * 60)
        d = self.driver()
        message = d.call("read_patch", {"path": good})
        self.assertEqual(list(message["ok"]), ["format", "description", "records",
                                               "bytesPatched"])
        self.assertEqual(message["ok"], {"format": "PPF 3.0",
                                         "description": "Quorvale test patch",
                                         "records": 3, "bytesPatched": 5})
        self.assertEqual(d.err("read_patch", {"path": bad}),
                         "not a PPF patch (bad magic: [112, 112, 102, 51, 48])")
        self.assertEqual(d.err("read_patch", {"path": os.path.join(self.tmp, "none.ppf")}),
                         "No such file or directory (os error 2)")


    def test_patch_through_a_named_pipe(self):
        pipe = os.path.join(self.tmp, "streamed.ppf")
        serve_through_pipe(self, pipe, fx.ppf([(i * 100, b"r" * 90) for i in range(1000)]))
        self.assertEqual(self.driver().ok("read_patch", {"path": pipe}), {
            "format": "PPF 3.0", "description": "Quorvale test patch", "records": 1000,
            "bytesPatched": 90000})


class PatchGame(ImageTest):
    def setUp(self):
        super().setUp()
        self.out = os.path.join(self.tmp, "out", "patched.iso")
        os.makedirs(os.path.dirname(self.out))
        # Changes bytes of PARAM.SFO and the disc id in UMD_DATA.BIN.
        self.records = [(fx.find(self.clean, b"PSF\x00") + 4, b"PATCHED"),
                        (fx.find(self.clean, b"ULUS-10297") + 5, b"99999")]
        self.ppf = self.write_ppf("good.ppf", self.records)
        self.expected = os.path.join(self.tmp, "expected.iso")
        fx.apply(self.clean, self.records, self.expected)
        self.clean_md5 = fx.md5_of(self.clean)

    def write_ppf(self, name, records, **kw):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(fx.ppf(records, **kw))
        return path

    def args(self, md5=None, **over):
        args = {"isoPath": self.clean, "ppfPath": self.ppf, "outPath": self.out,
                "expectedMd5": md5}
        args.update(over)
        return args

    def test_patched_output_with_the_expected_digest(self):
        trace = os.path.join(self.tmp, "trace")
        d = self.driver(trace=trace)
        message = d.call("patch_game", self.args(fx.md5_of(self.expected).upper()))
        self.assertEqual(list(message.get("ok", {})), [
            "outputPath", "recordsApplied", "bytesWritten", "discId", "sourceUntouched"],
            message)
        self.assertEqual(message["ok"], {"outputPath": self.out, "recordsApplied": 2,
                                         "bytesWritten": 12, "discId": "ULUS-99999",
                                         "sourceUntouched": True})
        self.assertEqual(fx.md5_of(self.out), fx.md5_of(self.expected))
        self.assertEqual(fx.md5_of(self.clean), self.clean_md5)
        # On the disk before the reply: flushed under its private name, then its folder.
        self.assertEqual(d.close(), 0)
        self.assertTrue(published(trace, self.out))
        self.assertEqual(unflushed_folders(trace), [])

    def test_without_a_digest_to_check(self):
        d = self.driver()
        for i, md5 in enumerate([None, ""]):
            out = os.path.join(self.tmp, f"out{i}.iso")
            result = d.ok("patch_game", self.args(md5, outPath=out))
            self.assertEqual(result["discId"], "ULUS-99999")
            self.assertEqual(fx.md5_of(out), fx.md5_of(self.expected))
        # expectedMd5 may be left out altogether.
        args = self.args(outPath=os.path.join(self.tmp, "out2.iso"))
        del args["expectedMd5"]
        self.assertTrue(d.ok("patch_game", args)["sourceUntouched"])

    def test_patch_through_a_named_pipe(self):
        pipe = os.path.join(self.tmp, "streamed.ppf")
        serve_through_pipe(self, pipe, fx.ppf(self.records))
        result = self.driver().ok("patch_game", self.args(fx.md5_of(self.expected), ppfPath=pipe))
        self.assertEqual(result["recordsApplied"], 2)
        self.assertEqual(fx.md5_of(self.out), fx.md5_of(self.expected))

    def test_digest_mismatch_deletes_the_output(self):
        wrong = "0123456789abcdef0123456789ABCDEF"
        text = self.driver().err("patch_game", self.args(wrong))
        self.assertEqual(text, (
            "The patched game doesn't match the Quorvale's official version.\n\n"
            "The download was intact, so the most likely cause is that the copy of the game "
            "you chose isn't the standard USA release (ULUS-10297).\n\n"
            f"Expected {wrong}, got {fx.md5_of(self.expected)}."))
        self.assertFalse(os.path.exists(self.out))

    def test_existing_output_is_refused(self):
        with open(self.out, "wb") as f:
            f.write(b"keep me")
        d = self.driver()
        self.assertEqual(d.err("patch_game", self.args()), self.out + " already exists.")
        with open(self.out, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        folder = os.path.dirname(self.out)
        self.assertEqual(d.err("patch_game", self.args(outPath=folder)),
                         folder + " already exists.")
        # The source itself, by its path, through a link or a hard link: refused, untouched.
        link, hard = os.path.join(self.tmp, "link.iso"), os.path.join(self.tmp, "hard.iso")
        os.symlink(self.clean, link)
        os.link(self.clean, hard)
        for out in [self.clean, link, hard]:
            self.assertEqual(d.err("patch_game", self.args(outPath=out)), out + " already exists.")
        self.assertEqual(fx.md5_of(self.clean), self.clean_md5)

    def test_killed_mid_copy_leaves_nothing_at_the_output(self):
        """A kill while the image is copied leaves nothing under the output's name, so the
        suggested name stays free; the next run lands whole and removes what the killed one
        left beside it."""
        os.makedirs(os.path.join(self.home, "Documents"))
        d = self.driver()
        label = {"label": "FFT WotL - Quorvale"}
        out = d.ok("suggest_output_path", label)
        args = self.args(fx.md5_of(self.expected), outPath=out)
        killed = self.driver(file_size_limit=self.size // 2)
        killed.send("patch_game", args)
        self.assertEqual(killed.proc.wait(60), -signal.SIGXFSZ)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(d.ok("suggest_output_path", label), out)

        folder = os.path.dirname(out)
        hour_ago = time.time() - 3600
        for name in os.listdir(folder):
            os.utime(os.path.join(folder, name), (hour_ago, hour_ago))
        self.assertEqual(d.ok("patch_game", args)["outputPath"], out)
        self.assertEqual(fx.md5_of(out), fx.md5_of(self.expected))
        self.assertEqual(os.listdir(folder), [os.path.basename(out)])

    def test_patch_breaking_the_root_directory_is_discarded(self):
        # Renames the root's PSP_GAME record, so the output is no PSP image any more.
        with open(self.clean, "rb") as f:
            data = f.read()
        root = int.from_bytes(data[32768 + 158:32768 + 162], "little") * 2048
        at = data.find(b"PSP_GAME", root)
        broken = self.write_ppf("broken.ppf", [(at, b"XSP_GAME")], version=1)
        text = self.driver().err("patch_game", self.args(ppfPath=broken))
        self.assertEqual(text, "The patched file failed its safety check and was discarded: "
                               "no PSP_GAME directory in the disc root — this is not a PSP UMD "
                               "image")
        self.assertFalse(os.path.exists(self.out))

    def test_refusals_before_any_output(self):
        modified = self.copy_with_byte_changed(os.path.join(self.tmp, "modified.iso"))
        too_far = self.write_ppf("far.ppf", [(self.size - 2, b"abc")])
        wrong_size = self.write_ppf("v2.ppf", [(0, b"a")], version=2, image_size=self.size + 1)
        cases = [
            (self.args(isoPath=modified), MODIFIED),
            (self.args(isoPath=self.ppf), UNRECOGNIZED),
            (self.args(isoPath=os.path.join(self.tmp, "none.iso")),
             "Could not read your game file: No such file or directory (os error 2)"),
            (self.args(ppfPath=os.path.join(self.tmp, "none.ppf")),
             "No such file or directory (os error 2)"),
            (self.args(ppfPath=too_far),
             f"patch does not fit the supplied image: record writes bytes {self.size - 2}.."
             f"{self.size + 1} but the image is only {self.size} bytes. This is almost always "
             "the wrong base image."),
            (self.args(ppfPath=wrong_size),
             f"patch expects a {self.size + 1}-byte image but this one is {self.size} bytes. "
             "Wrong or already-modified base image."),
            # A path that can only name a folder: what opening it for the output gives.
            (self.args(outPath=os.path.join(self.tmp, "new folder") + "/"),
             "Is a directory (os error 21)"),
        ]
        d = self.driver()
        for args, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(d.err("patch_game", args), expected)
                self.assertFalse(os.path.exists(self.out))
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "new folder")))
        self.assertEqual(
            d.err("patch_game", {"isoPath": self.clean, "ppfPath": self.ppf}),
            "invalid args `outPath` for command `patch_game`: command patch_game missing "
            "required key outPath")


class SuggestOutputPath(ImageTest):
    LABEL = "FFT WotL - Quorvale"

    def test_free_names_in_the_documents_folder(self):
        docs = os.path.join(self.home, "Documents")
        os.makedirs(docs)
        d = self.driver()
        first = os.path.join(docs, "Quorvale", "FFT WotL - Quorvale.iso")
        self.assertEqual(d.ok("suggest_output_path", {"label": self.LABEL}), first)
        self.assertTrue(os.path.isdir(os.path.dirname(first)))
        open(first, "wb").close()
        os.makedirs(os.path.join(docs, "Quorvale", "FFT WotL - Quorvale (2).iso"))
        self.assertEqual(d.ok("suggest_output_path", {"label": self.LABEL}),
                         os.path.join(docs, "Quorvale", "FFT WotL - Quorvale (3).iso"))
        self.assertEqual(d.ok("suggest_output_path", {"label": 'a/b:c*d?e"f<g>h|i\\j'}),
                         os.path.join(docs, "Quorvale", "a-b-c-d-e-f-g-h-i-j.iso"))
        self.assertEqual(d.ok("suggest_output_path", {"label": ""}),
                         os.path.join(docs, "Quorvale", ".iso"))
        self.assertEqual(d.ok("suggest_output_path", {"label": "../x\0y"}),
                         os.path.join(docs, "Quorvale", "..-x-y.iso"))

    def test_which_documents_folder(self):
        onedrive = os.path.join(self.tmp, "od")
        os.makedirs(os.path.join(onedrive, "Documents"))
        d = self.driver(OneDrive=onedrive)
        self.assertEqual(d.ok("suggest_output_path", {"label": "x"}),
                         os.path.join(onedrive, "Documents", "Quorvale", "x.iso"))
        # No candidate exists: the profile's Documents is made.
        d = self.driver()
        self.assertEqual(d.ok("suggest_output_path", {"label": "x"}),
                         os.path.join(self.home, "Documents", "Quorvale", "x.iso"))

    def test_folder_cannot_be_created(self):
        docs = os.path.join(self.home, "Documents")
        os.makedirs(docs)
        with open(os.path.join(docs, "Quorvale"), "wb"):
            pass
        self.assertEqual(self.driver().err("suggest_output_path", {"label": "x"}),
                         f"Could not create {docs}/Quorvale: File exists (os error 17)")


if __name__ == "__main__":
    qvdriver.main()
