"""The save swap on real file systems that do not do what ext4 does, each mounted for every world
in a private mount namespace (which needs root: elsewhere these tests are skipped with a note):
- NTFS through ntfs-3g over a loop image: two names cannot be exchanged, so the earlier save is
  moved aside, then the new one renamed in;
- an overlay with the memory stick in its lower layer, as in a live session: the save folder
  cannot be renamed ("Invalid cross-device link"), so its files are replaced one by one;
- a save folder that is a mount point of its own (tmpfs): it cannot be renamed either ("Device or
  resource busy");
- a SAVEDATA folder that is a mount point of its own, with no save yet: the save folder cannot be
  made beside it and moved in, so it is made in place and the files renamed into it.
On each, install_savedata is cut off by every fault at every step (testing/shims/fs_faults.c: a
kill, EIO from a flush, a full disk), and what must hold is what save_swap_faults_test.py checks
over the shim's own file systems (tools/tests/save_swaps.py).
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

from kills import snapshot
from qvdriver import Driver
from save_swaps import (EXT4, FirstInstall, InDocuments, InstallSavedata, RestoreSaveBackup,
                        SwapsTest, folder_snapshot, listed_in)
from writing_commands import SAVE

DRIVER = os.path.abspath(sys.argv.pop(1))
PRIVATE_MOUNTS = os.environ.get("QV_PRIVATE_MOUNTS") == "1" and os.geteuid() == 0


def mount(*args):
    done = subprocess.run(["mount", *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError(f"mount {' '.join(args)}: {done.stdout.decode().strip()}")


def unmount(folder):
    subprocess.run(["umount", "-l", folder], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class NtfsStick(InDocuments):
    """The memory stick on NTFS, mounted through ntfs-3g from a copy of one formatted image."""
    name = "on NTFS through ntfs-3g"

    def __init__(self, image):
        self.image = image

    def lay_down(self, world, files):
        image = world.at("memstick.img")
        subprocess.run(["cp", "--sparse=always", self.image, image], check=True)
        os.makedirs(world.memstick)
        subprocess.run(["ntfs-3g", image, world.memstick], check=True)
        super().lay_down(world, files)

    def tidy(self, world):
        unmount(world.memstick)


class OverlayStick(InDocuments):
    """The memory stick as it was becomes an overlay's lower layer, as in a live session."""
    name = "in an overlay's lower layer"
    renames_files = True

    def lay_down(self, world, files):
        lower = world.at("layers", "lower")
        os.makedirs(lower)
        super().lay_down(world, files)
        shutil.move(world.memstick, os.path.join(lower, "PPSSPP"))
        for folder in (world.at("layers", "upper"), world.at("layers", "work"), world.memstick):
            os.makedirs(folder)
        mount("-t", "overlay", "overlay", "-o",
              f"lowerdir={lower}/PPSSPP,upperdir={world.at('layers', 'upper')},"
              f"workdir={world.at('layers', 'work')}", world.memstick)

    def tidy(self, world):
        unmount(world.memstick)


class TmpfsMount(InDocuments):
    """A folder on the way to the save is a file system of its own (tmpfs): `folder` names it
    among the world's folders ("installed": the save folder; "savedata": SAVEDATA)."""
    renames_files = True

    def __init__(self, name, folder):
        self.name, self.folder = name, folder

    def lay_down(self, world, files):
        os.makedirs(getattr(world, self.folder))
        mount("-t", "tmpfs", "-o", "size=4m", "qv-" + self.folder, getattr(world, self.folder))
        super().lay_down(world, files)

    def tidy(self, world):
        unmount(getattr(world, self.folder))


# The save folder mounted at its name: it cannot be renamed.
def mounted_save_folder():
    return TmpfsMount("a mount point", "installed")


# SAVEDATA mounted, without a save yet: the save folder cannot be made beside it and moved in.
def mounted_savedata():
    return TmpfsMount("in a SAVEDATA that is a mount point", "savedata")


class SaveFileSystems(SwapsTest):
    prefix = "qv-fs-"
    driver = DRIVER

    def setUp(self):
        if not PRIVATE_MOUNTS:
            self.skipTest("needs root and a private mount namespace (unshare -m)")

    def ntfs_image(self):
        if not (shutil.which("ntfs-3g") and shutil.which("mkntfs") and os.path.exists("/dev/fuse")):
            self.skipTest("NTFS: ntfs-3g, mkntfs or /dev/fuse is missing (scripts/install-deps.sh)")
        image = os.path.join(tempfile.mkdtemp(prefix="ntfs", dir=self.tmp), "formatted.img")
        subprocess.run(["truncate", "-s", "16M", image], check=True)
        subprocess.run(["mkntfs", "-F", "-f", "-Q", image], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return image

    def assert_install_holds_every_fault(self, placement):
        self.assert_every_fault_holds([self.case(placement, EXT4, InstallSavedata())])

    def test_ntfs_every_fault(self):
        self.assert_install_holds_every_fault(NtfsStick(self.ntfs_image()))

    def test_overlay_every_fault(self):
        try:
            self.assert_install_holds_every_fault(OverlayStick())
        except RuntimeError as e:  # a kernel without overlays
            self.skipTest(f"overlay cannot be mounted here: {e}")

    def test_mounted_save_folder_every_fault(self):
        self.assert_install_holds_every_fault(mounted_save_folder())

    def test_first_install_into_a_mounted_savedata_every_fault(self):
        self.assert_every_fault_holds([self.case(mounted_savedata(), EXT4, FirstInstall())])

    def test_install_and_restore(self):
        """Each command lands whole on each file system, the save it replaced backed up, and
        nothing of ours left beside SAVEDATA or in the save folder."""
        for placement in (NtfsStick(self.ntfs_image()), OverlayStick(), mounted_save_folder()):
            for command in (InstallSavedata(), RestoreSaveBackup()):
                with self.subTest(placement.name, command=command.name):
                    case = self.case(placement, EXT4, command)
                    world = case.world()
                    self.addCleanup(case.discard, world)
                    with Driver(DRIVER, env=case.env(world, {"LD_PRELOAD": ""})) as d:
                        self.assertEqual(d.ok(*command.request(world)), world.installed)
                        backups = d.ok("list_save_backups")
                    self.assertEqual(snapshot(world.installed), folder_snapshot(command.new))
                    self.assertEqual(case.check_settled(world, backups, "after it"), [])
                    self.assertEqual(listed_in(world.savedata), [SAVE])


if __name__ == "__main__":
    unittest.main()
