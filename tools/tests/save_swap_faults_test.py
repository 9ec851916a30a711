"""Every fault at every step of replacing the installed save (install_savedata and
restore_save_backup), from the moment the swap's record is first written: a kill as the driver
enters any call that changes the disk, a flush that fails with EIO, and a copy that meets a full
disk (ENOSPC, and every copy after it). Made by an LD_PRELOAD shim (testing/shims/fs_faults.c) over the file
systems players have: names that can be exchanged (ext4), names that cannot (as on NTFS through
ntfs-3g), a save folder that cannot be moved (an overlay's lower layer) or that is a mount point;
and over where the save folder lies: the Documents folder's memory stick, the one that an
emulator under ProgramFiles names in its installed.txt, and a save folder linked into another
emulator's SAVEDATA.

After each fault:
- right after it: a whole save at its name, old or new (none only between the two renames, with
  the record present); a reply, if one came, says what happened; the emulator lists no second
  copy in any SAVEDATA;
- after the next start, or the next save command of a launcher that was already running: one
  whole save at its name, the old save there or in a listed backup, no record, and nothing of
  ours beside SAVEDATA or inside the save folder.
And the player's own moves after a kill stay: a save deleted is not brought back, and a save the
emulator made meanwhile is kept beside the old one's backup.
"""
import os
import sys
import unittest

from save_swaps import (COMMANDS, EXT4, MOUNT_POINT, NO_EXCHANGE, PINNED, FirstInstall,
                        InDocuments, InstallSavedata, LinkedIntoAnotherSavedata, NamedByInstalledTxt,
                        RestoreSaveBackup, SwapsTest, parallel, players_move_after_kill)

DRIVER = os.path.abspath(sys.argv.pop(1))


class SaveSwapFaults(SwapsTest):
    prefix = "qv-swap-faults-"
    in_memory = True  # fsync costs nothing there; the shim makes each file system
    driver = DRIVER

    def test_install_on_every_placement_and_file_system(self):
        # The memory stick that installed.txt names matters where only the next start can put
        # the save back, a swap left between its two renames: there names are not exchanged.
        self.assert_every_fault_holds(
            [self.case(placement, fs, InstallSavedata())
             for placement in (InDocuments(), LinkedIntoAnotherSavedata())
             for fs in (EXT4, NO_EXCHANGE, PINNED)] +
            [self.case(NamedByInstalledTxt(), NO_EXCHANGE, InstallSavedata())])

    def test_first_install_on_every_file_system(self):
        # With no save yet, a save folder that cannot be moved in is made for the files.
        self.assert_every_fault_holds([self.case(InDocuments(), fs, FirstInstall())
                                       for fs in (EXT4, NO_EXCHANGE, PINNED)])

    def test_restore_on_every_file_system(self):
        # Restoring swaps the save as installing does; what differs is the backup made first and
        # the files that the backup holds.
        self.assert_every_fault_holds([self.case(InDocuments(), fs, RestoreSaveBackup())
                                       for fs in (EXT4, NO_EXCHANGE, PINNED)])

    def test_save_folder_that_is_a_mount_point(self):
        self.assert_every_fault_holds([self.case(InDocuments(), MOUNT_POINT, command)
                                       for command in COMMANDS])

    def test_players_moves_after_a_kill_stay(self):
        """Killed with the new save at its name and the old one waiting, the player deletes the
        save to start over: it stays deleted. Killed between the two renames, the emulator makes
        a save of its own meanwhile: it stays, and the old one goes to a listed backup."""
        jobs = []
        for fs in (EXT4, NO_EXCHANGE):
            for command in COMMANDS:
                case = self.case(InDocuments(), fs, command)
                jobs += [(players_move_after_kill, case, n)
                         for kind, n, _ in case.faults() if kind == "change"]
        results = parallel(jobs)
        moves = [move for move, _ in results]
        self.assertIn("deleted", moves, "no kill left the new save with the old one waiting")
        self.assertIn("made", moves, "no kill came between the two renames")
        problems = [p for _, found in results for p in found]
        if problems:
            self.fail(f"{len(problems)} problems:\n" + "\n".join(problems))


if __name__ == "__main__":
    unittest.main()
