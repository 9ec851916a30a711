"""The save-data commands end to end through the headless driver, on a temporary profile
where the emulator has never run (its memory stick is the Documents folder's PPSSPP)."""
import os
import shutil
import signal
import sys
import time
import tempfile
import unittest

from fakeconsole import FakeConsole
from flushes import published, traced, unflushed_folders
from namespaces import SKIP_REASON, driver_in_namespace
from qvdriver import Driver, killed_past_file_size

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tools/qv-dispatch"
SAVE = "ULUS10297FFT0000"
FILES = ["FFTA.sys", "ICON0.PNG", "PARAM.SFO", "PIC1.PNG"]


class SavedataCommands(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qv-save-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        home = self.path("home")
        os.makedirs(os.path.join(home, "Documents"))
        self.stick = os.path.join(home, "Documents", "PPSSPP")
        self.installed = os.path.join(self.stick, "PSP", "SAVEDATA", SAVE)
        self.backups = self.path("local", "Quorvale", "savedata-backups")
        console = FakeConsole(self.path("console"))
        self.env = console.env({"PATH": "/usr/bin:/bin", "HOME": self.tmp,
                                "LOCALAPPDATA": self.path("local"), "USERPROFILE": home})
        self.d = Driver(DRIVER, env=self.env)
        self.addCleanup(self.d.__exit__)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def package(self, tag, files=FILES, name="pkg"):
        """An unpacked package whose save data lies at pkg/data/SAVEDATA."""
        savedata = self.path(name, "data", "SAVEDATA")
        folder = os.path.join(savedata, SAVE)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for f in files:
            with open(os.path.join(folder, f), "w") as out:
                out.write(f + ":" + tag)
        return savedata

    def read(self, folder, name="FFTA.sys"):
        with open(os.path.join(folder, name)) as f:
            return f.read()

    def test_install_check_and_backups(self):
        d = self.d
        self.assertEqual(d.ok("check_savedata", {"sourceSavedata": self.path("missing")}),
                         "notInstalled")
        source = self.package("v1")
        self.assertEqual(d.ok("find_savedata_dir", {"root": self.path("pkg")}), source)

        self.assertEqual(d.ok("install_savedata", {"sourceSavedata": source}), self.installed)
        self.assertEqual(d.ok("list_save_backups"), [])
        self.assertFalse(os.path.exists(self.backups))
        self.assertEqual(d.ok("check_savedata", {"sourceSavedata": source}), "matchesPackage")

        with open(os.path.join(self.installed, "FFTA.sys"), "w") as f:
            f.write("FFTA.sys:played")
        self.assertEqual(d.ok("check_savedata", {"sourceSavedata": source}), "hasLocalChanges")

        # Two installs in a row, usually within one second: both saves they replace survive.
        d.ok("install_savedata", {"sourceSavedata": source})
        d.ok("install_savedata", {"sourceSavedata": self.package("v2")})
        backups = d.ok("list_save_backups")
        self.assertEqual(len(backups), 2)
        self.assertEqual([list(b) for b in backups], [["path", "takenAt"]] * 2)
        self.assertEqual(self.read(backups[0]["path"]), "FFTA.sys:v1")
        self.assertEqual(self.read(backups[1]["path"]), "FFTA.sys:played")
        for b in backups:
            self.assertEqual(os.path.dirname(b["path"]), self.backups)
            self.assertGreater(b["takenAt"], 1600000000)
        self.assertEqual(self.read(self.installed), "FFTA.sys:v2")

    def test_restore_backs_up_the_current_save_first(self):
        d = self.d
        d.ok("install_savedata", {"sourceSavedata": self.package("v1")})
        d.ok("install_savedata", {"sourceSavedata": self.package("v2")})
        [old] = d.ok("list_save_backups")

        self.assertEqual(d.ok("restore_save_backup", {"path": old["path"]}), self.installed)
        self.assertEqual(self.read(self.installed), "FFTA.sys:v1")
        backups = d.ok("list_save_backups")
        self.assertEqual(len(backups), 2)
        self.assertEqual(backups[1], old)
        self.assertEqual(self.read(backups[0]["path"]), "FFTA.sys:v2")  # the replaced save

    def test_incomplete_package_changes_nothing(self):
        d = self.d
        d.ok("install_savedata", {"sourceSavedata": self.package("mine")})
        partial = self.package("new", FILES[:3], name="partial")
        self.assertEqual(d.err("install_savedata", {"sourceSavedata": partial}),
                         "The patch package's save data is incomplete (missing: PIC1.PNG).")
        missing = self.path("nothing-here")
        self.assertEqual(d.err("install_savedata", {"sourceSavedata": missing}),
                         "Save data folder not found in the patch package: "
                         + os.path.join(missing, SAVE))
        self.assertEqual(self.read(self.installed), "FFTA.sys:mine")
        self.assertEqual(d.ok("list_save_backups"), [])

    def test_restore_into_an_empty_memory_stick(self):
        partial = self.path("old-backup")
        os.makedirs(partial)
        with open(os.path.join(partial, "FFTA.sys"), "w") as f:
            f.write("FFTA.sys:old")
        self.assertEqual(
            self.d.err("restore_save_backup", {"path": partial}),
            "Save data did not copy correctly (missing: ICON0.PNG, PARAM.SFO, PIC1.PNG).")
        self.assertEqual(self.d.ok("list_save_backups"), [])

    def test_folders_and_files_in_the_way(self):
        """Each failure carries the system's own reason for it."""
        savedata = os.path.join(self.stick, "PSP", "SAVEDATA")
        cases = [
            ("a file where the memory stick belongs", self.stick, None,
             "Could not create " + savedata + ": Not a directory (os error 20)"),
            ("a file where the save-data folder belongs", savedata, None,
             "Could not create " + savedata + ": File exists (os error 17)"),
            ("a file where the save folder belongs", self.installed, None,
             "File exists (os error 17)"),
            ("a folder where a save file belongs", None, os.path.join(self.installed, "FFTA.sys"),
             "Is a directory (os error 21)"),
        ]
        source = self.package("v1")
        for name, file_in_the_way, folder_in_the_way, text in cases:
            with self.subTest(name):
                shutil.rmtree(self.stick, ignore_errors=True)
                if os.path.isfile(self.stick):
                    os.remove(self.stick)
                if file_in_the_way:
                    os.makedirs(os.path.dirname(file_in_the_way), exist_ok=True)
                    with open(file_in_the_way, "w") as f:
                        f.write("in the way")
                if folder_in_the_way:
                    os.makedirs(folder_in_the_way)
                self.assertEqual(self.d.err("install_savedata", {"sourceSavedata": source}), text)

    def test_copying_onto_a_full_disk(self):
        """The memory stick on a 64 KiB file system that the save data does not fit on."""
        os.makedirs(self.stick)
        command = driver_in_namespace(self.tmp, DRIVER,
                                      f"mount -t tmpfs -o size=64k qv-full '{self.stick}'")
        if command is None:
            self.skipTest(SKIP_REASON)
        source = self.package("v1")
        with open(os.path.join(source, SAVE, "FFTA.sys"), "wb") as f:
            f.write(os.urandom(1 << 20))
        d = Driver(command, env=self.env)
        self.addCleanup(d.__exit__)
        self.assertEqual(d.err("install_savedata", {"sourceSavedata": source}),
                         "No space left on device (os error 28)")

    def test_requests_whose_source_is_the_installed_save(self):
        """The save copied onto itself, by its own path, through a link or from hard links to
        its files: it stays byte for byte, and so does every backup made on the way."""
        d = self.d
        d.ok("install_savedata", {"sourceSavedata": self.package("mine")})
        savedata = os.path.dirname(self.installed)
        before = {f: self.read(self.installed, f) for f in FILES}
        os.symlink(savedata, self.path("stick-link"))
        os.symlink(self.installed, self.path("save-link"))
        os.makedirs(self.path("hard-backup"))
        for f in FILES:
            os.link(os.path.join(self.installed, f), self.path("hard-backup", f))
        cases = [("install_savedata", {"sourceSavedata": savedata}),
                 ("install_savedata", {"sourceSavedata": self.path("stick-link")}),
                 ("restore_save_backup", {"path": self.installed}),
                 ("restore_save_backup", {"path": self.path("save-link")}),
                 ("restore_save_backup", {"path": self.path("hard-backup")})]
        for cmd, args in cases:
            with self.subTest(cmd=cmd, args=args):
                self.assertEqual(d.ok(cmd, args), self.installed)
                self.assertEqual({f: self.read(self.installed, f) for f in FILES}, before)
        backups = d.ok("list_save_backups")
        self.assertEqual(len(backups), len(cases))
        for b in backups:
            self.assertEqual({f: self.read(b["path"], f) for f in FILES}, before)

    def killed_while_writing(self, cmd, args, limit):
        """Sends one command to a driver that the system kills the moment a file it writes
        grows past `limit` bytes."""
        exe, options = killed_past_file_size(DRIVER, [], limit)
        d = Driver(exe, env=self.env, options=options)
        d.send(cmd, args)
        self.assertEqual(d.proc.wait(60), -signal.SIGXFSZ)
        d.__exit__()

    def files(self, folder):
        return {f: self.read(folder, f) for f in FILES if os.path.isfile(os.path.join(folder, f))}

    def leftovers_age(self, folder):
        """Makes what a killed run left in `folder` look untouched for an hour."""
        hour_ago = time.time() - 3600
        for name in os.listdir(folder):
            os.utime(os.path.join(folder, name), (hour_ago, hour_ago))

    def test_install_killed_mid_copy_keeps_the_old_save_whole(self):
        d = self.d
        d.ok("install_savedata", {"sourceSavedata": self.package("v1")})
        old = self.files(self.installed)
        source = self.package("v2")
        with open(os.path.join(source, SAVE, "PIC1.PNG"), "w") as f:
            f.write("PIC1.PNG:v2" * 100000)
        new = self.files(os.path.join(source, SAVE))

        self.killed_while_writing("install_savedata", {"sourceSavedata": source}, 500000)
        self.assertEqual(self.files(self.installed), old)

        # The next run lands whole, and what the killed one left is gone.
        savedata = os.path.dirname(self.installed)
        self.leftovers_age(savedata)
        self.assertEqual(d.ok("install_savedata", {"sourceSavedata": source}), self.installed)
        self.assertEqual(self.files(self.installed), new)
        self.assertEqual(os.listdir(savedata), [SAVE])

    def test_restore_killed_mid_backup_lists_no_torn_backup(self):
        d = self.d
        d.ok("install_savedata", {"sourceSavedata": self.package("v1")})
        d.ok("install_savedata", {"sourceSavedata": self.package("v2")})
        [earlier] = d.ok("list_save_backups")
        with open(os.path.join(self.installed, "FFTA.sys"), "w") as f:
            f.write("FFTA.sys:played" * 100000)
        current = self.files(self.installed)

        self.killed_while_writing("restore_save_backup", {"path": earlier["path"]}, 500000)
        self.assertEqual(d.ok("list_save_backups"), [earlier])
        self.assertEqual(self.files(earlier["path"]), {f: f + ":v1" for f in FILES})
        self.assertEqual(self.files(self.installed), current)

        self.leftovers_age(self.backups)
        self.assertEqual(d.ok("restore_save_backup", {"path": earlier["path"]}), self.installed)
        self.assertEqual(self.read(self.installed), "FFTA.sys:v1")
        backups = d.ok("list_save_backups")
        self.assertEqual(len(backups), 2)
        self.assertEqual(self.files(backups[0]["path"]), current)
        self.assertEqual(sorted(os.listdir(self.backups)),
                         sorted(os.path.basename(b["path"]) for b in backups))

    def test_saves_and_backups_are_on_the_disk_when_done(self):
        """The installed save and each backup are flushed, files and folder, under their
        private names before the rename that publishes them, and their folder after."""
        trace = self.path("trace")
        exe, options = traced(DRIVER, [], trace)
        d = Driver(exe, env=self.env, options=options)
        d.ok("install_savedata", {"sourceSavedata": self.package("v1")})
        d.ok("install_savedata", {"sourceSavedata": self.package("v2")})
        [backup] = d.ok("list_save_backups")
        d.ok("restore_save_backup", {"path": backup["path"]})
        backups = d.ok("list_save_backups")
        self.assertEqual(d.close(), 0)
        self.assertEqual(len(backups), 2)
        for b in backups:
            self.assertTrue(published(trace, b["path"], FILES), b["path"])
        self.assertTrue(published(trace, self.installed, FILES))
        self.assertEqual(unflushed_folders(trace), [])

    def test_find_savedata_dir(self):
        self.assertIsNone(self.d.ok("find_savedata_dir", {"root": self.path("missing")}))
        os.makedirs(self.path("empty", "SAVEDATA"))
        self.assertIsNone(self.d.ok("find_savedata_dir", {"root": self.path("empty")}))
        deep = self.path("deep", "a", "b", "c", "d", "SAVEDATA", SAVE)
        os.makedirs(deep)
        self.assertIsNone(self.d.ok("find_savedata_dir", {"root": self.path("deep")}))
        self.assertEqual(self.d.ok("find_savedata_dir", {"root": self.path("deep", "a")}),
                         os.path.dirname(deep))

    def test_record_save_reset(self):
        d = self.d
        d.ok("set_state", {"next": {"patchVersion": "1.4 Beta", "nickname": "Mustadio"}})
        self.assertIsNone(d.ok("record_save_reset", {"version": " 1.5 "}))
        state = d.ok("get_state")
        self.assertEqual((state["saveResetFor"], state["patchVersion"], state["nickname"]),
                         (" 1.5 ", "1.4 Beta", "Mustadio"))
        self.assertIn("missing required key version", d.err("record_save_reset"))

    def test_record_save_reset_that_cannot_be_saved(self):
        self.d.close()
        open(self.path("blocked"), "w").close()
        self.env["LOCALAPPDATA"] = self.path("blocked")
        d = Driver(DRIVER, env=self.env)
        self.addCleanup(d.__exit__)
        self.assertEqual(d.err("record_save_reset", {"version": "1.5"}),
                         "Could not save settings: Not a directory (os error 20)")


if __name__ == "__main__":
    unittest.main()
