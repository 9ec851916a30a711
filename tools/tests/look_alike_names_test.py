"""Beside every file the launcher publishes (state.json, ppsspp.ini, the save folder and its
backups, the patched image, the package and its unpacked folder, the installers) lie the
player's own files whose names look like the launcher's private ones, and the launcher's own
leftovers: abandoned by a run that ended (a real second process took their lock and exited) or
still written by a run that goes on (a live second process holds their lock). After the command
the player's files are there byte for byte, the abandoned leftovers are gone and the ones still
written stay.
"""
import os
import shutil
import sys
import unittest

from kills import snapshot, describe
from leftovers import Locks, lay
from qvdriver import Driver
import writing_commands
from writing_commands import SAVE, Scenario, World

DRIVER = os.path.abspath(sys.argv.pop(1))
Scenario.driver = DRIVER

# Tags of other programs, of earlier launchers and of the player's own habits.
LOOK_ALIKE_TAGS = ["old", "tmp", "qv-tmp", "part", "unpacking", "saving", "patching", "aside",
                   "backup", "bak"]


def look_alikes(path):
    """Names beside `path` that look like private ones and are not ours."""
    base = os.path.basename(path)
    names = [f"{base}.{tag}-2023-1" for tag in LOOK_ALIKE_TAGS]
    names += [f"{base}.old-2023-12", f"{base}.tmp-2024-1", f"{base}.qv~tmp-2023",
              f"{base}.qv-{LOOK_ALIKE_TAGS[0]}-2023-1", f"{base}qv~tmp-2023-1",
              f"{base}.QV~tmp-2023-1"]
    return [os.path.join(os.path.dirname(path), name) for name in names]


def ours(scenario, world):
    """(folder, base name, tag, is a folder) of the private names each command makes."""
    psp = os.path.dirname(world.savedata)
    saves = [(psp, SAVE, "saving", True), (world.backups, "savedata", "backup", True)]
    packages = os.path.join(world.data_dir, "packages")
    return {
        "set_state": [(world.data_dir, "state.json", "tmp", False)],
        "configure_ppsspp": [(os.path.join(world.memstick, "PSP", "SYSTEM"), "ppsspp.ini", "tmp",
                              False)],
        "install_savedata": saves,
        "restore_save_backup": saves,
        "patch_game": [(os.path.join(world.documents, "Quorvale"), "FFT WotL - Quorvale.iso",
                        "patching", False)],
        "download_patch_package": [(packages, "Quorvale_1.2.zip", "part", False),
                                   (packages, "v1.2", "unpacking", True),
                                   (packages, "v1.2", "aside", True)],
        "download_launcher_update": [(world.downloads, "QuorvaleNetplay_0.14.0.exe", "part",
                                      False)],
        "ensure_ppsspp": [(world.downloads, "PPSSPPSetup.exe", "part", False)],
    }[scenario.name]


def kept_without_their_record(scenario, world):
    """Private names that only the record of the run that made them may remove: an earlier save
    moved aside by a launcher whose record is elsewhere (another data folder) may be the only
    copy of that save."""
    if scenario.name not in ("install_savedata", "restore_save_backup"):
        return []
    return [os.path.join(os.path.dirname(world.savedata), f"{SAVE}.qv~aside-2023-9")]


class LookAlikeNames(writing_commands.EveryWritingCommand):
    prefix = "qv-names-"

    def check(self, scenario):
        world = World(self.tmp)
        scenario.prepare(world)
        locks = Locks()
        self.addCleanup(locks.release_all)
        players, abandoned, still_written = [], [], []
        for path in scenario.units(world).values():
            folder = os.path.isdir(path)
            for name in look_alikes(path):
                lay(name, b"the player's own " + os.path.basename(name).encode(), folder)
                players.append(name)
        for path in kept_without_their_record(scenario, world):
            lay(path, b"moved aside by a launcher that keeps its record elsewhere", True)
            locks.held_and_gone(path)
            players.append(path)
        for n, (folder, base, tag, is_folder) in enumerate(ours(scenario, world)):
            gone = os.path.join(folder, f"{base}.qv~{tag}-2023-{n}")
            lay(gone, b"left by a run that ended", is_folder)
            locks.held_and_gone(gone)
            abandoned.append(gone)
            going_on = os.path.join(folder, f"{base}.qv~{tag}-2024-{n}")
            lay(going_on, b"written by a run that goes on", is_folder)
            locks.hold(going_on)
            still_written.append(going_on)
        before = {path: snapshot(path) for path in players + still_written}

        with Driver(DRIVER, env=world.env, options=list(scenario.options), cwd=world.root) as d:
            cmd, args = scenario.request(world)
            reply = d.call(cmd, args, timeout=300)
        self.assertTrue(scenario.landed(reply), reply)

        for path, was in before.items():
            self.assertEqual(snapshot(path), was,
                             f"{os.path.relpath(path, world.root)} is now {describe(snapshot(path))}")
        for path in abandoned:
            self.assertFalse(os.path.lexists(path),
                             f"{os.path.relpath(path, world.root)} was left behind")
        locks.release_all()
        shutil.rmtree(world.root, True)


if __name__ == "__main__":
    unittest.main()
