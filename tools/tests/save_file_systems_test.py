"""The save swap on file systems that do not do what ext4 and tmpfs do:
- names that cannot be exchanged (renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE gives
  "Invalid argument"): refused for the driver through strace's fault injection, and for real on
  NTFS through ntfs-3g over a loop image. The earlier save is moved aside, then the new one
  renamed in; killed between the two, the save is back at its name as soon as the launcher
  starts again, and the emulator never lists a second copy;
- a save folder that cannot be renamed at all (an overlay with the save in its lower layer:
  "Invalid cross-device link"): the files are replaced one by one inside the folder.
The NTFS and overlay cases mount in a private mount namespace of their own, which needs root:
elsewhere they are skipped with a note.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

if os.geteuid() == 0 and not os.environ.get("QV_PRIVATE_MOUNTS") and shutil.which("unshare"):
    # Mounts made by this test stay inside a mount namespace of its own.
    os.environ["QV_PRIVATE_MOUNTS"] = "1"
    try:
        os.execvp("unshare", ["unshare", "-m", "--propagation", "private", sys.executable,
                              *sys.argv])
    except OSError:
        pass

from kills import Killer, describe, snapshot
from leftovers import age
from qvdriver import Driver
from writing_commands import SAVE, WorldsTest, listed_by_emulator, InstallSavedata, RestoreSaveBackup, Scenario, World

DRIVER = os.path.abspath(sys.argv.pop(1))
Scenario.driver = DRIVER
PRIVATE_MOUNTS = os.environ.get("QV_PRIVATE_MOUNTS") == "1" and os.geteuid() == 0


def mount(args):
    return subprocess.run(["mount", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


class SaveFileSystems(WorldsTest):
    prefix = "qv-fs-"

    def fresh_world(self, memstick_mount=None):
        world = World(self.tmp)
        if memstick_mount:
            os.makedirs(world.memstick)
            memstick_mount(world)
            self.addCleanup(subprocess.run, ["umount", "-l", world.memstick])
        return world

    def ntfs_mount(self, world):
        image = world.at("memstick.img")
        subprocess.run(["truncate", "-s", "64M", image], check=True)
        subprocess.run(["mkntfs", "-F", "-f", "-Q", image], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["ntfs-3g", image, world.memstick], check=True)

    def require_ntfs(self):
        if not PRIVATE_MOUNTS:
            self.skipTest("NTFS: needs root and a private mount namespace (unshare -m)")
        if not (shutil.which("ntfs-3g") and shutil.which("mkntfs") and os.path.exists("/dev/fuse")):
            self.skipTest("NTFS: ntfs-3g, mkntfs or /dev/fuse is missing (scripts/install-deps.sh)")

    def kill_between_renames(self, killer, scenario, new_world):
        """Kills the command as it enters each rename or flush on its files; after each, the
        next start of the launcher has the save at its name, old or new, whole."""
        reference = new_world()
        scenario.prepare(reference)
        old = snapshot(reference.installed)
        reply, _ = killer.run_whole(scenario, reference)
        self.assertTrue(scenario.landed(reply), reply)
        new = snapshot(reference.installed)
        self.assertNotEqual(old, new)

        moments = [e for e in killer.discover(scenario, new_world, True)
                   if e.syscall in ("rename", "renameat", "fsync")]
        self.assertTrue(any(e.syscall.startswith("rename") for e in moments), moments)
        problems, cut_between = [], 0
        for moment in moments:
            world = new_world()
            scenario.prepare(world)
            when = f"{scenario.name} killed {moment}"
            killer.run_killed(scenario, world, moment)
            cut_between += not os.path.lexists(world.installed)
            with Driver(DRIVER, env=world.env) as d:  # the next start, and nothing more
                d.ok("lobby_is_connected")
            now = snapshot(world.installed)
            if now not in (old, new):
                problems.append(f"{when}: on the next start the save is {describe(now)}")
            if listed_by_emulator(world) != [SAVE]:
                problems.append(f"{when}: on the next start the emulator lists "
                                f"{listed_by_emulator(world)}")
            psp = os.path.dirname(world.savedata)
            for name in os.listdir(psp):
                age(os.path.join(psp, name))
            again, _ = killer.run_whole(scenario, world)
            if not scenario.landed(again):
                problems.append(f"{when}; the next run did not land: {again}")
            elif snapshot(world.installed) != new:
                problems.append(f"{when}; after the next run the save is "
                                f"{describe(snapshot(world.installed))}")
            if sorted(os.listdir(psp)) != ["SAVEDATA"]:
                problems.append(f"{when}; left in PSP after the next run: {os.listdir(psp)}")
        self.assertGreater(cut_between, 0, "no kill came between the two renames")
        if problems:
            self.fail(f"{len(problems)} problems in {len(moments)} kills:\n" + "\n".join(problems))

    def test_exchange_refused_killed_between_the_renames(self):
        killer = Killer(DRIVER, refuse=("renameat2", "EINVAL"))
        if not killer.can_trace:
            self.skipTest("strace cannot trace here")
        for scenario in [InstallSavedata(), RestoreSaveBackup()]:
            with self.subTest(scenario.name):
                self.kill_between_renames(killer, scenario, lambda: self.fresh_world())

    def test_ntfs_killed_between_the_renames(self):
        self.require_ntfs()
        killer = Killer(DRIVER)
        if not killer.can_trace:
            self.skipTest("strace cannot trace here")
        self.kill_between_renames(killer, InstallSavedata(),
                                  lambda: self.fresh_world(self.ntfs_mount))

    def test_ntfs_install_and_restore(self):
        self.require_ntfs()
        world = self.fresh_world(self.ntfs_mount)
        scenario = InstallSavedata()
        scenario.prepare(world)
        with Driver(DRIVER, env=world.env) as d:
            self.assertEqual(d.ok(*scenario.request(world)), world.installed)
            backups = d.ok("list_save_backups")
            self.assertEqual(len(backups), 1)
            self.assertEqual(d.ok("restore_save_backup", {"path": backups[0]["path"]}),
                             world.installed)
        self.assertEqual(snapshot(world.installed), scenario.saves[0])
        self.assertEqual(os.listdir(os.path.dirname(world.savedata)), ["SAVEDATA"])
        self.assertEqual(listed_by_emulator(world), [SAVE])

    def test_overlay_lower_layer(self):
        if not PRIVATE_MOUNTS:
            self.skipTest("overlay: needs root and a private mount namespace (unshare -m)")
        scenario = InstallSavedata()
        world = World(self.tmp)
        scenario.prepare(world)
        # The memory stick as it was becomes the overlay's lower layer, as in a live session.
        layers = tempfile.mkdtemp(prefix="layers", dir=self.tmp)
        lower = os.path.join(layers, "lower")
        shutil.move(world.memstick, lower)
        for folder in (os.path.join(layers, "upper"), os.path.join(layers, "work"),
                       world.memstick):
            os.makedirs(folder)
        made = mount(["-t", "overlay", "overlay", "-o",
                      f"lowerdir={lower},upperdir={layers}/upper,workdir={layers}/work",
                      world.memstick])
        if made.returncode != 0:
            self.skipTest(f"overlay cannot be mounted here: {made.stdout.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", world.memstick])

        with Driver(DRIVER, env=world.env) as d:
            self.assertEqual(d.ok(*scenario.request(world)), world.installed)
            backups = d.ok("list_save_backups")
        self.assertEqual(snapshot(world.installed), scenario.saves[1])
        self.assertEqual([snapshot(b["path"]) for b in backups], [scenario.saves[0]])
        self.assertEqual(os.listdir(os.path.dirname(world.savedata)), ["SAVEDATA"])
        self.assertEqual(listed_by_emulator(world), [SAVE])


if __name__ == "__main__":
    unittest.main()
